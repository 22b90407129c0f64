/*
 * test_console_grid.cpp - the local console's cells: window, cursor,
 * control bytes, wrapping and scrolling, block writes, rectangles, and the
 * change marks a terminal view reads.
 */
#include "pf_console.h"
#include "wk_platform.h"
#include "wk_testing.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

class Grid : public ::testing::Test {
  protected:
    void SetUp() override
    {
        pf_grid_reset();
        pf_grid_take_dirty();
        pf_grid_take_bells();
    }

    /* The characters of one screen row between two columns. */
    static std::string text(int row, int left = 1, int right = PF_COLS)
    {
        std::string s;
        for (int x = left; x <= right; x++)
            s += (char)pf_grid_cell(x, row).ch;
        return s;
    }

    static pf_con_state state()
    {
        pf_con_state s;
        pf_con_query(&s);
        return s;
    }
};

TEST_F(Grid, PowerOnIsBlankInLightGrey)
{
    for (int row = 1; row <= PF_ROWS; row++)
        for (int col = 1; col <= PF_COLS; col++) {
            pf_cell c = pf_grid_cell(col, row);
            ASSERT_EQ(c.ch, ' ');
            ASSERT_EQ(c.attr, 0x07);
        }
    pf_con_state s = state();
    EXPECT_EQ(s.left, 1);
    EXPECT_EQ(s.top, 1);
    EXPECT_EQ(s.right, PF_COLS);
    EXPECT_EQ(s.bottom, PF_ROWS);
    EXPECT_EQ(s.attr, 0x07);
    EXPECT_EQ(s.curx, 1);
    EXPECT_EQ(s.cury, 1);
    EXPECT_EQ(pf_grid_cell(0, 1).ch, 0);
    EXPECT_EQ(pf_grid_cell(PF_COLS + 1, 1).ch, 0);
    EXPECT_EQ(pf_grid_cell(1, PF_ROWS + 1).ch, 0);
}

/* Control bytes act; all others are written in the current attribute. */
TEST_F(Grid, ControlBytesAndWriting)
{
    pf_con_window(11, 3, 30, 10);
    pf_con_set_attr(0x1F);
    pf_con_puts("ab\bc");
    EXPECT_EQ(text(3, 11, 13), "ac ");
    EXPECT_EQ(pf_grid_cell(11, 3).attr, 0x1F);
    pf_con_puts("\rX\nY\a\a");
    EXPECT_EQ(text(3, 11, 12), "Xc");
    EXPECT_EQ(text(4, 11, 13), " Y ");
    EXPECT_EQ(pf_grid_take_bells(), 2);
    EXPECT_EQ(pf_grid_take_bells(), 0);
    pf_con_puts("\r\b\b");
    EXPECT_EQ(state().curx, 1) << "backspace stops at the window's left edge";
    pf_con_putc(0x09);
    pf_con_putc(0x00);
    EXPECT_EQ(pf_grid_cell(11, 4).ch, 0x09);
    EXPECT_EQ(pf_grid_cell(12, 4).ch, 0x00);
    EXPECT_EQ(pf_grid_cell(10, 3).ch, ' ') << "nothing outside the window";
}

/* A full-width window scrolled many times keeps its lines in order, and the
   rows below it (the status line), save and restore see the same screen. */
TEST_F(Grid, FullWidthScrollingKeepsLinesInOrderAndRowsBelowAlone)
{
    pf_con_goto(1, 24);
    pf_con_puts("status row 24");
    pf_con_window(1, 1, PF_COLS, 23);
    for (int n = 1; n <= 60; n++) {
        char line[16];
        snprintf(line, sizeof line, "line %d\n\r", n);
        pf_con_puts(line);
    }
    // 60 lines and a blank row at the bottom: rows 1..22 hold lines 39..60.
    for (int row = 1; row <= 22; row++)
        EXPECT_EQ(text(row, 1, 7), "line " + std::to_string(38 + row)) << "row " << row;
    EXPECT_EQ(text(23), std::string(PF_COLS, ' '));
    EXPECT_EQ(text(24, 1, 13), "status row 24");
    static uint8_t screen[PF_COLS * PF_ROWS * 2];
    pf_con_save_rect(1, 1, PF_COLS, PF_ROWS, screen);
    EXPECT_EQ(std::memcmp(screen + 2 * PF_COLS * 23,
                          "s\x07t\x07"
                          "a\x07",
                          6),
              0);
    const pf_cell *cells = pf_grid_cells();
    for (int row = 1; row <= PF_ROWS; row++)
        EXPECT_EQ(
            std::memcmp(&cells[(row - 1) * PF_COLS], pf_grid_row(row), PF_COLS * sizeof(pf_cell)),
            0);
}

/* Past the right edge the cursor wraps; below the bottom the window scrolls,
   and writing the last cell of the window scrolls it at once. */
TEST_F(Grid, WrapAndScrollStayInsideTheWindow)
{
    pf_con_window(1, 1, PF_COLS, PF_ROWS);
    pf_con_goto(1, 2);
    pf_con_puts("outside");
    pf_con_window(5, 3, 8, 5);
    pf_con_set_attr(0x4E);
    pf_con_puts("abcdefghijkl");
    EXPECT_EQ(text(3, 5, 8), "efgh");
    EXPECT_EQ(text(4, 5, 8), "ijkl");
    EXPECT_EQ(text(5, 5, 8), "    ");
    EXPECT_EQ(pf_grid_cell(5, 5).attr, 0x4E) << "the new row is blank in the current attribute";
    pf_con_state s = state();
    EXPECT_EQ(s.curx, 1);
    EXPECT_EQ(s.cury, 3);
    EXPECT_EQ(text(2, 1, 7), "outside");
    EXPECT_EQ(text(3, 1, 4), "    ");
    EXPECT_EQ(pf_grid_cell(9, 3).ch, ' ');

    pf_con_puts("\n\n\n");
    EXPECT_EQ(text(3, 5, 8), "    ");
    EXPECT_EQ(state().cury, 3);

    pf_con_window(1, 1, PF_COLS, PF_ROWS);
    pf_con_goto(PF_COLS, PF_ROWS);
    pf_con_putc('Z');
    EXPECT_EQ(pf_grid_cell(PF_COLS, PF_ROWS - 1).ch, 'Z');
    EXPECT_EQ(text(1, 1, 7), "outside");
    s = state();
    EXPECT_EQ(s.curx, 1);
    EXPECT_EQ(s.cury, PF_ROWS);
}

/* Positions are relative to the window; one outside it is ignored. */
TEST_F(Grid, GotoWithinTheWindow)
{
    pf_con_window(10, 5, 20, 8);
    pf_con_goto(3, 2);
    pf_con_putc('*');
    EXPECT_EQ(pf_grid_cell(12, 6).ch, '*');
    pf_con_goto(11, 4);
    EXPECT_EQ(state().curx, 11);
    EXPECT_EQ(state().cury, 4);
    for (auto [col, row] : {std::pair{12, 1}, {1, 5}, {0, 1}, {1, 0}, {-3, 2}}) {
        pf_con_goto(col, row);
        EXPECT_EQ(state().curx, 11) << col << "," << row;
        EXPECT_EQ(state().cury, 4) << col << "," << row;
    }
    /* A bad window is refused and the old one stays. */
    pf_con_window(0, 1, 10, 10);
    pf_con_window(5, 5, 4, 10);
    pf_con_window(1, 1, 81, 25);
    pf_con_window(1, 1, 80, 26);
    pf_con_state s = state();
    EXPECT_EQ(s.left, 10);
    EXPECT_EQ(s.top, 5);
    EXPECT_EQ(s.right, 20);
    EXPECT_EQ(s.bottom, 8);
}

TEST_F(Grid, ClearFillsOnlyTheWindow)
{
    pf_con_puts("top line");
    pf_con_window(2, 10, 5, 11);
    pf_con_set_attr(0x30);
    pf_con_puts("xxxxxxx");
    pf_con_clear();
    EXPECT_EQ(text(10, 2, 5), "    ");
    EXPECT_EQ(pf_grid_cell(2, 11).attr, 0x30);
    EXPECT_EQ(pf_grid_cell(1, 10).attr, 0x07);
    EXPECT_EQ(text(1, 1, 8), "top line");
    EXPECT_EQ(state().curx, 1);
    EXPECT_EQ(state().cury, 1);
}

/* Save, restore and move keep character and attribute, two bytes a cell. */
TEST_F(Grid, RectanglesSaveRestoreAndMove)
{
    pf_con_set_attr(0x1E);
    pf_con_puts("ABCD");
    pf_con_goto(1, 2);
    pf_con_puts("EFGH");
    uint8_t buf[PF_COLS * PF_ROWS * 2];
    pf_con_save_rect(2, 1, 3, 2, buf);
    EXPECT_EQ(std::string((char *)buf, 8), "B\x1e"
                                           "C\x1e"
                                           "F\x1eG\x1e");

    pf_con_goto(10, 10);
    pf_con_restore_rect(20, 20, 21, 21, buf);
    EXPECT_EQ(text(20, 20, 21), "BC");
    EXPECT_EQ(text(21, 20, 21), "FG");
    EXPECT_EQ(pf_grid_cell(21, 21).attr, 0x1E);
    EXPECT_EQ(state().curx, 10) << "restore does not move the cursor";

    /* Overlapping move: the source is read whole before it is written. */
    pf_con_move_rect(1, 1, 4, 2, 2, 1);
    EXPECT_EQ(text(1, 1, 5), "AABCD");
    EXPECT_EQ(text(2, 1, 5), "EEFGH");
    pf_con_move_rect(2, 1, 5, 1, 1, 1);
    EXPECT_EQ(text(1, 1, 5), "ABCDD");

    /* Whole screen round trip, and a destination off the screen is refused. */
    pf_con_save_rect(1, 1, PF_COLS, PF_ROWS, buf);
    pf_con_clear();
    pf_con_restore_rect(1, 1, PF_COLS, PF_ROWS, buf);
    EXPECT_EQ(text(1, 1, 5), "ABCDD");
    pf_con_move_rect(1, 1, 4, 1, 78, 1);
    EXPECT_EQ(text(1, 77, 80), "    ");
}

/* The view learns exactly which rows changed. */
TEST_F(Grid, DirtyRowsAreMarked)
{
    EXPECT_EQ(pf_grid_take_dirty(), 0u);
    pf_con_goto(1, 3);
    pf_con_putc('x');
    EXPECT_EQ(pf_grid_take_dirty(), 1u << 2);
    pf_con_goto(1, 4);
    pf_con_puts("\r\n\a");
    EXPECT_EQ(pf_grid_take_dirty(), 0u) << "moving the cursor changes no cell";

    pf_con_window(1, 20, 80, 22);
    pf_con_puts("\n\n\n");
    EXPECT_EQ(pf_grid_take_dirty(), 7u << 19) << "a scroll changes every window row";

    uint8_t buf[4 * 2];
    pf_con_save_rect(1, 1, 2, 2, buf);
    EXPECT_EQ(pf_grid_take_dirty(), 0u);
    pf_con_restore_rect(1, 7, 2, 8, buf);
    EXPECT_EQ(pf_grid_take_dirty(), 3u << 6);

    pf_grid_touch_all();
    EXPECT_EQ(pf_grid_take_dirty(), (1u << PF_ROWS) - 1);
}

/* The whole console as a test can compare it: cells, cursor, window,
   attribute, change marks and bells (the marks and bells are taken). */
struct GridPicture {
    std::string cells;
    int col, row;
    pf_con_state con;
    uint32_t dirty;
    int bells;
};

static GridPicture picture()
{
    GridPicture p;
    const pf_cell *c = pf_grid_cells();
    p.cells.assign((const char *)c, PF_COLS * PF_ROWS * sizeof(pf_cell));
    pf_grid_cursor(&p.col, &p.row);
    pf_con_query(&p.con);
    p.dirty = pf_grid_take_dirty();
    p.bells = pf_grid_take_bells();
    return p;
}

/* A block write is byte for byte pf_con_putc in a loop: plain runs that
   stop short of, reach or cross the right edge, control bytes among them,
   NUL and tab written, backspace at the left edge, scrolling at the bottom,
   one-column windows and empty blocks. */
TEST_F(Grid, BlockWriteIsPutcInALoop)
{
    std::string long_text;
    for (int i = 0; i < 500; i++)
        long_text += (char)('!' + i % 90);
    struct Case {
        int left, top, right, bottom;  // window; left 0: a caller's screen of right x bottom
        int col, row;                  // cursor in it
        std::string bytes;
    };
    std::vector<Case> cases = {
        {1, 1, PF_COLS, PF_ROWS, 1, 1, "hello"},
        {1, 1, PF_COLS, PF_ROWS, 76, 3, "12345"},  // ends on the last cell: wraps
        {1, 1, PF_COLS, PF_ROWS, 76, 3, "1234"},   // stops one short
        {1, 1, PF_COLS, PF_ROWS, 70, 4, "across the right edge"},
        {1, 1, PF_COLS, PF_ROWS, 1, PF_ROWS, long_text},  // several scrolls
        {1, 1, PF_COLS, PF_ROWS, 80, PF_ROWS, "Z"},       // last cell scrolls at once
        {1, 1, PF_COLS, PF_ROWS, 3, 2, std::string("a\0b\tc", 5)},
        {1, 1, PF_COLS, PF_ROWS, 1, 1, "ab\bc\rX\nY\a\a\r\b\bend"},
        {1, 1, PF_COLS, PF_ROWS, 78, 24, "xy\n\rwrapped and\n\n\nscrolled\a"},
        {11, 3, 30, 10, 1, 1, long_text.substr(0, 77) + "\r\n" + long_text.substr(0, 45)},
        {11, 3, 30, 10, 19, 8, "ab\bcd\n\n\n"},
        {5, 5, 5, 7, 1, 1, "abcd\bef\r\ng"},  // one column
        {40, 20, 44, 20, 2, 1, "one row window scrolls"},
        {1, 1, PF_COLS, PF_ROWS, 10, 10, ""},
        // the caller's screen: the last column waits for the next character
        {0, 0, 100, 30, 90, 29, long_text},
        {0, 0, 80, 24, 76, 3, "12345"},
        {0, 0, 80, 24, 76, 24, "12345\r\n6"},
        {0, 0, 80, 24, 80, 24, "Z\a\bY\nX"},
        {0, 0, 40, 10, 1, 1, long_text.substr(0, 39) + "\n\r" + long_text.substr(0, 81)},
        // high CP437 bytes and low bytes that act or not, at each place of a word
        {1, 1, PF_COLS, PF_ROWS, 3, 7,
         std::string(45, '\xdb') + "\x0e\x0d" + std::string(60, '\xb0') + "\x0a"},
        {1, 1, PF_COLS, PF_ROWS, 5, 5,
         "\xc4\xc4\xc4\r\xb3\x01\xff\x0e\x80\xc4\n\x7f "
         "\x0d\x0c\xfe\xdb\x0b\x0a\x08\xb0\xb1\xb2\xdb\x07"},
        // a bulk door's lines at the bottom row: 78 characters, LF, CR
        {1, 1, PF_COLS, 23, 1, 23,
         long_text.substr(0, 78) + "\n\r" + long_text.substr(7, 78) + "\n\r"},
    };
    // A line end at each place of a sixteen-byte step, and runs that reach
    // the right edge from each column near it, with bytes after them.
    for (int at = 0; at < 20; at++) {
        cases.push_back({1, 1, PF_COLS, PF_ROWS, 1, 12,
                         long_text.substr(0, 16 + at) + "\r\n" + long_text.substr(0, 40)});
        cases.push_back({1, 1, PF_COLS, PF_ROWS, 60 + at, 12, long_text.substr(0, 40)});
    }
    for (const Case &c : cases) {
        GridPicture want, got;
        for (int tx_block = 0; tx_block < 2; tx_block++) {
            pf_grid_reset();
            for (int row = 1; row <= PF_ROWS; row++) {  // something to scroll
                pf_con_goto(1, row);
                for (int col = 1; col < PF_COLS; col++)
                    pf_con_putc((uint8_t)('a' + (row + col) % 26));
            }
            if (c.left) {
                pf_con_window(c.left, c.top, c.right, c.bottom);
            } else {
                pf_con_window(1, 1, PF_COLS, 23);
                pf_con_caller_screen(c.right, c.bottom);
                pf_con_caller_window(23);
            }
            pf_con_goto(c.col, c.row);
            pf_con_set_attr(0x1E);
            picture();
            const uint8_t *bytes = (const uint8_t *)c.bytes.data();
            if (tx_block) {
                pf_con_write(bytes, (int)c.bytes.size());
                got = picture();
            } else {
                for (size_t i = 0; i < c.bytes.size(); i++)
                    pf_con_putc(bytes[i]);
                want = picture();
            }
        }
        SCOPED_TRACE(testing::PrintToString(c.bytes) + " at " + std::to_string(c.col) + "," +
                     std::to_string(c.row));
        EXPECT_EQ(got.cells, want.cells);
        EXPECT_EQ(got.col, want.col);
        EXPECT_EQ(got.row, want.row);
        EXPECT_EQ(memcmp(&got.con, &want.con, sizeof got.con), 0);
        EXPECT_EQ(got.dirty, want.dirty);
        EXPECT_EQ(got.bells, want.bells);
    }
    /* A negative length writes nothing. */
    pf_grid_reset();
    pf_grid_take_dirty();
    pf_con_write((const uint8_t *)"x", -1);
    EXPECT_EQ(pf_grid_cell(1, 1).ch, ' ');
    EXPECT_EQ(pf_grid_take_dirty(), 0u);
}

/* The cursor as the view places it, in screen coordinates. */
TEST_F(Grid, CursorInScreenCoordinates)
{
    pf_con_window(10, 5, 20, 8);
    pf_con_goto(3, 2);
    int col, row;
    pf_grid_cursor(&col, &row);
    EXPECT_EQ(col, 12);
    EXPECT_EQ(row, 6);
}

/* ---- The caller's screen behind the caller window ---------------------- */

/* A caller window of 23 rows on a caller's screen of cols x rows. */
static void caller_screen(int cols, int rows, int bottom = 23)
{
    pf_con_window(1, 1, PF_COLS, bottom);
    pf_con_caller_screen(cols, rows);
    pf_con_caller_window(bottom);
}

/* Draw a frame around the whole caller's screen, as a door that follows
   the caller's size does: corners and edges, each cell placed. */
static void frame(int cols, int rows)
{
    for (int y = 1; y <= rows; y++)
        for (int x = 1; x <= cols; x++) {
            int edge_x = x == 1 || x == cols, edge_y = y == 1 || y == rows;
            if (!edge_x && !edge_y)
                continue;
            pf_con_goto(x, y);
            pf_con_putc(edge_x && edge_y ? '+' : edge_x ? '|' : '-');
        }
}

/* A 100x30 caller: the window shows the 80x23 part around the cursor,
   keeps it while the cursor stays inside, and never draws the status
   rows. */
TEST_F(Grid, WiderAndTallerCallerIsShownAroundTheCursor)
{
    pf_con_goto(1, 24);
    pf_con_puts("status row 24");
    caller_screen(100, 30);
    frame(100, 30);
    // The last cell written (100, 30): the bottom right part is shown.
    EXPECT_EQ(text(23), std::string(79, '-') + "+");
    EXPECT_EQ(text(1), std::string(79, ' ') + "|") << "caller row 8 from column 21";
    EXPECT_EQ(text(24, 1, 13), "status row 24");
    int col, row;
    pf_grid_cursor(&col, &row);
    EXPECT_EQ(col, 80);
    EXPECT_EQ(row, 23);
    pf_con_state s = state();
    EXPECT_EQ(s.right, 100);
    EXPECT_EQ(s.bottom, 30);
    EXPECT_EQ(s.curx, 100);
    EXPECT_EQ(s.cury, 30);
    EXPECT_EQ(s.caller, 23);

    // Home: the top left part.
    pf_con_goto(1, 1);
    EXPECT_EQ(text(1), "+" + std::string(79, '-'));
    EXPECT_EQ(text(23), "|" + std::string(79, ' '));
    // Moving inside the part shown keeps it; one step past moves it one.
    pf_con_goto(80, 23);
    EXPECT_EQ(text(1), "+" + std::string(79, '-'));
    pf_con_goto(81, 24);
    EXPECT_EQ(text(1), std::string(79, ' ') + " ") << "caller row 2 from column 2";
    EXPECT_EQ(text(23, 1, 1), " ");
    pf_grid_cursor(&col, &row);
    EXPECT_EQ(col, 80);
    EXPECT_EQ(row, 23);
    pf_con_goto(100, 1);
    EXPECT_EQ(text(1), std::string(79, '-') + "+");
    EXPECT_EQ(text(24, 1, 13), "status row 24");
}

/* The caller's screen wraps as today's terminals do: a character in the
   last column leaves the cursor there, the next one wraps first, so a full
   line and its CR LF make one line; the bottom row scrolls only then. */
TEST_F(Grid, CallerScreenWrapsWhenTheNextCharacterComes)
{
    caller_screen(80, 24);
    std::string full(80, 'x');
    pf_con_puts((full + "\r\n" + "next").c_str());
    EXPECT_EQ(text(1), full);
    EXPECT_EQ(text(2, 1, 5), "next ");
    pf_con_goto(80, 24);
    pf_con_putc('Z');
    EXPECT_EQ(state().curx, 80);
    EXPECT_EQ(state().cury, 24);
    // The window shows caller rows 2 to 24: row 2 still holds "next".
    EXPECT_EQ(text(1, 1, 5), "next ") << "the last cell does not scroll";
    EXPECT_EQ(text(23, 80, 80), "Z") << "caller row 24 in the window's last row";
    pf_con_putc('\a');
    pf_con_putc('W');
    EXPECT_EQ(text(22, 80, 80), "Z") << "the next character scrolled";
    EXPECT_EQ(text(23, 1, 2), "W ");
    // CR and BS take the waiting wrap away (BS then steps back from the
    // last column, as xterm does).
    pf_con_goto(79, 3);
    pf_con_puts("ab\rc");
    EXPECT_EQ(text(2, 1, 1), "c") << "caller row 3, in the window's row 2";
    pf_con_goto(79, 3);
    pf_con_puts("ab\bc");
    EXPECT_EQ(text(2, 79, 80), "cb");
}

/* A new size keeps what the caller's screen holds: rows the cursor would
   fall off leave at the top, new rows and columns come blank. */
TEST_F(Grid, CallerScreenChangesSize)
{
    caller_screen(100, 30);
    for (int y = 1; y <= 30; y++) {
        pf_con_goto(1, y);
        pf_con_puts(("row " + std::to_string(y)).c_str());
        pf_con_goto(91, y);
        pf_con_puts("right side");
    }
    pf_con_goto(5, 28);
    pf_con_caller_screen(80, 20);
    pf_con_state s = state();
    EXPECT_EQ(s.right, 80);
    EXPECT_EQ(s.bottom, 20);
    EXPECT_EQ(s.cury, 20) << "the cursor's row is the last";
    EXPECT_EQ(text(1, 1, 7), "row 9  ");
    EXPECT_EQ(text(20, 1, 7), "row 28 ");
    EXPECT_EQ(text(21), std::string(80, ' ')) << "below the caller's screen";
    pf_con_caller_screen(120, 22);
    pf_con_goto(120, 22);
    EXPECT_EQ(text(20), std::string(80, ' ')) << "new rows and columns are blank";
    pf_con_goto(1, 1);
    EXPECT_EQ(text(1, 1, 7), "row 9  ");
    pf_con_goto(81, 1);
    EXPECT_EQ(text(1, 1, 2), "ow") << "the part shown moved one column";
    EXPECT_EQ(text(1, 80, 80), " ") << "a column the smaller screen did not keep";

    // A size beyond 255 is cut to it; 0 by 0 gives the window back.
    pf_con_caller_screen(1000, 300);
    EXPECT_EQ(state().right, 255);
    EXPECT_EQ(state().bottom, 255);
    pf_con_goto(1, 1);
    EXPECT_EQ(text(1, 1, 7), "row 9  ") << "the window looks from column 1 again";
    pf_con_goto(3, 2);
    pf_con_caller_screen(0, 0);
    s = state();
    EXPECT_EQ(s.caller, 0);
    EXPECT_EQ(s.right, 80);
    EXPECT_EQ(s.bottom, 23);
    EXPECT_EQ(s.curx, 3);
    EXPECT_EQ(s.cury, 2);
    EXPECT_EQ(text(1, 1, 7), "row 9  ");
}

/* The caller's screen starts with what the caller window held; the status
   line's own window writes the screen, and going back to the caller window
   finds the caller's cursor where it was. */
TEST_F(Grid, CallerScreenStartsFromTheWindowAndSharesTheScreen)
{
    pf_con_window(1, 1, PF_COLS, 23);
    pf_con_puts("before\r\nsecond");
    pf_con_caller_screen(80, 24);
    pf_con_caller_window(23);
    EXPECT_EQ(state().curx, 7);
    EXPECT_EQ(state().cury, 2);
    pf_con_puts(" line");
    pf_con_window(1, 1, PF_COLS, PF_ROWS);
    pf_con_goto(1, 25);
    pf_con_puts("status");
    pf_con_caller_window(25);
    EXPECT_EQ(state().curx, 12);
    EXPECT_EQ(text(1, 1, 7), "before ");
    EXPECT_EQ(text(2, 1, 12), "second line ");
    EXPECT_EQ(text(25, 1, 7), "       ") << "rows 24 and 25 are the caller's now";
    pf_con_caller_window(23);
    pf_con_window(1, 1, PF_COLS, PF_ROWS);
    pf_con_goto(1, 25);
    pf_con_puts("status");
    pf_con_caller_window(23);
    EXPECT_EQ(text(25, 1, 7), "status ");

    /* The view is told of rows that changed: the caller's row, not the
       status rows. */
    pf_grid_take_dirty();
    pf_con_goto(1, 5);
    pf_con_putc('q');
    EXPECT_EQ(pf_grid_take_dirty(), 1u << 4);
    pf_con_clear_eol();
    EXPECT_EQ(text(5, 1, 2), "q ");
    pf_con_goto(1, 5);
    pf_con_clear_eol();
    EXPECT_EQ(text(5, 1, 1), " ");
    EXPECT_EQ(state().curx, 1) << "the cursor stays";
}

/* Reset brings back the whole-screen window, 07h and the home cursor. */
TEST_F(Grid, ResetRestoresPowerOnState)
{
    pf_con_window(3, 3, 9, 9);
    pf_con_set_attr(0x5A);
    pf_con_puts("junk\a");
    pf_grid_reset();
    pf_con_state s = state();
    EXPECT_EQ(s.left, 1);
    EXPECT_EQ(s.bottom, PF_ROWS);
    EXPECT_EQ(s.attr, 0x07);
    EXPECT_EQ(pf_grid_cell(3, 3).ch, ' ');
    EXPECT_EQ(pf_grid_cell(3, 3).attr, 0x07);
    EXPECT_EQ(pf_grid_take_bells(), 0);
    EXPECT_EQ(pf_grid_take_dirty(), (1u << PF_ROWS) - 1);
}

}  // namespace
