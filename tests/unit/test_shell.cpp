// The sysop's shell: the door's screen, cursor and directory survive it, and
// nothing the caller typed meanwhile reaches the door.
#include "pf_console.h"
#include "fake_platform.h"
#include "wk_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A started kit with no drop file; remote (port 1) unless baud is 0.
void start_kit(uint16_t baud = 2400)
{
    // The drop file is switched off and the port and rate are set before wk_init, because wk_init
    // opens the link from those fields.
    fake_reset();
    wk_control.wk_disable = 1;
    wk_control.port = 1;
    wk_control.baud = baud;
    wk_init();
    wk_control.user_timelimit = 60;
    // wk_init itself may have sent text and made link calls. Both records are emptied so that the
    // tests see only what the shell does.
    fake().tx.clear();
    fake().calls.clear();
}

// Every cell of the screen as two bytes, character then attribute. It reads the grid directly, so
// neither the current window nor the cursor limits what is compared.
std::vector<uint8_t> all_cells()
{
    std::vector<uint8_t> cells;
    const pf_cell *grid = pf_grid_cells();
    for (int i = 0; i < PF_COLS * PF_ROWS; i++) {
        cells.push_back(grid[i].ch);
        cells.push_back(grid[i].attr);
    }
    return cells;
}

// Equal only when the four window edges, the attribute and both cursor coordinates agree. The
// characters on the screen are all_cells' part.
bool same_state(const pf_con_state &a, const pf_con_state &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom &&
           a.attr == b.attr && a.curx == b.curx && a.cury == b.cury;
}

// An empty string stands for a getcwd that failed.
std::string cwd()
{
    char buf[4096];
    return getcwd(buf, sizeof buf) ? buf : "";
}

// A door directory of its own, left again at the end of the test.
struct DoorDir {
    // Member initialisers run before the constructor's body, so this holds the directory as it was
    // before the chdir below.
    std::string outer = cwd();
    std::string dir;
    DoorDir()
    {
        char tmpl[] = "/tmp/wk_shell_XXXXXX";
        dir = mkdtemp(tmpl);
        EXPECT_EQ(chdir(dir.c_str()), 0);
        // Asked again after the chdir because getcwd gives the resolved path. If /tmp is a
        // symbolic link, the template's path would never equal a later cwd().
        dir = cwd();
    }
    ~DoorDir()
    {
        // Leaves first, so that the next test does not start in a removed folder. rmdir takes only
        // an empty folder, so a test must leave no files in it.
        EXPECT_EQ(chdir(outer.c_str()), 0);
        rmdir(dir.c_str());
    }
};

// A door screen with text in a colour and the cursor inside the caller window.
void paint_door_screen()
{
    wk_disp_str("The door's own text\n\r");
    // Not the 07h the interpreter is given, so a shell that forgot to put the attribute back would
    // show in same_state.
    pf_con_set_attr(0x1E);
    pf_con_puts("in yellow on blue");
    pf_con_goto(12, 5);
}

// An interpreter that scribbles everywhere, wanders off and finds the caller typing.
int scribbling_interpreter(const char *)
{
    // What the kit must have done before the interpreter starts: the window opened to all 25 rows,
    // the attribute set to 07h and the old screen cleared.
    EXPECT_EQ(console_window(), "1,1-80,25 attr 07");
    for (int row = 1; row <= PF_ROWS; row++)
        EXPECT_EQ(screen_row(row), std::string(80, ' ')) << "row " << row << " not cleared";
    // From here on it spoils each thing the kit has to put back: cells inside and outside a small
    // window, the attribute, the window, the cursor and the directory.
    pf_con_window(30, 10, 50, 20);
    pf_con_set_attr(0x4F);
    pf_con_clear();
    pf_con_window(1, 1, 80, 25);
    pf_con_goto(1, 25);
    pf_con_puts("C:\\> dir");
    EXPECT_EQ(chdir("/"), 0);
    for (char c : std::string("typed while away"))
        fake().rx.push_back((uint8_t)c);
    fake().ticks += 5000;  // longer than the inactivity timeout
    return 1;
}

}  // namespace

TEST(Shell, ScreenWindowCursorAndDirectoryAreAsBefore)
{
    DoorDir door;
    start_kit();
    paint_door_screen();
    // This key is already in the kit's own ring, not in the link's buffer, so emptying the link
    // alone would leave it for wk_get_key below.
    wk_ring_add('z');  // type-ahead from before the shell goes as well
    std::vector<uint8_t> before = all_cells();
    pf_con_state state_before;
    pf_con_query(&state_before);
    fake().env["COMSPEC"] = "/bin/bash";
    fake().spawn = scribbling_interpreter;
    // The shell key's texts show on the local screen too; leave them out here.
    wk_control.wk_before_shell = nullptr;
    wk_control.wk_after_shell = nullptr;

    wk_kit.kernal_active = 1;  // as inside the kernel pass that read the key
    // run_door gives -1 when the body runs to its end. A door that ended itself, say for
    // inactivity, would give its errorlevel instead.
    EXPECT_EQ(run_door([] { wk_shell_key(); }), -1);
    wk_kit.kernal_active = 0;

    ASSERT_EQ(fake().spawned, std::vector<std::string>{"/bin/bash"});
    // Compared inside EXPECT_TRUE so that a failure prints one sentence and not two lists of 4000
    // bytes.
    EXPECT_TRUE(all_cells() == before) << "screen differs after the shell";
    pf_con_state state_after;
    pf_con_query(&state_after);
    EXPECT_TRUE(same_state(state_before, state_after));
    EXPECT_EQ(cwd(), door.dir);
    EXPECT_TRUE(fake().rx.empty());
    // The link is told to drop its input as well, on port 1 as start_kit set it.
    EXPECT_NE(std::find(fake().calls.begin(), fake().calls.end(), "purge 1"), fake().calls.end());
    EXPECT_EQ(wk_get_key(0), 0) << "the caller's typing must not reach the door";
    // The clock counts from 1000 and the interpreter adds 5000. The value 6000 shows that the
    // inactivity count restarts on return, not on entry.
    EXPECT_EQ(wk_kit.last_activity, 1000u + 5000u);
}

// The time spent in the shell must not count as the caller's silence, and a key the sysop presses
// at the end of it must not be lost.
TEST(Shell, LongShellDoesNotTimeTheCallerOut)
{
    start_kit();
    fake().spawn = [](const char *) {
        fake().ticks += 10000;
        fake().keys.push_back(0x1E61);  // the sysop types after leaving the interpreter
        return 1;
    };
    EXPECT_EQ(run_door([] {
                  wk_kit.kernal_active = 1;
                  wk_shell_key();
                  // Lowered again as at the end of a pass, so that the wk_kernal call after it is
                  // an ordinary pass, which meets the clock 10000 ticks on.
                  wk_kit.kernal_active = 0;
                  wk_kernal();
              }),
              -1);
    // The low byte of 1E61h is 61h, the letter a. The caller's input is thrown away after a shell,
    // but the sysop's keyboard is not.
    EXPECT_EQ(wk_get_key(0), 'a');
}

TEST(Shell, TextsAndHooksInOrder)
{
    start_kit();
    // Static so that the lambdas can use it without a capture. It outlives the test, hence the
    // clear when the test is run again.
    static std::vector<std::string> order;
    order.clear();
    wk_control.wk_cbefore_shell = [] { order.push_back("cbefore:" + fake().tx); };
    wk_control.wk_cafter_shell = [] { order.push_back("cafter:" + fake().tx); };
    fake().spawn = [](const char *) {
        order.push_back("spawn:" + fake().tx);
        return 1;
    };
    wk_kit.kernal_active = 1;
    EXPECT_EQ(run_door([] { wk_shell_key(); }), -1);
    const std::string before = "\n\rPlease wait a moment...\n\r";
    const std::string after = "\n\r...Thanks for waiting\n\r\n\r";
    // Each entry carries all that had been sent when it was made, so one comparison settles both
    // orders: hook, first text, interpreter, second text, hook.
    std::vector<std::string> expect = {"cbefore:", "spawn:" + before, "cafter:" + before + after};
    EXPECT_EQ(order, expect);

    // Absent texts and hooks: nothing sent, the interpreter still runs.
    start_kit();
    wk_control.wk_before_shell = nullptr;
    wk_control.wk_after_shell = nullptr;
    wk_kit.kernal_active = 1;
    EXPECT_EQ(run_door([] { wk_shell_key(); }), -1);
    EXPECT_EQ(fake().tx, "");
    EXPECT_EQ(fake().spawned.size(), 1u);
}

TEST(Shell, InterpreterIsComspecElseShellElseBinSh)
{
    struct Case {
        const char *name;
        std::map<std::string, std::string> env;
        std::string runs;
    } cases[] = {
        {"COMSPEC wins", {{"COMSPEC", "/opt/cmd"}, {"SHELL", "/bin/zsh"}}, "/opt/cmd"},
        {"SHELL without COMSPEC", {{"SHELL", "/bin/zsh"}}, "/bin/zsh"},
        {"empty COMSPEC counts as unset", {{"COMSPEC", ""}, {"SHELL", "/bin/zsh"}}, "/bin/zsh"},
        {"neither", {}, "/bin/sh"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        start_kit();
        // The whole map is replaced, so a case sees its own variables and none from the case
        // before.
        fake().env = k.env;
        wk_kit.kernal_active = 1;
        EXPECT_EQ(run_door([] { wk_shell_key(); }), -1);
        EXPECT_EQ(fake().spawned, std::vector<std::string>{k.runs});
    }
}

TEST(Shell, SpawnResultAndAbsentCommand)
{
    DoorDir door;
    struct Case {
        const char *name;
        const char *command;
        int interpreter_answer;
        int16_t result;
        size_t spawns;
    } cases[] = {
        {"started and returned", "ls", 1, 1, 1},
        {"interpreter failed to start", "ls", 0, 0, 1},
        {"absent command runs nothing", nullptr, 1, 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        start_kit(0);  // a local call: no link calls at all
        paint_door_screen();
        std::vector<uint8_t> before = all_cells();
        pf_con_state state_before, state_after;
        pf_con_query(&state_before);
        static int answer;
        // Assigned apart from the declaration: a static's initialiser runs once, and the later
        // cases would keep the first answer.
        answer = k.interpreter_answer;
        fake().spawn = [](const char *) {
            // The directory is changed even in the case that reports a failed start, so it has to
            // be put back whatever the interpreter answers.
            EXPECT_EQ(chdir("/"), 0);
            return answer;
        };
        // Neither 0 nor 1, so a wk_spawn that was never reached cannot pass for one that answered
        // 0.
        int16_t result = -1;
        EXPECT_EQ(run_door([&] { result = wk_spawn(k.command); }), -1);
        EXPECT_EQ(result, k.result);
        EXPECT_EQ(fake().spawned.size(), k.spawns);
        EXPECT_TRUE(all_cells() == before);
        pf_con_query(&state_after);
        EXPECT_TRUE(same_state(state_before, state_after));
        EXPECT_EQ(cwd(), door.dir);
        EXPECT_TRUE(fake().calls.empty());
    }
}

TEST(Shell, AltJFromTheKeyboardRunsTheShell)
{
    start_kit();
    fake().env["COMSPEC"] = "/bin/bash";
    // The default shell key. The low byte is zero because the key has no character, and the high
    // byte tells it apart.
    fake().keys = {0x2400};
    EXPECT_EQ(run_door([] { wk_kernal(); }), -1);
    EXPECT_EQ(fake().spawned, std::vector<std::string>{"/bin/bash"});
    EXPECT_EQ(fake().tx, "\n\rPlease wait a moment...\n\r\n\r...Thanks for waiting\n\r\n\r");
    // Here wk_kernal raised the flag itself. Left up after the shell, it would make later code
    // believe that a pass is still running.
    EXPECT_EQ(wk_kit.kernal_active, 0);
}
