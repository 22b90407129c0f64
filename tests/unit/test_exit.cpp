// wk_exit: every way a call ends, hang-up and release, the local screen,
// wk_noexit and the hook.
#include "kernel_setup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// Kept at file level because the hooks are plain functions without arguments. A test that counts
// calls sets hook_calls to 0 first.
int hook_calls;
std::vector<std::string> calls_at_hook;

void count_hook()
{
    hook_calls++;
    // A copy, because the fake's list goes on growing. Finding it empty afterwards proves that the
    // hook ran before DTR or the release was touched.
    calls_at_hook = fake().calls;
}

void kernel_in_hook()
{
    count_hook();
    wk_kernal();  // output from the hook runs passes like this
}

}  // namespace

TEST(Exit, EveryPathHasItsErrorlevelAndHangUp)
{
    struct Case {
        const char *name;
        std::function<void()> cause;
        int errorlevel;
        bool hang_up;
    } cases[] = {
        {"door ends", [] { wk_exit(10, 0); }, 10, false},
        {"carrier lost",
         [] {
             fake().carrier = false;
             wk_kernal();
         },
         1, false},
        {"hang-up key",
         [] {
             fake().keys = {0x2300};
             wk_kernal();
         },
         2, true},
        {"lock-out key",
         [] {
             fake().keys = {0x2600};
             wk_kernal();
         },
         2, true},
        {"time used up",
         [] {
             wk_control.user_timelimit = 0;
             wk_kernal();
         },
         3, false},
        {"inactivity",
         [] {
             fake().ticks += 3601;
             wk_kernal();
         },
         4, true},
        {"drop to BBS key",
         [] {
             fake().keys = {0x2000};
             wk_kernal();
         },
         5, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        kernel_setup(2400);
        hook_calls = 0;
        wk_control.wk_before_exit = count_hook;
        EXPECT_EQ(run_door(k.cause), k.errorlevel);
        std::vector<std::string> expect;
        if (k.hang_up)
            expect.push_back("dtr 0");
        expect.push_back("release 0");
        EXPECT_EQ(fake().calls, expect);
        EXPECT_EQ(hook_calls, 1);
        EXPECT_TRUE(calls_at_hook.empty());  // the hook runs first
    }
}

TEST(Exit, AnsiCallerGetsItsColoursResetBeforeTheLinkGoes)
{
    struct Case {
        const char *name;
        uint8_t ansi, avatar, hang_up;
        std::string last_sent;  // the caller's last bytes before the link goes
    } cases[] = {
        {"ANSI, handed back", 1, 0, 0, "x\x1b[0m"},
        {"ANSI, hung up: reset before DTR drops", 1, 0, 1, "x\x1b[0m"},
        {"plain caller: nothing more", 0, 0, 0, "x"},
        {"AVATAR caller: nothing more", 0, 1, 1, "x"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        kernel_setup(2400);
        wk_control.user_ansi = k.ansi;
        wk_control.user_avatar = k.avatar;
        wk_putch('x');
        EXPECT_EQ(run_door([&] { wk_exit(10, k.hang_up); }), 10);
        EXPECT_EQ(fake().tx_at_release, k.last_sent);
        if (k.hang_up) {
            EXPECT_EQ(fake().tx_at_dtr, k.last_sent);
        }
        EXPECT_EQ(fake().tx, k.last_sent) << "nothing after the release";
    }
}

TEST(Exit, LocalCallMakesNoLinkCall)
{
    kernel_setup(0);
    // Hang-up is asked for on purpose: on a local call it must be ignored and not even the link's
    // status read.
    EXPECT_EQ(run_door([] { wk_exit(2, 1); }), 2);
    EXPECT_TRUE(fake().calls.empty());
    EXPECT_EQ(fake().status_calls, 0);
}

// 266 is 256 + 10 and ends as 10, 256 ends as 0, and -1 has all low bits set and ends as 255.
TEST(Exit, ErrorlevelKeepsItsLowEightBits)
{
    for (auto [level, code] : {std::pair{266, 10}, {256, 0}, {-1, 255}, {255, 255}}) {
        kernel_setup(0);
        EXPECT_EQ(run_door([&] { wk_exit((int16_t)level, 0); }), code) << level;
    }
}

TEST(Exit, LocalScreenIsWholeAndGreyAndClearedWhenAsked)
{
    for (uint8_t clear : {0, 1}) {
        SCOPED_TRACE(clear);
        kernel_setup(0);
        wk_control.wk_clear_on_exit = clear;
        // A smaller window and another colour, as a door may leave them; the exit has to restore
        // all 25 rows and attribute 07.
        pf_con_window(1, 1, 80, 23);
        pf_con_set_attr(0x1E);
        pf_con_puts("caller text");
        wk_set_statusline(1);
        EXPECT_EQ(run_door([] { wk_exit(10, 0); }), 10);
        EXPECT_EQ(console_window(), "1,1-80,25 attr 07");
        pf_con_state s = console();
        EXPECT_EQ(s.curx, 1);
        EXPECT_EQ(s.cury, 1);
        // The cursor goes home in both cases. Without clearing, the caller's text and the status
        // line in row 24 stay readable.
        if (clear) {
            EXPECT_EQ(screen_row(1), std::string(80, ' '));
            EXPECT_EQ(screen_row(25), std::string(80, ' '));
            EXPECT_EQ(screen_attr(40, 25), 0x07);
        } else {
            EXPECT_EQ(screen_row(1).substr(0, 11), "caller text");
            EXPECT_NE(screen_row(24).find("[Node: 1]"), std::string::npos);
        }
    }
}

TEST(Exit, NoexitReturnsWithTheLinkReleasedAndTheScreenAsItWas)
{
    kernel_setup(2400);
    wk_control.wk_noexit = 1;
    pf_con_window(1, 1, 80, 23);
    pf_con_set_attr(0x1E);
    pf_con_puts("abc");
    EXPECT_EQ(run_door([] { wk_exit(4, 1); }), -1);
    EXPECT_EQ(fake().calls, (std::vector<std::string>{"dtr 0", "release 0"}));
    pf_con_state s;
    pf_con_query(&s);
    EXPECT_EQ(s.bottom, 23);
    EXPECT_EQ(s.attr, 0x1E);
    EXPECT_EQ(s.curx, 4);
    EXPECT_EQ(wk_kit.kernal_active, 0);  // the door's next output runs passes again
}

// With the carrier gone, a kernel pass would normally end the run with 1. Here the pass comes from
// the hook inside wk_exit, so the code stays 10 and the hook is not entered again.
TEST(Exit, HookOutputDoesNotEndTheRunAgain)
{
    kernel_setup(2400);
    hook_calls = 0;
    wk_control.wk_before_exit = kernel_in_hook;
    fake().carrier = false;
    EXPECT_EQ(run_door([] { wk_exit(10, 0); }), 10);
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(fake().calls, std::vector<std::string>{"release 0"});
}

// The lines of a text file, DOS line ends dropped.
static std::vector<std::string> file_lines(const std::string &path)
{
    std::vector<std::string> lines;
    FILE *f = fopen(path.c_str(), "rb");
    // A missing file gives an empty list, which the caller's size check then reports.
    if (!f)
        return lines;
    std::string line;
    // ch is an int so that a 0xFF byte is not taken for EOF. Text after the last line feed is not
    // returned.
    for (int ch; (ch = fgetc(f)) != EOF;) {
        if (ch == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (ch != '\r') {
            line += (char)ch;
        }
    }
    fclose(f);
    return lines;
}

TEST(Exit, LockoutOnALocalCallWritesSecurityZeroBackWithoutLinkCalls)
{
    kernel_setup(0);
    char dir[] = "/tmp/wkexit-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    strcpy(wk_kit.ipath, dir);
    wk_control.wk_info_type = 3;  // CHAIN.TXT
    strcpy(wk_control.user_name, "John Smith");
    fake().keys = {0x2600};
    EXPECT_EQ(run_door([] { wk_kernal(); }), 2);
    EXPECT_TRUE(fake().calls.empty());
    std::vector<std::string> lines = file_lines(std::string(dir) + "/chain.txt");
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines[2], "John Smith");
    EXPECT_EQ(lines[10], "0");  // security
    std::string cleanup = std::string("rm -rf ") + dir;
    EXPECT_EQ(system(cleanup.c_str()), 0);
}

TEST(Exit, FailedWriteBackStillEndsWithTheErrorlevel)
{
    kernel_setup(2400);
    strcpy(wk_kit.ipath, "/nonexistent/wk-exit");
    wk_control.wk_info_type = 3;
    EXPECT_EQ(run_door([] { wk_exit(10, 0); }), 10);
    EXPECT_NE(fake().warnings, "");
    EXPECT_EQ(fake().calls, std::vector<std::string>{"release 0"});
}

// The header's promise about endings: every call that sends or waits runs
// the kernel and so ends a call whose carrier is gone (errorlevel 1, the
// link let go); the calls the header lists as never ending do not.
TEST(Exit, WhichCallsMayEndTheProcess)
{
    char file[] = "/tmp/wk-ends-XXXXXX";
    int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "art\r\n", 5), 5);
    close(fd);
    char word[8];
    char line[8];
    struct Case {
        const char *name;
        std::function<void()> call;
        bool ends;
    } cases[] = {
        {"wk_disp", [] { wk_disp("x", 1, 1); }, true},
        {"wk_putch", [] { wk_putch('x'); }, true},
        {"wk_disp_str", [] { wk_disp_str("x"); }, true},
        {"wk_printf", [] { wk_printf("x"); }, true},
        {"wk_clr_scr", [] { wk_clr_scr(); }, true},
        {"wk_send_file", [&] { wk_send_file(file); }, true},
        {"wk_set_attrib", [] { wk_set_attrib(0x1E); }, true},
        {"wk_set_cursor", [] { wk_set_cursor(2, 2); }, true},
        {"wk_repeat", [] { wk_repeat('-', 3); }, true},
        {"wk_clr_line", [] { wk_clr_line(); }, true},
        {"wk_draw_box", [] { wk_draw_box(1, 1, 3, 3, 0); }, true},
        {"wk_centre_str", [] { wk_centre_str("x"); }, true},
        {"wk_save_cursor", [] { wk_save_cursor(); }, true},
        {"wk_hide_cursor", [] { wk_hide_cursor(); }, true},
        {"wk_show_cursor", [] { wk_show_cursor(); }, true},
        {"wk_get_key", [] { wk_get_key(0); }, true},
        {"wk_clear_keybuffer", [] { wk_clear_keybuffer(); }, true},
        {"wk_input_str", [&] { wk_input_str(line, 5, 32, 126); }, true},
        {"wk_more", [] { wk_more(); }, true},
        {"wk_printf_exact", [] { wk_printf_exact("x"); }, true},
        {"wk_read_key", [] { wk_read_key(0); }, true},
        {"wk_get_choice", [] { wk_get_choice("YN", 0); }, true},
        {"wk_yes_no", [] { wk_yes_no("?", 1); }, true},
        {"wk_edit_str",
         [&] {
             strcpy(line, "ab");
             wk_edit_str(line, 5, 0, 0);
         },
         true},
        {"wk_menu",
         [] {
             static const wk_menu_item items[] = {{"one", '1'}, {"two", '2'}};
             wk_menu(items, 2, 0, 0x07, 0x70);
         },
         true},
        {"wk_screen_size while it waits",
         [] {
             int c, r;
             fake().size_wait_ms = {100};
             wk_screen_size(&c, &r);
         },
         true},
        {"wk_kernal", [] { wk_kernal(); }, true},
        {"wk_page", [] { wk_page(); }, true},
        {"wk_spawn", [] { wk_spawn("true"); }, true},
        {"wk_show_line",
         [] {
             wk_line l = {};
             l.from_node = 2;
             strcpy(l.text, "hi");
             wk_show_line(&l);
         },
         true},
        {"wk_who",
         [] {
             wk_who_entry e[2];
             wk_who(e, 2);
         },
         false},
        {"wk_send_line", [] { wk_send_line(2, "hi"); }, false},
        {"wk_unlock", [] { wk_unlock(0); }, false},
        {"wk_replace_file", [&] { wk_replace_file(file, "x", 1); }, false},
        {"wk_set_info_path", [] { wk_set_info_path("/tmp"); }, false},
        {"wk_sysop_line", [] { wk_sysop_line("note"); }, false},
        {"wk_version", [] { wk_version(); }, false},
        {"wk_carrier", [] { wk_carrier(); }, false},
        {"wk_set_statusline", [] { wk_set_statusline(2); }, false},
        {"wk_hold_output, the kit started",
         [] {
             wk_hold_output(1);
             wk_hold_output(0);
         },
         false},
        {"first_word", [&] { first_word("a b", word); }, false},
        {"other_words", [] { other_words("a b"); }, false},
        {"wk_screen_size, nothing awaited",
         [] {
             int c, r;
             wk_screen_size(&c, &r);
         },
         false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        kernel_setup(2400);
        wk_control.user_ansi = 1;
        fake().carrier = false;
        EXPECT_EQ(run_door(k.call), k.ends ? 1 : -1);
        bool released = !fake().calls.empty() && fake().calls.back() == "release 0";
        EXPECT_EQ(released, k.ends);
    }
    unlink(file);
}
