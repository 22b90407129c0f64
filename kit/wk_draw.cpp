/*
 * wk_draw.cpp - boxes and centred lines on the caller's screen.
 *
 * Both are built on the terminal operations of wk_sequence.cpp and on the
 * caller's size as the kit knows it (wk_screen.cpp), and go out inside one
 * hold of the caller's output, so a box leaves as one write.  A box is
 * drawn with the six wk_box_chars; for ANSI and AVATAR callers it is placed
 * with the cursor, for a caller without either it is drawn at the cursor's
 * line, one line of text for each of its rows.  A centred line is the
 * door's text exactly as given (the colour character means nothing in it).
 */
#include "wk_kit.h"

#include <string.h>

enum { BOX_TOP_LEFT, BOX_LINE, BOX_TOP_RIGHT, BOX_SIDE, BOX_BOTTOM_LEFT, BOX_BOTTOM_RIGHT };

/* One box character to both screens. */
static void box_char(int which)
{
    const char ch = (char)wk_control.wk_box_chars[which];
    wk_disp(&ch, 1, 1);
}

/* A row of the box from its left edge: corner or side, the inside, and
   corner or side; inside the box's middle rows only what fill asks for. */
static void box_row(int left, int middle, int right, int inside, int fill, int placed, int16_t row,
                    int16_t col)
{
    box_char(left);
    if (middle >= 0)
        wk_repeat(wk_control.wk_box_chars[middle], (uint16_t)inside);
    else if (fill || !placed)
        wk_repeat(' ', (uint16_t)inside);
    else
        wk_set_cursor(row, (int16_t)(col + inside + 1));
    box_char(right);
}

extern "C" {

/* Draw a box of wk_box_chars, its top left corner at row, col (from 1),
   height rows by width columns with its frame; fill blanks the inside. */
int16_t wk_draw_box(int16_t row, int16_t col, int16_t height, int16_t width, uint8_t fill)
{
    WK_SYS_S &c = wk_control;
    if (!wk_kit.inited)
        wk_init();
    int cols, rows;
    scr_size(&cols, &rows);
    if (row < 1 || col < 1 || height < 2 || width < 2 || row + height - 1 > rows ||
        col + width - 1 > cols)
        return 0;
    int placed = c.user_ansi || c.user_avatar;
    int inside = width - 2;
    wk_hold_output(1);
    for (int i = 0; i < height; i++) {
        int16_t at = (int16_t)(row + i);
        if (placed) {
            wk_set_cursor(at, col);
        } else {
            wk_disp_str("\r");
            wk_repeat(' ', (uint16_t)(col - 1));
        }
        if (i == 0)
            box_row(BOX_TOP_LEFT, BOX_LINE, BOX_TOP_RIGHT, inside, fill, placed, at, col);
        else if (i == height - 1)
            box_row(BOX_BOTTOM_LEFT, BOX_LINE, BOX_BOTTOM_RIGHT, inside, fill, placed, at, col);
        else
            box_row(BOX_SIDE, -1, BOX_SIDE, inside, fill, placed, at, col);
        if (!placed)
            wk_disp_str("\n\r");
    }
    if (placed)
        wk_set_cursor((int16_t)(row + 1), (int16_t)(col + 1));
    wk_hold_output(0);
    return 1;
}

/* Show text centred on the caller's line, from the cursor's line: exactly
   as given, the cursor left after it. */
void wk_centre_str(const char *text)
{
    WK_SYS_S &c = wk_control;
    if (!wk_kit.inited)
        wk_init();
    int cols, rows;
    scr_size(&cols, &rows);
    size_t len = strlen(text);
    int col = len < (size_t)cols ? (int)((size_t)cols - len) / 2 + 1 : 1;
    wk_hold_output(1);
    if (c.user_avatar) {
        pf_con_state s;
        pf_con_query(&s);
        wk_set_cursor(s.cury, (int16_t)col);
    } else {
        wk_disp_str("\r");
        if (c.user_ansi && col > 1) {
            char seq[12];
            int n = 0;
            seq[n++] = 0x1B;
            seq[n++] = '[';
            if (col - 1 >= 100)
                seq[n++] = (char)('0' + (col - 1) / 100);
            if (col - 1 >= 10)
                seq[n++] = (char)('0' + (col - 1) / 10 % 10);
            seq[n++] = (char)('0' + (col - 1) % 10);
            seq[n++] = 'C';
            wk_disp(seq, (int16_t)n, 0);
            pf_con_state s;
            pf_con_query(&s);
            pf_con_goto(col, s.cury);
        } else if (col > 1) {
            wk_repeat(' ', (uint16_t)(col - 1));
        }
    }
    wk_disp_str(text);
    wk_hold_output(0);
}
}
