/*
 * console_grid.cpp - the local console as an 80x25 grid of cells.
 *
 * This is the PC text screen the kit was written for: a window confines
 * output, the cursor advances and wraps within it, and writing below its
 * bottom row scrolls it.  Everything works on screen coordinates inside;
 * positions given to or taken from the kit through pf_con_goto and
 * pf_con_query are relative to the window.  Screen rows map to storage rows
 * through row_of, so scrolling a full-width window turns the map instead of
 * moving cells, and runs of plain bytes and blank rows are stored many
 * cells at a time.  No operating-system call is made here: the terminal view
 * (term_view.cpp) paints what changed.
 */
#include "console_grid.h"
#include "wk_platform.h"

#include <string.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

static_assert(sizeof(pf_cell) == 2, "a cell is a character byte and an attribute byte");

/* Four cells of one attribute as they lie in memory, the characters taken
   from the four bytes of w (first byte first). */
static inline uint64_t four_cells(uint32_t w, uint8_t attr)
{
    uint64_t x = w;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
    return x | (uint64_t)attr * 0x0100010001000100ull;
#else
    x = ((x & 0xFF000000u) << 24) | ((x & 0xFF0000u) << 16) | ((x & 0xFF00u) << 8) | (x & 0xFFu);
    return (x << 8) | (uint64_t)attr * 0x0001000100010001ull;
#endif
}

/* Blank the cells left to right of screen row row in attr. */
static void fill_row(int row, int left, int right, uint8_t attr)
{
    pf_cell *r = row_cells(row) + left - 1;
    int width = right - left + 1, x = 0;
#ifdef __SSE2__
    const __m128i eight = _mm_set1_epi16((short)(0x20 | attr << 8));
    for (; x + 8 <= width; x += 8)
        _mm_storeu_si128((__m128i *)&r[x], eight);
#endif
    uint64_t blanks = four_cells(0x20202020u, attr);
    for (; x + 4 <= width; x += 4)
        memcpy(&r[x], &blanks, sizeof blanks);
    for (; x < width; x++) {
        r[x].ch = ' ';
        r[x].attr = attr;
    }
    dirty |= 1u << (row - 1);
}

/* Set the grid to its power-on picture on first use. */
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

/* A rectangle (screen coordinates) lies on the screen, corners in order. */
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

/* Back to the power-on screen: blank in 07h, whole-screen window, all rows to paint. */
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

/* A copy of every cell in screen order. */
const pf_cell *pf_grid_cells(void)
{
    static pf_cell snapshot[PF_ROWS][PF_COLS];
    ensure_ready();
    for (int y = 1; y <= PF_ROWS; y++)
        memcpy(snapshot[y - 1], row_cells(y), sizeof snapshot[0]);
    return &snapshot[0][0];
}

/* The stored cells of one screen row. */
const pf_cell *pf_grid_row(int row)
{
    ensure_ready();
    return row_cells(row);
}

/* One cell by screen position; an empty cell off the screen. */
pf_cell pf_grid_cell(int col, int row)
{
    ensure_ready();
    pf_cell none = {0, 0};
    if (col < 1 || col > PF_COLS || row < 1 || row > PF_ROWS)
        return none;
    return row_cells(row)[col - 1];
}

/* The rows changed since the view last asked, marks cleared. */
uint32_t pf_grid_take_dirty(void)
{
    uint32_t d = dirty;
    dirty = 0;
    return d;
}

/* Bells rung since the view last asked, count cleared. */
int pf_grid_take_bells(void)
{
    int b = bells;
    bells = 0;
    return b;
}

/* The cursor in screen coordinates. */
void pf_grid_cursor(int *col, int *row)
{
    *col = cur_x;
    *row = cur_y;
}

/* Mark every row to be painted again. */
void pf_grid_touch_all(void)
{
    dirty = (1u << PF_ROWS) - 1;
}

/* The attribute of later writing and clearing. */
void pf_con_set_attr(uint8_t attr)
{
    cur_attr = attr;
}

/* Confine output to a window on the screen; cursor to its top left. */
void pf_con_window(int left, int top, int right, int bottom)
{
    ensure_ready();
    if (!rect_ok(left, top, right, bottom))
        return;
    win_left = left, win_top = top, win_right = right, win_bottom = bottom;
    cur_x = left;
    cur_y = top;
}

/* Blank the window in the current attribute; cursor home. */
void pf_con_clear(void)
{
    ensure_ready();
    for (int y = win_top; y <= win_bottom; y++)
        fill_row(y, win_left, win_right, cur_attr);
    cur_x = win_left;
    cur_y = win_top;
}

/* Move the cursor within the window; a place outside it is ignored. */
void pf_con_goto(int col, int row)
{
    int x = win_left + col - 1, y = win_top + row - 1;
    if (col < 1 || row < 1 || x > win_right || y > win_bottom)
        return;
    cur_x = x;
    cur_y = y;
}

/* Write one byte at the cursor, wrapping and scrolling; bell, BS, LF and CR act. */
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

/* Non-zero when a byte of w is below 0Eh, so that it may act (bell,
   backspace, LF and CR all are); exact for the word as a whole. */
static inline int may_act(uint64_t w)
{
    return ((w - 0x0E0E0E0E0E0E0E0Eull) & ~w & 0x8080808080808080ull) != 0;
}

/* Write bytes at the cursor as pf_con_putc of each; a run of plain bytes
   that ends left of the window's right edge is stored in one go, sixteen
   or eight cells at a time. */
void pf_con_write(const uint8_t *bytes, int len)
{
    ensure_ready();
    const uint8_t attr = cur_attr;   /* the cell stores below cannot change it */
    int i = 0;
    while (i < len) {
        int room = win_right - cur_x;   /* cells before the one that wraps */
        if (len - i < room)
            room = len - i;
        pf_cell *cell = &row_cells(cur_y)[cur_x - 1];
        const uint8_t *from = bytes + i;
        int n = 0;
#ifdef __SSE2__
        const __m128i attrs = _mm_set1_epi8((char)attr), low = _mm_set1_epi8(0x0D);
        for (; n + 16 <= room; n += 16) {
            __m128i v = _mm_loadu_si128((const __m128i *)(from + n));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, low), v)))
                break;   /* a byte below 0Eh among them */
            _mm_storeu_si128((__m128i *)&cell[n], _mm_unpacklo_epi8(v, attrs));
            _mm_storeu_si128((__m128i *)&cell[n + 8], _mm_unpackhi_epi8(v, attrs));
        }
#endif
        for (; n + 8 <= room; n += 8) {
            uint64_t w;
            memcpy(&w, from + n, sizeof w);
            if (may_act(w))
                break;
            uint32_t half[2];
            memcpy(half, &w, sizeof half);
            uint64_t four[2] = {four_cells(half[0], attr), four_cells(half[1], attr)};
            memcpy(&cell[n], four, sizeof four);
        }
        for (; n < room && !acts(from[n]); n++) {
            cell[n].ch = from[n];
            cell[n].attr = attr;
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

/* Write a terminated text, as pf_con_putc of each byte. */
void pf_con_puts(const char *text)
{
    pf_con_write((const uint8_t *)text, (int)strlen(text));
}

/* Copy a rectangle's cells, character then attribute, into buf. */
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

/* Write a rectangle's cells back from buf; the cursor stays. */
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

/* Copy a rectangle so that its top left lands at (dleft, dtop). */
void pf_con_move_rect(int left, int top, int right, int bottom, int dleft, int dtop)
{
    int dright = dleft + right - left, dbottom = dtop + bottom - top;
    if (!rect_ok(left, top, right, bottom) || !rect_ok(dleft, dtop, dright, dbottom))
        return;
    static uint8_t tmp[PF_COLS * PF_ROWS * 2];
    pf_con_save_rect(left, top, right, bottom, tmp);
    pf_con_restore_rect(dleft, dtop, dright, dbottom, tmp);
}

/* The window, attribute and cursor (relative to the window). */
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
