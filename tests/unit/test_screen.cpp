// The caller's screen: its size and the first answer's wait, the door's
// hook when it changes, the sysop's view of a caller larger than the
// window, boxes, centred lines, the cursor saved, restored, hidden and
// shown, repeats above 255, and the version call.
#include "pf_console.h"
#include "fake_platform.h"
#include "wk_kit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A remote kit started (wk_init) for a caller whose link tells cols x rows
// (0 x 0: it tells nothing), speaking ANSI, AVATAR or neither; the colour
// is 07h and nothing has been sent since.
void caller_kit(int cols, int rows, uint8_t ansi = 1, uint8_t avatar = 0)
{
    fake_reset();
    fake().screen_cols = cols;
    fake().screen_rows = rows;
    WK_SYS_S &c = wk_control;
    c.wk_disable = 1;
    c.port = 1;
    c.baud = 2400;
    wk_init();
    c.user_timelimit = 60;
    c.user_ansi = ansi;
    c.user_avatar = avatar;
    wk_set_attrib(0x07);
    fake().tx.clear();
    fake().calls.clear();
}

std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s += (char)b;
    return s;
}

// The characters of screen row row from col for n columns.
std::string cells(int row, int col, int n)
{
    return screen_row(row).substr((size_t)col - 1, (size_t)n);
}

std::string repeated(int ch, int n)
{
    return std::string((size_t)n, (char)ch);
}

}  // namespace

// ---- Boxes -----------------------------------------------------------

TEST(Box, EachKindOfCallerGetsItsBytes)
{
    const std::string top = "\xda\xc4\xc4\xbf", bottom = "\xc0\xc4\xc4\xd9";
    struct Case {
        const char *name;
        uint8_t ansi, avatar, fill;
        std::string sent;
    } cases[] = {
        {"ANSI, filled", 1, 0, 1,
         "\x1b[2;3H" + top + "\x1b[3;3H\xb3  \xb3\x1b[4;3H" + bottom + "\x1b[3;4H"},
        {"ANSI, inside kept", 1, 0, 0,
         "\x1b[2;3H" + top + "\x1b[3;3H\xb3\x1b[3;6H\xb3\x1b[4;3H" + bottom + "\x1b[3;4H"},
        {"AVATAR, filled", 0, 1, 1,
         bytes({0x16, 8, 2, 3, 0xDA, 0x19, 0xC4, 2, 0xBF, 0x16, 8, 3, 3, 0xB3, 0x19, ' ', 2, 0xB3,
                0x16, 8, 4, 3, 0xC0, 0x19, 0xC4, 2, 0xD9, 0x16, 8, 3, 4})},
        {"plain: at the cursor's line, indented", 0, 0, 0,
         "\r  " + top + "\n\r\r  \xb3  \xb3\n\r\r  " + bottom + "\n\r"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        caller_kit(80, 24, k.ansi, k.avatar);
        EXPECT_EQ(wk_draw_box(2, 3, 3, 4, k.fill), 1);
        EXPECT_EQ(fake().tx, k.sent);
        int row = k.ansi || k.avatar ? 2 : 1;
        EXPECT_EQ(cells(row, 3, 4), top);
        EXPECT_EQ(cells(row + 1, 3, 4), "\xb3  \xb3");
        EXPECT_EQ(cells(row + 2, 3, 4), bottom);
    }
    // The door's own box characters.
    caller_kit(80, 24);
    memcpy(wk_control.wk_box_chars, "+-+|++", 6);
    wk_draw_box(1, 1, 2, 3, 1);
    EXPECT_EQ(fake().tx, "\x1b[1;1H+-+\x1b[2;1H+-+\x1b[2;2H");
}

TEST(Box, OneThatDoesNotFitIsRefusedAndSendsNothing)
{
    struct Case {
        int16_t row, col, height, width;
        int16_t drawn;
    } cases[] = {
        {1, 1, 24, 80, 1}, {0, 1, 3, 3, 0},  {1, 0, 3, 3, 0},  {1, 1, 1, 5, 0},  {1, 1, 5, 1, 0},
        {22, 1, 3, 3, 1},  {23, 1, 3, 3, 0}, {1, 79, 3, 3, 0}, {1, 1, -2, 5, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message()
                     << k.row << "," << k.col << " " << k.height << "x" << k.width);
        caller_kit(80, 24);
        EXPECT_EQ(wk_draw_box(k.row, k.col, k.height, k.width, 1), k.drawn);
        if (!k.drawn) {
            EXPECT_EQ(fake().tx, "");
        }
    }
    caller_kit(100, 30);
    EXPECT_EQ(wk_draw_box(1, 1, 30, 100, 0), 1) << "the caller's own size";
    EXPECT_EQ(wk_draw_box(1, 1, 31, 100, 0), 0);
}

// A door that follows the caller's size draws a frame round a 100x30
// screen: the sysop's window shows the part around the caller's cursor,
// corners and edges where they belong, and the status line stays.
TEST(Box, FullScreenFrameOnALargerCallerIsShownAroundTheCursor)
{
    caller_kit(100, 30);
    const std::string status = screen_row(24), status2 = screen_row(25);
    ASSERT_NE(status.find("Node"), std::string::npos) << status;
    ASSERT_EQ(wk_draw_box(1, 1, 30, 100, 0), 1);
    // The cursor inside the top left corner: the top left part shows.
    EXPECT_EQ(screen_row(1), "\xda" + repeated(0xC4, 79));
    for (int row = 2; row <= 23; row++)
        EXPECT_EQ(screen_row(row), "\xb3" + repeated(' ', 79)) << row;
    EXPECT_EQ(screen_row(24), status);
    // The bottom right corner: the last cell wrote no scroll.
    wk_set_cursor(30, 100);
    EXPECT_EQ(screen_row(23), repeated(0xC4, 79) + "\xd9");
    EXPECT_EQ(screen_row(1), repeated(' ', 79) + "\xb3") << "caller row 8 from column 21";
    EXPECT_EQ(screen_row(24), status);
    EXPECT_EQ(screen_row(25), status2);
    int col, row;
    pf_grid_cursor(&col, &row);
    EXPECT_EQ(col, 80);
    EXPECT_EQ(row, 23);
}

// ---- Centred lines ---------------------------------------------------

TEST(Centre, ForEachCallerAndWidth)
{
    const std::string wide(85, 'w');
    struct Case {
        const char *name;
        uint8_t ansi, avatar;
        int cols;
        std::string text, sent;
        int col;  // where the text starts on the local screen
    } cases[] = {
        {"ANSI", 1, 0, 80, "Hello", "\r\x1b[37CHello", 38},
        {"ANSI, 100 columns", 1, 0, 100, "Hi", "\r\x1b[49CHi", 50},
        {"ANSI, the colour character is text", 1, 0, 80, "@\x0fX", "\r\x1b[38C@\x0fX", 39},
        {"ANSI, as wide as the screen", 1, 0, 80, std::string(80, 'a'), "\r" + std::string(80, 'a'),
         1},
        {"ANSI, wider", 1, 0, 80, wide, "\r" + wide, 1},
        {"plain", 0, 0, 80, "Hello", "\r" + std::string(37, ' ') + "Hello", 38},
        {"AVATAR: a move on the cursor's row", 0, 1, 80, "Hello", bytes({0x16, 8, 5, 38}) + "Hello",
         38},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        caller_kit(k.cols, 24, k.ansi, k.avatar);
        pf_con_goto(7, 5);
        wk_centre_str(k.text.c_str());
        EXPECT_EQ(fake().tx, k.sent);
        if (k.text.size() < 80) {
            EXPECT_EQ(cells(5, k.col, (int)k.text.size()), k.text);
        }
        EXPECT_EQ(cells(5, 1, 6), k.col > 6 ? "      " : cells(5, 1, 6));
    }
}

// ---- The cursor ------------------------------------------------------

TEST(Cursor, SavedRestoredHiddenAndShownForEachCaller)
{
    struct Case {
        const char *name;
        uint8_t ansi, avatar;
        std::string saved, restored, hidden, shown;
    } cases[] = {
        {"ANSI", 1, 0, "\x1b[s", "\x1b[u\x1b[0;37;40m", "\x1b[?25l", "\x1b[?25h"},
        {"AVATAR: the kit keeps the place", 0, 1, "", bytes({0x16, 8, 4, 9}), "", ""},
        {"plain: no cursor moves at all", 0, 0, "", "", "", ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        caller_kit(80, 24, k.ansi, k.avatar);
        wk_restore_cursor();
        EXPECT_EQ(fake().tx, "") << "nothing was saved";
        pf_con_goto(9, 4);
        wk_save_cursor();
        EXPECT_EQ(fake().tx, k.saved);
        wk_set_cursor(20, 30);
        fake().tx.clear();
        wk_restore_cursor();
        EXPECT_EQ(fake().tx, k.restored);
        EXPECT_EQ(console().curx, 9);
        EXPECT_EQ(console().cury, 4);
        fake().tx.clear();
        wk_hide_cursor();
        EXPECT_EQ(fake().tx, k.hidden);
        fake().tx.clear();
        wk_show_cursor();
        EXPECT_EQ(fake().tx, k.shown);
    }
}

// ---- Repeats and clearing a line on any width --------------------------

TEST(Repeat, CountsAbove255)
{
    caller_kit(80, 24, 0, 1);
    wk_repeat('-', 300);
    EXPECT_EQ(fake().tx, bytes({0x19, '-', 255, 0x19, '-', 45}));
    int shown = 0;
    for (int row = 1; row <= 5; row++)
        for (char ch : screen_row(row))
            shown += ch == '-';
    EXPECT_EQ(shown, 300);

    caller_kit(80, 24, 1, 0);
    wk_repeat('=', 600);
    EXPECT_EQ(fake().tx, std::string(600, '='));
    fake().tx.clear();
    wk_repeat('=', 0);
    EXPECT_EQ(fake().tx, "");
}

TEST(ClearLine, ToTheCallersLastColumn)
{
    for (int cols : {80, 100, 40}) {
        SCOPED_TRACE(cols);
        caller_kit(cols, 24, 0, 0);
        wk_set_attrib(0x07);
        pf_con_goto(1, 3);
        pf_con_puts(std::string((size_t)cols - 1, 'x').c_str());
        pf_con_goto(10, 3);
        wk_clr_line();
        int n = cols - 10;
        EXPECT_EQ(fake().tx, std::string((size_t)n, ' ') + std::string((size_t)n, '\b'));
        EXPECT_EQ(console().curx, 10);
        pf_con_goto(1, 3);
        EXPECT_EQ(cells(3, 1, 10), std::string(9, 'x') + " ");
    }
}

// ---- The size, its first answer and its changes ---------------------------

TEST(ScreenSize, WhatTheLinkKnowsElse80By24)
{
    struct Case {
        const char *name;
        uint16_t baud;
        int link_cols, link_rows;
        int cols, rows;
    } cases[] = {
        {"remote, the link knows", 2400, 132, 50, 132, 50},
        {"remote, the link does not know", 2400, 0, 0, 80, 24},
        {"remote, a size with no rows", 2400, 100, 0, 80, 24},
        {"remote, a size with negative columns", 2400, -5, 30, 80, 24},
        {"remote, larger than 255 is cut", 2400, 300, 1000, 255, 255},
        {"local call", 0, 132, 50, 80, 24},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake_reset();
        fake().screen_cols = k.link_cols;
        fake().screen_rows = k.link_rows;
        wk_control.wk_disable = 1;
        wk_control.baud = k.baud;
        int cols = -1, rows = -1;
        wk_screen_size(&cols, &rows);
        EXPECT_EQ(cols, k.cols);
        EXPECT_EQ(rows, k.rows);
        pf_con_state s = console();
        if (k.baud) {
            EXPECT_EQ(s.right, k.cols) << "the local caller window models it";
            EXPECT_EQ(s.bottom, k.rows);
            EXPECT_EQ(s.caller, 23);
        } else {
            EXPECT_EQ(s.caller, 0) << "a local call's window is the screen's";
        }
    }
}

// The first answer waits while the platform says a telnet client's window
// size may still come: in idle waits up to that time, the kernel taking
// the caller's typing meanwhile; a local call never asks.
TEST(ScreenSize, FirstAnswerWaitsForTheClientsWindow)
{
    caller_kit(80, 24);
    fake().size_wait_ms = {500, 300};
    fake().on_idle = [] {
        if (fake().idle_waits == 1) {
            fake().rx.push_back('a');
            fake().screen_cols = 100;
            fake().screen_rows = 30;
        }
    };
    const uint32_t start = fake().ticks;
    int cols, rows;
    wk_screen_size(&cols, &rows);
    EXPECT_EQ(cols, 100);
    EXPECT_EQ(rows, 30);
    ASSERT_EQ(fake().wait_until.size(), 2u);
    EXPECT_EQ(fake().wait_until[0], start + 10) << "500 ms in ticks, rounded up";
    EXPECT_EQ(fake().wait_until[1], start + 1 + 6) << "300 ms from one tick later";
    EXPECT_EQ(fake().size_waits, 3);
    EXPECT_EQ(wk_get_key(0), 'a') << "a key typed during the wait";
    fake().wait_until.clear();
    wk_screen_size(&cols, &rows);
    EXPECT_TRUE(fake().wait_until.empty()) << "nothing awaited any more";

    fake_reset();
    wk_control.wk_disable = 1;
    wk_control.baud = 0;
    fake().size_wait_ms = {500};
    wk_screen_size(&cols, &rows);
    EXPECT_EQ(fake().size_waits, 0) << "a local call has no link to wait for";
}

namespace {
int hook_calls;
int hook_cols, hook_rows;
void on_resize()
{
    hook_calls++;
    wk_screen_size(&hook_cols, &hook_rows);
    wk_printf("now %dx%d", hook_cols, hook_rows);
}
}  // namespace

// The link's news of a new size: the kernel takes it, the local model
// follows at once, and the door's hook runs at its next wait for a key,
// never inside output; once per change, and not for a size the door has
// asked for since.
TEST(ScreenSize, ChangeRunsTheHookAtTheNextWait)
{
    caller_kit(80, 24);
    hook_calls = 0;
    wk_control.wk_on_resize = on_resize;
    fake().screen_cols = 100;
    fake().screen_rows = 30;
    fake().size_changes++;
    wk_printf("drawing %s", "on");
    EXPECT_EQ(hook_calls, 0) << "not in the middle of output";
    EXPECT_EQ(console().right, 100) << "the local model follows at once";
    EXPECT_EQ(fake().tx, "drawing on");
    fake().on_idle = [] { fake().rx.push_back('k'); };
    EXPECT_EQ(wk_get_key(1), 'k');
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(hook_cols, 100);
    EXPECT_EQ(hook_rows, 30);
    EXPECT_EQ(fake().tx, "drawing onnow 100x30");
    EXPECT_EQ(wk_get_key(1), 'k');
    EXPECT_EQ(hook_calls, 1) << "once per change";

    // News without a new size, and a size the door asked for itself.
    fake().size_changes++;
    wk_get_key(1);
    EXPECT_EQ(hook_calls, 1);
    fake().screen_cols = 120;
    fake().size_changes++;
    int cols, rows;
    wk_kernal();
    wk_screen_size(&cols, &rows);
    EXPECT_EQ(cols, 120);
    wk_get_key(1);
    EXPECT_EQ(hook_calls, 1);

    // No hook: the size is still followed.
    wk_control.wk_on_resize = 0;
    fake().screen_cols = 90;
    fake().size_changes++;
    wk_get_key(1);
    EXPECT_EQ(console().right, 90);
}

// On the caller's screen the status line's page 10 and back only change
// what the window shows: the caller's lines stay where the caller has them.
TEST(ScreenSize, StatusLineOffAndOnKeepsTheCallersScreen)
{
    caller_kit(80, 24);
    for (int n = 1; n <= 24; n++) {
        wk_set_cursor((int16_t)n, 1);
        wk_printf("line %d", n);
    }
    wk_set_statusline(10);
    EXPECT_EQ(cells(1, 1, 7), "line 1 ");
    EXPECT_EQ(cells(24, 1, 8), "line 24 ");
    EXPECT_EQ(screen_row(25), std::string(80, ' '));
    wk_set_statusline(1);
    EXPECT_EQ(cells(1, 1, 7), "line 2 ") << "the cursor's row 24 at the window's foot";
    EXPECT_EQ(cells(23, 1, 8), "line 24 ");
    EXPECT_NE(screen_row(24).find("Node"), std::string::npos);
    EXPECT_EQ(console().cury, 24);
    EXPECT_EQ(console().curx, 8);
}

TEST(Version, IsTheHeadersAndStartsNothing)
{
    fake_reset();
    EXPECT_EQ(wk_version(), WK_VERSION);
    EXPECT_EQ(wk_kit.inited, 0);
    EXPECT_TRUE(fake().calls.empty());
}

namespace {
void say_resized()
{
    wk_disp_str("[resized]");
}
}  // namespace

// A change while the caller edits a line: the line is left before the hook
// and drawn again after it, and the typing goes on into the same line.
TEST(ScreenSize, HookDuringALineLeavesAndRedrawsIt)
{
    caller_kit(80, 24);
    wk_control.wk_on_resize = say_resized;
    fake().rx.assign({'a', 'b'});
    fake().on_idle = [] {
        if (fake().idle_waits == 1) {
            fake().screen_cols = 100;
            fake().size_changes++;
        }
        if (fake().idle_waits == 3)
            fake().rx.assign({'c', '\r'});
    };
    char line[16];
    ASSERT_EQ(run_door([&] { wk_input_str(line, 10, 32, 126); }), -1);
    EXPECT_STREQ(line, "abc");
    EXPECT_EQ(fake().tx, "ab\n\r[resized]abc\n\r");
}
