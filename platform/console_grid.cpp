/*
 * console_grid.cpp - the local console as an 80x25 grid of cells.
 *
 * This is the PC text screen the kit was written for: a window confines
 * output, the cursor advances and wraps within it, and writing below its
 * bottom row scrolls it.  Everything works on screen coordinates inside;
 * positions given to or taken from the kit through pf_con_goto and
 * pf_con_query are relative to the window.  Screen rows map to storage rows
 * through row_of, so scrolling a full-width window turns the map instead of
 * moving cells.  No operating-system call is made here: the terminal view
 * (term_view.cpp) paints what changed.
 */
#include "console_grid.h"
#include "wk_platform.h"

#include <string.h>

static pf_cell cells[PF_ROWS][PF_COLS];
static uint8_t row_of[PF_ROWS];   /* screen row - 1 -> storage row */
static int win_left = 1, win_top = 1, win_right = PF_COLS, win_bottom = PF_ROWS;
static int cur_x = 1, cur_y = 1;
static uint8_t cur_attr = 0x07;
static uint32_t dirty;
static int bells;
static int grid_ready;

/* The cells of screen row row (1-based). */
static pf_cell *row_cells(int row)
{
    return cells[row_of[row - 1]];
}

static void fill_row(int row, int left, int right, uint8_t attr)
{
    pf_cell *r = row_cells(row);
    for (int x = left; x <= right; x++) {
        r[x - 1].ch = ' ';
        r[x - 1].attr = attr;
    }
    dirty |= 1u << (row - 1);
}

static void ensure_ready(void)
{
    if (grid_ready)
        return;
    grid_ready = 1;
    for (int y = 1; y <= PF_ROWS; y++) {
        row_of[y - 1] = (uint8_t)(y - 1);
        fill_row(y, 1, PF_COLS, 0x07);
    }
}

static int rect_ok(int left, int top, int right, int bottom)
{
    return left >= 1 && top >= 1 && right <= PF_COLS && bottom <= PF_ROWS && left <= right &&
           top <= bottom;
}

/* Non-zero for the bytes that act instead of being written. */
static int acts(uint8_t ch)
{
    return ch == 0x07 || ch == 0x08 || ch == 0x0A || ch == 0x0D;
}

/* Scroll the window up one row; the new bottom row is blank. */
static void scroll_window(void)
{
    int width = win_right - win_left + 1;
    if (width == PF_COLS) {   /* whole rows: the top one becomes the new bottom */
        uint8_t top = row_of[win_top - 1];
        memmove(&row_of[win_top - 1], &row_of[win_top], (size_t)(win_bottom - win_top));
        row_of[win_bottom - 1] = top;
        dirty |= ((1u << (win_bottom - win_top)) - 1) << (win_top - 1);
    } else {
        for (int y = win_top; y < win_bottom; y++) {
            memcpy(&row_cells(y)[win_left - 1], &row_cells(y + 1)[win_left - 1],
                   width * sizeof(pf_cell));
            dirty |= 1u << (y - 1);
        }
    }
    fill_row(win_bottom, win_left, win_right, cur_attr);
}

void pf_grid_reset(void)
{
    grid_ready = 0;
    ensure_ready();
    win_left = 1, win_top = 1, win_right = PF_COLS, win_bottom = PF_ROWS;
    cur_x = cur_y = 1;
    cur_attr = 0x07;
    bells = 0;
    dirty = (1u << PF_ROWS) - 1;
}

const pf_cell *pf_grid_cells(void)
{
    static pf_cell snapshot[PF_ROWS][PF_COLS];
    ensure_ready();
    for (int y = 1; y <= PF_ROWS; y++)
        memcpy(snapshot[y - 1], row_cells(y), sizeof snapshot[0]);
    return &snapshot[0][0];
}

const pf_cell *pf_grid_row(int row)
{
    ensure_ready();
    return row_cells(row);
}

pf_cell pf_grid_cell(int col, int row)
{
    ensure_ready();
    pf_cell none = {0, 0};
    if (col < 1 || col > PF_COLS || row < 1 || row > PF_ROWS)
        return none;
    return row_cells(row)[col - 1];
}

uint32_t pf_grid_take_dirty(void)
{
    uint32_t d = dirty;
    dirty = 0;
    return d;
}

int pf_grid_take_bells(void)
{
    int b = bells;
    bells = 0;
    return b;
}

void pf_grid_cursor(int *col, int *row)
{
    *col = cur_x;
    *row = cur_y;
}

void pf_grid_touch_all(void)
{
    dirty = (1u << PF_ROWS) - 1;
}

void pf_con_set_attr(uint8_t attr)
{
    cur_attr = attr;
}

void pf_con_window(int left, int top, int right, int bottom)
{
    ensure_ready();
    if (!rect_ok(left, top, right, bottom))
        return;
    win_left = left, win_top = top, win_right = right, win_bottom = bottom;
    cur_x = left;
    cur_y = top;
}

void pf_con_clear(void)
{
    ensure_ready();
    for (int y = win_top; y <= win_bottom; y++)
        fill_row(y, win_left, win_right, cur_attr);
    cur_x = win_left;
    cur_y = win_top;
}

void pf_con_goto(int col, int row)
{
    int x = win_left + col - 1, y = win_top + row - 1;
    if (col < 1 || row < 1 || x > win_right || y > win_bottom)
        return;
    cur_x = x;
    cur_y = y;
}

void pf_con_putc(uint8_t ch)
{
    ensure_ready();
    switch (ch) {
    case 0x07:
        bells++;
        break;
    case 0x08:
        if (cur_x > win_left)
            cur_x--;
        break;
    case 0x0A:
        cur_y++;
        break;
    case 0x0D:
        cur_x = win_left;
        break;
    default:
        row_cells(cur_y)[cur_x - 1].ch = ch;
        row_cells(cur_y)[cur_x - 1].attr = cur_attr;
        dirty |= 1u << (cur_y - 1);
        cur_x++;
        break;
    }
    if (cur_x > win_right) {
        cur_x = win_left;
        cur_y++;
    }
    if (cur_y > win_bottom) {
        scroll_window();
        cur_y = win_bottom;
    }
}

/* Write bytes at the cursor as pf_con_putc of each; a run of plain bytes
   that ends left of the window's right edge is stored in one go. */
void pf_con_write(const uint8_t *bytes, int len)
{
    ensure_ready();
    int i = 0;
    while (i < len) {
        int room = win_right - cur_x;   /* cells before the one that wraps */
        if (len - i < room)
            room = len - i;
        pf_cell *cell = &row_cells(cur_y)[cur_x - 1];
        int n = 0;
        for (; n < room && !acts(bytes[i + n]); n++) {
            cell[n].ch = bytes[i + n];
            cell[n].attr = cur_attr;
        }
        if (n == 0) {
            pf_con_putc(bytes[i++]);
            continue;
        }
        dirty |= 1u << (cur_y - 1);
        cur_x += n;
        i += n;
    }
}

void pf_con_puts(const char *text)
{
    while (*text)
        pf_con_putc((uint8_t)*text++);
}

void pf_con_save_rect(int left, int top, int right, int bottom, uint8_t *buf)
{
    ensure_ready();
    if (!rect_ok(left, top, right, bottom))
        return;
    for (int y = top; y <= bottom; y++)
        for (int x = left; x <= right; x++) {
            *buf++ = row_cells(y)[x - 1].ch;
            *buf++ = row_cells(y)[x - 1].attr;
        }
}

void pf_con_restore_rect(int left, int top, int right, int bottom, const uint8_t *buf)
{
    ensure_ready();
    if (!rect_ok(left, top, right, bottom))
        return;
    for (int y = top; y <= bottom; y++) {
        for (int x = left; x <= right; x++) {
            row_cells(y)[x - 1].ch = *buf++;
            row_cells(y)[x - 1].attr = *buf++;
        }
        dirty |= 1u << (y - 1);
    }
}

void pf_con_move_rect(int left, int top, int right, int bottom, int dleft, int dtop)
{
    int dright = dleft + right - left, dbottom = dtop + bottom - top;
    if (!rect_ok(left, top, right, bottom) || !rect_ok(dleft, dtop, dright, dbottom))
        return;
    static uint8_t tmp[PF_COLS * PF_ROWS * 2];
    pf_con_save_rect(left, top, right, bottom, tmp);
    pf_con_restore_rect(dleft, dtop, dright, dbottom, tmp);
}

void pf_con_query(pf_con_state *state)
{
    state->left = (uint8_t)win_left;
    state->top = (uint8_t)win_top;
    state->right = (uint8_t)win_right;
    state->bottom = (uint8_t)win_bottom;
    state->attr = cur_attr;
    state->curx = (uint8_t)(cur_x - win_left + 1);
    state->cury = (uint8_t)(cur_y - win_top + 1);
}
