// wk_menu: the lightbar on both screens, its keys, and the list for
// callers without ANSI or AVATAR.
#include "caller_screen.h"
#include "kernel_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const wk_menu_item three[] = {{"Read mail", 'R'}, {"Write", 'W'}, {"Quit", 'Q'}};

// A started ANSI caller whose colour is grey, the cursor after ten blanks.
void ansi_caller()
{
    kernel_setup(2400);
    wk_control.user_ansi = 1;
    wk_control.wk_status_on = 0;
    pf_con_window(1, 1, 80, 23);
    wk_set_attrib(0x07);
    wk_disp_str("          ");
    fake().tx.clear();
}

int16_t run_menu(const wk_menu_item *items, int count, int start, const std::string &typed)
{
    fake().rx.assign(typed.begin(), typed.end());
    int16_t got = 99;
    EXPECT_EQ(run_door([&] { got = wk_menu(items, (int16_t)count, (int16_t)start, 0x1F, 0x70); }),
              -1);
    return got;
}

}  // namespace

// Drawn at the cursor on both screens: each item at the cursor's column,
// padded to the widest, the bar where the keys left it; the cursor ends at
// the start of the line after the menu, in the colour it had.
TEST(Menu, LightbarOnBothScreens)
{
    ansi_caller();
    EXPECT_EQ(run_menu(three, 3, 0, "\x1b[B\x1b[B\x1b[A\r"), 1);
    const char *want[] = {"Read mail", "Write    ", "Quit     "};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(want[i]);
        EXPECT_EQ(screen_row(i + 1).substr(10, 10), std::string(want[i]) + " ");
        EXPECT_EQ(screen_attr(11, i + 1), i == 1 ? 0x70 : 0x1F);
        EXPECT_EQ(screen_attr(19, i + 1), i == 1 ? 0x70 : 0x1F) << "the padding in the bar";
    }
    // The caller's bytes from the menu on: every item at the column where
    // the cursor stood (column 0 here).
    CallerScreen seen(fake().tx, true);
    ASSERT_GE(seen.rows.size(), 3u);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(seen.rows[i], want[i]);
    EXPECT_EQ(seen.row, 3u);
    EXPECT_EQ(seen.col, 0u);
    pf_con_state s = console();
    EXPECT_EQ(s.cury, 4);
    EXPECT_EQ(s.curx, 1);
    EXPECT_EQ(wk_kit.cur_attrib, 0x07);
}

TEST(Menu, KeysMoveAndPick)
{
    const wk_menu_item items[] = {{"Save", 'S'}, {"Load", 'L'}, {"Send", 's'}, {"Quit", 0}};
    struct Case {
        const char *what;
        int start;
        std::string typed;
        int want;
    } cases[] = {
        {"Enter picks the start", 2, "\r", 2},
        {"a start out of range is the first", 9, "\r", 0},
        {"Up at the top stays", 0, "\x1b[A\r", 0},
        {"Down at the bottom stays", 3, "\x1b[B\r", 3},
        {"Right and Left", 0, "\x1b[C\x1b[C\x1b[D\r", 1},
        {"End and Home", 1, "\x1b[F\r", 3},
        {"Home", 3, "\x1b[H\r", 0},
        {"PgDn and PgUp", 1, "\x1b[6~\r", 3},
        {"PgUp", 2, "\x1b[5~\r", 0},
        {"a hot key moves, and does not pick", 0, "l\r", 1},
        {"a shared hot key goes to the next with it", 0, "ss\r", 0},
        {"a hot key in either case", 3, "S\r", 0},
        {"other keys are passed over", 1, "xq\x1bOP\r", 1},
        {"Escape gives up", 1, "\x1b[B\x1b", WK_MENU_ESCAPE},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        ansi_caller();
        EXPECT_EQ(run_menu(items, 4, k.start, k.typed), k.want);
        EXPECT_EQ(wk_kit.b_head, wk_kit.b_tail);
    }
}

// An AVATAR caller's bar moves up by AVATAR's own code.
TEST(Menu, AvatarCallerMovesByItsCodes)
{
    ansi_caller();
    wk_control.user_ansi = 0;
    wk_control.user_avatar = 1;
    EXPECT_EQ(run_menu(three, 3, 2, "\x1b[A\r"), 1);
    EXPECT_NE(fake().tx.find("\x16\x03"), std::string::npos);
    EXPECT_EQ(fake().tx.find("\x1b["), std::string::npos);
    EXPECT_EQ(screen_attr(11, 2), 0x70);
    EXPECT_EQ(screen_attr(11, 3), 0x1F);
}

// Item texts are never read for colour codes; a wide item is cut before
// the screen's last column.
TEST(Menu, TextsExactAndCutToTheScreen)
{
    ansi_caller();
    const wk_menu_item items[] = {{"a@\x0E"
                                   "b",
                                   0},
                                  {nullptr, 0}};
    EXPECT_EQ(run_menu(items, 2, 0, "\r"), 0);
    EXPECT_NE(fake().tx.find("a@\x0E"
                             "b"),
              std::string::npos);

    ansi_caller();
    pf_con_goto(75, 1);
    const wk_menu_item wide[] = {{"abcdefghij", 0}, {"k", 0}};
    EXPECT_EQ(run_menu(wide, 2, 0, "\r"), 0);
    EXPECT_EQ(screen_row(1).substr(74), "abcde ");
    EXPECT_EQ(screen_row(2).substr(74), "k     ");
}

// Callers without ANSI or AVATAR, and a menu taller than the caller's
// screen, get a list and type the choice.
TEST(Menu, ListForOtherCallers)
{
    const wk_menu_item unkeyed[] = {{"Read mail", 'R'}, {"Write", 0}, {"Quit", 'Q'}};
    struct Case {
        const char *what;
        const wk_menu_item *items;
        bool ansi_but_small;
        std::string typed;
        int want;
        std::string sent;
    } cases[] = {
        {"lettered by the hot keys", three, false, "xw", 1,
         "R) Read mail\n\rW) Write\n\rQ) Quit\n\rYour choice: W\n\r"},
        {"numbered when an item has no key", unkeyed, false, "92", 1,
         "1) Read mail\n\r2) Write\n\r3) Quit\n\rYour choice: 2\n\r"},
        {"Enter picks the start", three, false, "\r", 2,
         "R) Read mail\n\rW) Write\n\rQ) Quit\n\rYour choice: Q\n\r"},
        {"Escape gives up", unkeyed, false, "\x1b", WK_MENU_ESCAPE,
         "1) Read mail\n\r2) Write\n\r3) Quit\n\rYour choice: \n\r"},
        {"an ANSI caller with too small a screen", three, true, "r", 0, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        kernel_setup(2400);
        wk_control.wk_status_on = 0;
        if (k.ansi_but_small) {
            wk_control.user_ansi = 1;
            fake().screen_cols = 80;
            fake().screen_rows = 3;
        }
        fake().rx.assign(k.typed.begin(), k.typed.end());
        int16_t got = 99;
        ASSERT_EQ(run_door([&] { got = wk_menu(k.items, 3, 2, 0x1F, 0x70); }), -1);
        EXPECT_EQ(got, k.want);
        if (!k.sent.empty())
            EXPECT_EQ(fake().tx, k.sent);
        else
            EXPECT_NE(fake().tx.find("R) Read mail\n\r"), std::string::npos) << fake().tx;
    }
}

// Ten items and more: a number is edited and taken with Enter.
TEST(Menu, LongListTakesANumber)
{
    std::vector<std::string> names;
    std::vector<wk_menu_item> items;
    for (int i = 1; i <= 12; i++)
        names.push_back("Item " + std::to_string(i));
    for (const std::string &n : names)
        items.push_back({n.c_str(), 0});
    struct Case {
        std::string typed;
        int want;
    } cases[] = {{"11\r", 10}, {"13\r2\r", 1}, {"\r", 4}, {"0\r\x1b", WK_MENU_ESCAPE}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.typed);
        kernel_setup(2400);
        fake().rx.assign(k.typed.begin(), k.typed.end());
        int16_t got = 99;
        ASSERT_EQ(run_door([&] { got = wk_menu(items.data(), 12, 4, 0x07, 0x70); }), -1);
        EXPECT_EQ(got, k.want);
        EXPECT_EQ(fake().tx.substr(0, 14), " 1) Item 1\n\r 2");
    }
}

TEST(Menu, ItemsItCannotShow)
{
    kernel_setup(2400);
    wk_menu_item many[WK_MENU_MAX + 1] = {};
    EXPECT_EQ(wk_menu(nullptr, 3, 0, 7, 0x70), WK_MENU_BAD);
    EXPECT_EQ(wk_menu(three, 0, 0, 7, 0x70), WK_MENU_BAD);
    EXPECT_EQ(wk_menu(many, WK_MENU_MAX + 1, 0, 7, 0x70), WK_MENU_BAD);
    EXPECT_EQ(fake().tx, "");
    EXPECT_EQ(fake().idle_waits, 0);
}
