// The sysop's status line: every page's two rows cell by cell for three
// kinds of drop file, page 10 and back, the guards, the helpers and the
// kernel's refresh of pages 1 and 4.
#include "pf_console.h"
#include "fake_platform.h"
#include "wk_kit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Start-up's screen: caller window rows 1-23, status line on.
void kit_ready()
{
    // Sets up by hand the little that the status code needs, without wk_init, so that no drop file
    // or link is involved. The texts must be filled in before a test reads a template.
    fake_reset();
    wk_default_texts();
    wk_kit.inited = 1;
    WK_SYS_S &c = wk_control;
    c.wk_status_on = 1;
    c.wk_user_keyboard_on = 1;
    pf_con_set_attr(0x07);
    pf_con_window(1, 1, 80, 23);
}

// One caller with every field the pages can show filled in.
void caller(int8_t type)
{
    // The type decides which of these fields a page may show. All of them are filled for each
    // type, so a page that shows too much fails as surely as one that shows too little.
    WK_SYS_S &c = wk_control;
    c.wk_info_type = type;
    strcpy(c.user_name, "Ann Reader");
    strcpy(c.user_location, "Leeds");
    c.baud = 2400;
    c.user_security = 100;
    c.user_timelimit = 45;
    c.user_ansi = 1;
    c.user_wantchat = 1;
    strcpy(c.user_reasonforchat, "help me");
    strcpy(c.user_homephone, "555-1234");
    strcpy(c.user_dataphone, "555-9876");
    strcpy(c.user_lastdate, "01-15-93");
    c.user_numcalls = 42;
    strcpy(c.user_firstcall, "12-01-90");
    strcpy(c.user_birthday, "07-04-70");
    c.user_uploads = 3;
    c.user_downloads = 7;
    c.user_upk = 120;
    c.user_downk = 340;
    // Four patterns that tell the bit order: 05h and 81h have separate bits set, 00h has none and
    // FFh has all.
    c.user_flags[0] = 0x05;
    c.user_flags[1] = 0x81;
    c.user_flags[2] = 0x00;
    c.user_flags[3] = 0xFF;
    strcpy(c.system_last_caller, "Bob Previous");
    // More than 16 bits can hold, so a count cut short on its way to the screen would show.
    c.system_calls = 70000;
    c.event_status = 1;
    strcpy(c.event_starttime, "02:30");
    c.event_errorlevel = 5;
    c.user_messages = 12;
    c.user_lastread = 345;
    c.user_net_credit = 9;
    strcpy(c.user_handle, "Annie");
    strcpy(c.user_comment, "Sysop note");
}

// Rows 24 and 25 as they should be: blanks in 70h unless placed otherwise.
struct Rows {
    // The index is the row less 24, and columns count from 1 as on the screen. Later puts
    // overwrite earlier ones, so a template goes in first and its fields after it.
    std::string ch[2] = {std::string(80, ' '), std::string(80, ' ')};
    std::vector<uint8_t> attr[2] = {std::vector<uint8_t>(80, 0x70), std::vector<uint8_t>(80, 0x70)};
    Rows &put(int row, int col, const std::string &text, uint8_t a = 0x70)
    {
        // Nothing is clipped here: the row must be 24 or 25 and the text must end by column 80.
        for (size_t i = 0; i < text.size(); i++) {
            ch[row - 24][col - 1 + i] = text[i];
            attr[row - 24][col - 1 + i] = a;
        }
        // Returned by reference for chaining. In Rows().put(...) the object is a temporary, and it
        // has to be copied before the full expression ends, as the case table does.
        return *this;
    }
};

// Written out as hex pairs so that a failed comparison shows the wrong column. The buffer holds
// two digits, a blank and the closing zero.
std::string attr_row(int row)
{
    std::string s;
    char b[4];
    for (int col = 1; col <= 80; col++) {
        snprintf(b, sizeof b, "%02X ", screen_attr(col, row));
        s += b;
    }
    return s;
}

// Must keep the same format as attr_row, since the two strings are compared with each other.
std::string attr_text(const std::vector<uint8_t> &attrs)
{
    std::string s;
    char b[4];
    for (uint8_t a : attrs) {
        snprintf(b, sizeof b, "%02X ", a);
        s += b;
    }
    return s;
}

void expect_rows(const Rows &want)
{
    for (int row = 24; row <= 25; row++) {
        // Characters and attributes are compared apart, so a right text in a wrong colour is
        // reported as just that.
        EXPECT_EQ(screen_row(row), want.ch[row - 24]) << "characters of row " << row;
        EXPECT_EQ(attr_row(row), attr_text(want.attr[row - 24])) << "attributes of row " << row;
    }
}

std::vector<pf_cell> snapshot()
{
    const pf_cell *cells = pf_grid_cells();
    // A copy, because the grid goes on changing under the pointer.
    return std::vector<pf_cell>(cells, cells + PF_COLS * PF_ROWS);
}

bool same_screen(const std::vector<pf_cell> &a, const std::vector<pf_cell> &b)
{
    // The length is taken from the first list alone, so both must come from snapshot(), which
    // always copies the whole grid.
    return memcmp(a.data(), b.data(), a.size() * sizeof(pf_cell)) == 0;
}

const char *tmpl(int i)
{
    return wk_control.wk_status_line[i];
}

}  // namespace

TEST(StatusPages, EveryPageForDorinfoExitinfoAndChainCallers)
{
    // The table below copies the templates while it is being built, so they must exist before it.
    // The later resets in the loop do not touch those copies.
    kit_ready();  // for the templates
    const std::string reason = " Reason for chat : help me";
    struct Case {
        int8_t type;
        uint8_t page;
        Rows rows;
    };
    // The same for the three kinds of caller, since page 1 needs only fields that each kind
    // supplies.
    Rows page1;
    page1.put(24, 1, tmpl(0))
        .put(24, 1, "Ann Reader of Leeds at 2400 BPS")
        .put(25, 1, tmpl(2))
        .put(25, 11, "100")
        .put(25, 24, "45 mins   ")
        .put(25, 40, "[ANSI]")
        .put(25, 57, "[WantsChat]", 0xF0);
    Rows page9;
    page9.put(24, 1, wk_control.wk_help_text).put(25, 1, wk_control.wk_help_text2);
    Rows page10;
    // Page 10 gives the two rows back to the caller, so they are blank in the ordinary 07h and not
    // in the bar's 70h.
    page10.put(24, 1, std::string(80, ' '), 0x07).put(25, 1, std::string(80, ' '), 0x07);
    Rows labels4;
    labels4.put(24, 1, tmpl(8)).put(24, 74, "12:34");
    Rows page6;
    page6.put(25, 1, reason);

    // Pages 7 and 8 are left out because they draw nothing; a later test covers them.
    std::vector<Case> cases = {
        // DORINFO: labels only on page 2, nothing on 3 and 5, page 4's
        // row-24 labels and the clock.
        {0, 1, page1},
        {0, 2, Rows().put(24, 1, tmpl(3)).put(25, 1, tmpl(4))},
        {0, 3, Rows()},
        {0, 4, labels4},
        {0, 5, Rows()},
        {0, 6, page6},
        {0, 9, page9},
        {0, 10, page10},
        // EXITINFO with its extension: everything.
        {2, 1, page1},
        {2, 2,
         Rows()
             .put(24, 1, tmpl(3))
             .put(25, 1, tmpl(4))
             .put(24, 9, "555-1234")
             .put(25, 9, "555-9876")
             .put(24, 38, "15-Jan-93")
             .put(25, 38, "42")
             .put(24, 71, "01-Dec-90")
             .put(25, 71, "04-Jul-70")},
        {2, 3,
         Rows()
             .put(24, 1, tmpl(5))
             .put(24, 11, "120k, 3 files")
             .put(24, 44, "340k, 7 files")
             .put(25, 1, tmpl(6))
             .put(25, 11, "X-X-----")
             .put(25, 25, "X------X")
             .put(25, 39, "--------")
             .put(25, 53, "XXXXXXXX")},
        {2, 4,
         Rows()
             .put(24, 1, tmpl(8))
             .put(24, 14, "Bob Previous       ")
             .put(24, 61, "70000")
             .put(24, 74, "12:34")
             .put(25, 1, tmpl(9))
             .put(25, 59, "[02:30, errorlevel 5]")},
        {2, 5,
         Rows()
             .put(24, 1, tmpl(12))
             .put(24, 18, "12")
             .put(24, 39, "345")
             .put(25, 1, tmpl(13))
             .put(25, 18, "9")
             .put(25, 39, "Annie")},
        {2, 6, Rows().put(24, 1, "Sysop note").put(25, 1, reason)},
        {2, 9, page9},
        {2, 10, page10},
        // CHAIN.TXT: the last call on page 2, the handle on page 5.
        {3, 1, page1},
        {3, 2, Rows().put(24, 1, tmpl(3)).put(25, 1, tmpl(4)).put(24, 38, "15-Jan-93")},
        {3, 3, Rows()},
        {3, 4, labels4},
        {3, 5, Rows().put(25, 1, tmpl(13)).put(25, 39, "Annie")},
        {3, 6, page6},
        {3, 9, page9},
        {3, 10, page10},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "type " << (int)k.type << " page " << (int)k.page);
        kit_ready();
        caller(k.type);
        // A position and a colour that the drawing does not use, so the checks at the end show
        // that both were put back.
        pf_con_goto(5, 7);
        pf_con_set_attr(0x1E);
        wk_set_statusline(k.page);
        expect_rows(k.rows);
        pf_con_state s = console();
        EXPECT_EQ(wk_kit.status_line, k.page);
        // Page 10 is the one page that changes the caller's window, from 23 rows to 25.
        EXPECT_EQ(s.bottom, k.page == 10 ? 25 : 23);
        EXPECT_EQ(s.top, 1);
        EXPECT_EQ(s.attr, 0x1E);
        EXPECT_EQ(s.curx, 5);
        EXPECT_EQ(s.cury, 7);
        EXPECT_EQ(screen_row(1), std::string(80, ' ')) << "the screen scrolled";
    }
}

TEST(StatusPages, PageOneMarkers)
{
    kit_ready();
    caller(0);
    WK_SYS_S &c = wk_control;
    // Avatar takes the place of ANSI and has its own column, 47 and not 40. The keyboard mark
    // appears when the caller's keyboard is off, and a negative time is shown as it is.
    c.user_ansi = 0;
    c.user_avatar = 1;
    c.sysop_next = 1;
    c.user_wantchat = 0;
    c.wk_user_keyboard_on = 0;
    c.user_timelimit = -2;
    wk_set_statusline(1);
    expect_rows(Rows()
                    .put(24, 1, tmpl(0))
                    .put(24, 1, "Ann Reader of Leeds at 2400 BPS")
                    .put(24, 58, "[Keyboard]", 0xF0)
                    .put(25, 1, tmpl(2))
                    .put(25, 11, "100")
                    .put(25, 24, "-2 mins   ")
                    .put(25, 35, "[SN] ")
                    .put(25, 47, "[AVT]"));
}

TEST(StatusPages, PageOneShowsTheNodeInTheDefaultText)
{
    // The node's text always ends in column 78, so it grows to the left: 9 characters start at 70,
    // 10 at 69 and 13 at 66.
    struct Case {
        int16_t node;
        int col;
        const char *shown;
    } cases[] = {{1, 70, "[Node: 1]"},
                 {2, 70, "[Node: 2]"},
                 {12, 69, "[Node: 12]"},
                 {32767, 66, "[Node: 32767]"}};
    for (const Case &k : cases) {
        kit_ready();
        caller(0);
        wk_control.wk_node = k.node;
        wk_set_statusline(1);
        std::string row = screen_row(24);
        EXPECT_EQ(row.substr(k.col - 1, strlen(k.shown)), k.shown) << k.node;
        // Columns 79 and 80, then the two columns just before the text, have to stay blank.
        EXPECT_EQ(row.substr(78, 2), "  ") << k.node;
        EXPECT_EQ(row.substr(k.col - 3, 2), "  ") << k.node;
    }
    // A door's own text is left as it stands.
    kit_ready();
    caller(0);
    wk_control.wk_node = 7;
    // Repointing the template is enough to turn the node off, because the node belongs to the
    // default text only.
    wk_control.wk_status_line[0] = "custom";
    wk_set_statusline(1);
    EXPECT_EQ(screen_row(24).find("Node"), std::string::npos);
}

TEST(StatusPages, TextsThatWouldReachTheCornerAreCut)
{
    kit_ready();
    caller(2);
    pf_con_goto(1, 1);
    // A mark on row 1. Writing to the bottom right corner would scroll the screen, and this text
    // would move with it.
    pf_con_puts("top line");
    // The text starts in column 59 and is 23 characters long, so it would end in column 81. It is
    // cut after column 79 and the corner keeps its blank.
    wk_control.event_errorlevel = 255;
    // Negative as a signed number, yet shown as 3000000000: the count is printed as unsigned.
    wk_control.system_calls = (int32_t)3000000000u;
    wk_set_statusline(4);
    EXPECT_EQ(screen_row(25).substr(58), "[02:30, errorlevel 25 ");
    EXPECT_EQ(screen_row(24).substr(60, 10), "3000000000");
    EXPECT_EQ(screen_attr(80, 25), 0x70);

    std::string long24(100, 'a'), long25(100, 'b');
    // The Z lands in column 80 of row 24, which may be filled to the edge. Row 25 gets 79
    // characters at most.
    long24[79] = 'Z';
    wk_control.wk_help_text = long24.c_str();
    wk_control.wk_help_text2 = long25.c_str();
    wk_set_statusline(9);
    EXPECT_EQ(screen_row(24), long24.substr(0, 80));
    EXPECT_EQ(screen_row(25), std::string(79, 'b') + " ");
    EXPECT_EQ(screen_attr(80, 25), 0x70);
    EXPECT_EQ(screen_row(1).substr(0, 8), "top line") << "the screen scrolled";

    // A repointed month name longer than three letters on page 2's row 25.
    kit_ready();
    caller(2);
    for (int i = 0; i < 12; i++)
        wk_control.wk_month[i] = "September";
    wk_set_statusline(2);
    // The date starts in column 71, so nine characters of 04-September-70 fit before the corner.
    EXPECT_EQ(screen_row(25).substr(70), "04-Septem ");
    EXPECT_EQ(screen_row(1), std::string(80, ' ')) << "the screen scrolled";
}

TEST(StatusPages, OffAndUnknownPagesTouchNothing)
{
    kit_ready();
    caller(2);
    // With the status line off, a request must neither draw nor be remembered, so the page number
    // stays at 0.
    wk_control.wk_status_on = 0;
    pf_con_goto(4, 6);
    auto before = snapshot();
    wk_set_statusline(1);
    EXPECT_TRUE(same_screen(before, snapshot()));
    EXPECT_EQ(wk_kit.status_line, 0);
    EXPECT_EQ(console().bottom, 23);
    EXPECT_EQ(console().curx, 4);

    wk_control.wk_status_on = 1;
    wk_set_statusline(1);
    // Unlike the 23 rows a real page would set, so a window touched by an unknown page is noticed.
    pf_con_window(1, 1, 80, 20);  // a window of the door's own stays too
    pf_con_goto(4, 6);
    before = snapshot();
    // Numbers below, between and above the real pages, up to the largest the type can hold. The
    // current page stays 1 after each of them.
    for (uint8_t page : {0, 7, 8, 11, 255}) {
        wk_set_statusline(page);
        EXPECT_TRUE(same_screen(before, snapshot())) << (int)page;
        EXPECT_EQ(wk_kit.status_line, 1) << (int)page;
        EXPECT_EQ(console().bottom, 20) << (int)page;
    }
}

// Page 10 gives the caller all 25 rows; going back to a page raises the
// screen by two rows when the cursor is below row 23.
TEST(StatusPages, PageTenAndBack)
{
    // 24 and 25 need the screen raised and 12 does not. The raise is two rows in both of the first
    // cases, not just as many as the cursor needs.
    for (int cursor_row : {24, 25, 12}) {
        SCOPED_TRACE(testing::Message() << "cursor row " << cursor_row);
        kit_ready();
        caller(0);
        wk_set_statusline(1);
        wk_set_statusline(10);
        EXPECT_EQ(console().bottom, 25);
        for (int row = 1; row <= 25; row++) {
            pf_con_goto(1, row);
            // No line end is sent, so filling row 25 does not scroll the screen.
            pf_con_puts(("line " + std::to_string(row)).c_str());
        }
        pf_con_goto(8, cursor_row);
        wk_set_statusline(1);
        pf_con_state s = console();
        EXPECT_EQ(s.bottom, 23);
        EXPECT_EQ(s.curx, 8);
        if (cursor_row > 23) {
            EXPECT_EQ(s.cury, 23);
            EXPECT_EQ(screen_row(1).substr(0, 7), "line 3 ");
            EXPECT_EQ(screen_row(22).substr(0, 8), "line 24 ");
            EXPECT_EQ(screen_row(23).substr(0, 8), "line 25 ");
        } else {
            EXPECT_EQ(s.cury, cursor_row);
            EXPECT_EQ(screen_row(1).substr(0, 7), "line 1 ");
            EXPECT_EQ(screen_row(23).substr(0, 8), "line 23 ");
        }
        EXPECT_EQ(screen_row(24).substr(0, 31), "Ann Reader of Leeds at 2400 BPS");
        EXPECT_EQ(screen_attr(80, 25), 0x70);
    }
}

TEST(StatusHelpers, DatesAndFlags)
{
    // Month first going in, day first coming out. A month that is not 1 to 12 becomes three
    // question marks, and a text that is not exactly eight characters long shows nothing. The
    // backslashes keep the compiler from reading two question marks and a hyphen as a trigraph.
    struct Case {
        const char *date;
        const char *shown;
    } dates[] = {
        {"01-15-93", "15-Jan-93"},
        {"12-31-99", "31-Dec-99"},
        {"13-01-99", "01-?\?\?-99"},
        {"00-01-99", "01-?\?\?-99"},
        {"xx-01-99", "01-?\?\?-99"},
        {"01-15-993", ""},
        {"1-15-93", ""},
        {"", ""},
    };
    for (const Case &k : dates) {
        kit_ready();
        pf_con_window(1, 1, 80, 25);
        wk_status_date(k.date);
        EXPECT_EQ(screen_row(1), k.shown + std::string(80 - strlen(k.shown), ' ')) << k.date;
    }
    // The lowest bit stands leftmost: 05h has bits 0 and 2 set, which gives marks in the first and
    // third places.
    struct Flags {
        uint8_t flags;
        const char *shown;
    } flags[] = {{0x05, "X-X-----"}, {0x81, "X------X"}, {0x00, "--------"}, {0xFF, "XXXXXXXX"}};
    for (const Flags &k : flags) {
        kit_ready();
        wk_status_flags(k.flags);
        EXPECT_EQ(screen_row(1).substr(0, 9), std::string(k.shown) + " ");
    }
}

TEST(StatusHelpers, StoreAndRestoreTheConsole)
{
    kit_ready();
    pf_con_window(3, 2, 70, 20);
    pf_con_goto(6, 4);
    pf_con_set_attr(0x4E);
    wk_status_save_cursor();
    // Window and attribute are both changed after the save, so the checks below cannot pass unless
    // the restore puts them back.
    pf_con_window(1, 1, 80, 25);
    pf_con_set_attr(0x07);
    wk_status_restore_cursor();
    EXPECT_EQ(console_window(), "3,2-70,20 attr 4E");
    pf_con_state s = console();
    EXPECT_EQ(s.curx, 6);
    EXPECT_EQ(s.cury, 4);
}

TEST(StatusRefresh, PageOneFieldsAndMarkers)
{
    kit_ready();
    caller(0);
    wk_set_statusline(1);
    WK_SYS_S &c = wk_control;
    // One digit fewer than the 45 on the screen, so the new text is a character shorter than the
    // old one and must still wipe it.
    c.user_timelimit = 9;
    c.sysop_next = 1;
    c.user_ansi = 0;
    c.user_avatar = 1;
    c.wk_user_keyboard_on = 0;
    c.user_wantchat = 1;
    pf_con_goto(5, 7);
    pf_con_set_attr(0x1E);
    // The whole screen is kept, but only the caller's 23 rows are compared later, as the bar below
    // is meant to change.
    auto top = snapshot();
    // Refresh writes the changing fields over the page already there and does not redraw it. The
    // seven blanks between the SN and AVT marks wipe the ANSI mark from columns 40 to 46.
    wk_status_refresh();
    Rows want;
    want.put(24, 1, tmpl(0))
        .put(24, 1, "Ann Reader of Leeds at 2400 BPS")
        .put(24, 58, "[Keyboard]", 0xF0)
        .put(25, 1, tmpl(2))
        .put(25, 11, "100")
        .put(25, 24, "9 mins   ")  // the old text's last blank stays
        .put(25, 35, "[SN] " + std::string(7, ' ') + "[AVT] ")
        .put(25, 57, "[WantsChat]", 0xF0);
    expect_rows(want);
    pf_con_state s = console();
    EXPECT_EQ(s.bottom, 23);
    EXPECT_EQ(s.attr, 0x1E);
    EXPECT_EQ(s.curx, 5);
    EXPECT_EQ(s.cury, 7);
    // Counted in cells, 23 rows of 80: the refresh must not disturb what the caller sees.
    EXPECT_TRUE(memcmp(top.data(), pf_grid_cells(), 23 * 80 * sizeof(pf_cell)) == 0);

    // Markers off again: blank fillers, in 70h while the keyboard is on.
    c.sysop_next = 0;
    c.user_avatar = 0;
    c.user_ansi = 1;
    c.wk_user_keyboard_on = 1;
    c.user_wantchat = 0;
    wk_status_refresh();
    // Added to the earlier expectation and not built afresh, so the fields not named here must
    // have stayed as they were.
    want.put(24, 58, std::string(10, ' '))
        .put(25, 35, std::string(5, ' ') + "[ANSI] " + std::string(6, ' '))
        .put(25, 57, std::string(11, ' '));
    expect_rows(want);

    // With the keyboard mark on, the wants-chat blanks follow in its F0h.
    c.wk_user_keyboard_on = 0;
    wk_status_refresh();
    want.put(24, 58, "[Keyboard]", 0xF0).put(25, 57, std::string(11, ' '), 0xF0);
    expect_rows(want);
}

TEST(StatusRefresh, ClockOnPageFourOtherPagesLeftAlone)
{
    kit_ready();
    caller(2);
    wk_set_statusline(4);
    // Single digits, to show that hours and minutes are both padded to two places.
    fake().hours = 7;
    fake().minutes = 5;
    pf_con_goto(2, 3);
    wk_status_refresh();
    EXPECT_EQ(screen_row(24).substr(73, 5), "07:05");
    EXPECT_EQ(screen_attr(74, 24), 0x70);
    EXPECT_EQ(console().curx, 2);
    EXPECT_EQ(console().bottom, 23);

    // Every page that draws, apart from 1 and 4. Time limit and clock are changed before the
    // refresh, so a page that was wrongly refreshed would differ from its snapshot.
    for (uint8_t page : {2, 3, 5, 6, 9, 10}) {
        kit_ready();
        caller(2);
        wk_set_statusline(page);
        wk_control.user_timelimit = 1;
        fake().hours = 1;
        auto before = snapshot();
        wk_status_refresh();
        EXPECT_TRUE(same_screen(before, snapshot())) << (int)page;
    }

    kit_ready();
    caller(2);
    wk_set_statusline(1);
    // Switched off only after page 1 is drawn, because wk_set_statusline does nothing while it is
    // off. Page 1 is still the current one, so it is the switch alone that stops the refresh.
    wk_control.wk_status_on = 0;
    wk_control.user_timelimit = 1;
    auto before = snapshot();
    wk_status_refresh();
    EXPECT_TRUE(same_screen(before, snapshot()));
}
