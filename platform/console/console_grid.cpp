/*
 * console_grid.cpp - the local console as an 80x25 grid of cells, and the
 * caller's screen behind its caller window.
 *
 * This is the PC text screen the kit was written for: a window confines
 * output, the cursor advances and wraps within it, and writing below its
 * bottom row scrolls it.  On a remote call the caller window (screen rows
 * 1 to 23, or 25 with the status line off) shows a second surface, the
 * caller's screen at the caller's own size (up to 255 by 255): output
 * there wraps and scrolls where the caller's terminal does (a character in
 * the last column wraps only when the next one comes, as today's terminals
 * do), and the window shows the 80 columns and rows around the caller's
 * cursor, copied into the screen's cells whenever a view looks.  Both
 * surfaces work on their own coordinates inside; positions given to or
 * taken from the kit through pf_con_goto and pf_con_query are relative to
 * the window.  Surface rows map to storage rows through row_of, so
 * scrolling a full-width window turns the map instead of moving cells, and
 * runs of plain bytes and blank rows are stored many cells at a time.  No
 * operating-system call is made here: the terminal view (term_view.cpp)
 * paints what changed.
 */
#include "pf_console.h"
#include "wk_platform.h"

#include <string.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#define PLANE_MAX 255 /* the largest caller's screen kept, each way */

static_assert(sizeof(pf_cell) == 2, "a cell is a character byte and an attribute byte");

/* One surface: cells, a window on them and a cursor. */
typedef struct grid_surface {
    pf_cell *cells; /* storage rows, stride cells apart */
    int stride;
    uint8_t *row_of; /* surface row - 1 -> storage row */
    int cols, rows;
    int left, top, right, bottom; /* the window, surface coordinates */
    int x, y;                     /* the cursor, surface coordinates */
    int late_wrap;                /* the last column wraps when the next character comes */
    int wrap_due;                 /* late_wrap: the last character filled the last column */
    uint64_t dirty[4];            /* rows changed, bit r-1 for row r */
} grid_surface;

/* Each surface's row map before its cells, from a page boundary: the
   screen's map and cells fill one page, and so do a caller of 80 by 24's. */
alignas(4096) static struct {
    uint8_t row_of[32];
    pf_cell cells[PF_ROWS * PF_COLS];
} screen_store;
alignas(4096) static struct {
    uint8_t row_of[256];
    pf_cell cells[PLANE_MAX * PLANE_MAX];
} plane_store;
/* Storage rows of the caller's screen that may hold cells: its rows are
   stored as many cells apart as it is wide (a narrow screen's rows lie on
   few pages), and laid out anew when it grows wider. */
static int plane_stored_rows;

static grid_surface screen = {screen_store.cells,
                              PF_COLS,
                              screen_store.row_of,
                              PF_COLS,
                              PF_ROWS,
                              1,
                              1,
                              PF_COLS,
                              PF_ROWS,
                              1,
                              1,
                              0,
                              0,
                              {0, 0, 0, 0}};
static grid_surface plane = {
    plane_store.cells, PLANE_MAX, plane_store.row_of, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, {0, 0, 0, 0}};
/* Where output goes now: the screen, or the caller's screen behind the
   caller window. */
static grid_surface *out = &screen;
/* The caller window's last screen row (0 before one is made), and the
   caller's screen's row and column shown in its top left corner, less one. */
static int view_bottom;
static int view_x, view_y;
static int view_stale; /* the window's cells must all be copied again */

static uint8_t cur_attr = 0x07;
static int bells;
static int grid_ready;

/* The cells of surface row row (1-based). */
static inline pf_cell *row_cells(const grid_surface *s, int row)
{
    return s->cells + s->row_of[row - 1] * s->stride;
}

/* Mark surface row row changed. */
static inline void mark_row(grid_surface *s, int row)
{
    s->dirty[(row - 1) >> 6] |= 1ull << ((row - 1) & 63);
}

/* Mark rows from..to changed, a word of marks at a time. */
static inline void mark_rows(grid_surface *s, int from, int to)
{
    if (to < 64) { /* the screen's rows and most callers' */
        s->dirty[0] |= ((1ull << to) - 1) & ~((1ull << (from - 1)) - 1);
        return;
    }
    for (int bit = from - 1; bit < to;) {
        int word = bit >> 6, first = bit & 63;
        int last = to - 1 < (word << 6) + 63 ? (to - 1) & 63 : 63;
        uint64_t span = last - first == 63 ? ~0ull : ((1ull << (last - first + 1)) - 1) << first;
        s->dirty[word] |= span;
        bit = (word << 6) + last + 1;
    }
}

/* Whether surface row row changed. */
static inline int row_marked(const grid_surface *s, int row)
{
    return (s->dirty[(row - 1) >> 6] >> ((row - 1) & 63)) & 1;
}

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

/* Blank n cells from r in attr. */
static void fill_cells(pf_cell *r, int width, uint8_t attr)
{
    int x = 0;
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
}

/* Blank the cells left to right of surface row row in attr. */
static void fill_row(grid_surface *s, int row, int left, int right, uint8_t attr)
{
    if (right >= left)
        fill_cells(row_cells(s, row) + left - 1, right - left + 1, attr);
    mark_row(s, row);
}

/* Set the grid to its power-on picture on first use. */
static void ensure_ready(void)
{
    if (grid_ready)
        return;
    grid_ready = 1;
    for (int y = 1; y <= PF_ROWS; y++) {
        screen_store.row_of[y - 1] = (uint8_t)(y - 1);
        fill_row(&screen, y, 1, PF_COLS, 0x07);
    }
    for (int y = 1; y <= PLANE_MAX; y++)
        plane_store.row_of[y - 1] = (uint8_t)(y - 1);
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

/* Turn the rows top..bottom of a surface's map up by n: the top n rows
   come to the bottom, blank in attr. */
static void rotate_rows(grid_surface *s, int top, int bottom, int n, int left, int right,
                        uint8_t attr)
{
    uint8_t moved[PLANE_MAX];
    int span = bottom - top + 1;
    memcpy(moved, &s->row_of[top - 1], (size_t)n);
    memmove(&s->row_of[top - 1], &s->row_of[top - 1 + n], (size_t)(span - n));
    memcpy(&s->row_of[bottom - n], moved, (size_t)n);
    mark_rows(s, top, bottom);
    for (int y = bottom - n + 1; y <= bottom; y++)
        fill_row(s, y, left, right, attr);
}

/* Scroll the window up one row; the new bottom row is blank. */
static void scroll_window(grid_surface *s)
{
    int width = s->right - s->left + 1;
    if (width == s->cols) { /* whole rows: the top one becomes the new bottom */
        uint8_t top = s->row_of[s->top - 1];
        memmove(&s->row_of[s->top - 1], &s->row_of[s->top], (size_t)(s->bottom - s->top));
        s->row_of[s->bottom - 1] = top;
        mark_rows(s, s->top, s->bottom - 1);
        fill_row(s, s->bottom, s->left, s->right, cur_attr);
        return;
    }
    for (int y = s->top; y < s->bottom; y++) {
        memcpy(&row_cells(s, y)[s->left - 1], &row_cells(s, y + 1)[s->left - 1],
               width * sizeof(pf_cell));
        mark_row(s, y);
    }
    fill_row(s, s->bottom, s->left, s->right, cur_attr);
}

/* The offset of the part of the caller's screen the window shows: kept
   while the cursor stays inside it, else moved just far enough. */
static int view_offset(int at, int cursor, int shown, int size)
{
    if (size <= shown)
        return 0;
    if (cursor > at + shown)
        at = cursor - shown;
    if (cursor <= at)
        at = cursor - 1;
    if (at > size - shown)
        at = size - shown;
    return at < 0 ? 0 : at;
}

/* Copy what the caller window shows of the caller's screen into the
   screen's rows: the rows that changed, or all when the part shown moved. */
static void view_sync(void)
{
    if (!plane.rows || !view_bottom)
        return;
    int x = view_offset(view_x, plane.x, PF_COLS, plane.cols);
    int y = view_offset(view_y, plane.y, view_bottom, plane.rows);
    if (x != view_x || y != view_y)
        view_stale = 1;
    view_x = x;
    view_y = y;
    if (!view_stale && !(plane.dirty[0] | plane.dirty[1] | plane.dirty[2] | plane.dirty[3]))
        return;
    int width = plane.cols - view_x < PF_COLS ? plane.cols - view_x : PF_COLS;
    for (int row = 1; row <= view_bottom; row++) {
        int from = view_y + row;
        int shown = from <= plane.rows;
        if (!view_stale && !(shown && row_marked(&plane, from)))
            continue;
        pf_cell *to = row_cells(&screen, row);
        int n = shown ? width : 0;
        if (n > 0)
            memcpy(to, row_cells(&plane, from) + view_x, (size_t)n * sizeof(pf_cell));
        if (n < PF_COLS)
            fill_cells(to + n, PF_COLS - n, 0x07);
        mark_row(&screen, row);
    }
    memset(plane.dirty, 0, sizeof plane.dirty);
    view_stale = 0;
}

/* Back to the power-on screen: blank in 07h, whole-screen window, all rows
   to paint (tests: wk_testing.h). */
void pf_grid_reset(void)
{
    grid_ready = 0;
    ensure_ready();
    screen.left = 1, screen.top = 1, screen.right = PF_COLS, screen.bottom = PF_ROWS;
    screen.x = screen.y = 1;
    plane.cols = plane.rows = 0;
    plane.x = plane.y = 1;
    plane.wrap_due = 0;
    memset(plane.dirty, 0, sizeof plane.dirty);
    out = &screen;
    view_bottom = view_x = view_y = view_stale = 0;
    cur_attr = 0x07;
    bells = 0;
    memset(screen.dirty, 0, sizeof screen.dirty);
    mark_rows(&screen, 1, PF_ROWS);
}

/* A copy of every cell in screen order. */
const pf_cell *pf_grid_cells(void)
{
    static pf_cell snapshot[PF_ROWS][PF_COLS];
    ensure_ready();
    view_sync();
    for (int y = 1; y <= PF_ROWS; y++)
        memcpy(snapshot[y - 1], row_cells(&screen, y), sizeof snapshot[0]);
    return &snapshot[0][0];
}

/* The stored cells of one screen row. */
const pf_cell *pf_grid_row(int row)
{
    ensure_ready();
    view_sync();
    return row_cells(&screen, row);
}

/* One cell by screen position; an empty cell off the screen. */
pf_cell pf_grid_cell(int col, int row)
{
    ensure_ready();
    view_sync();
    pf_cell none = {0, 0};
    if (col < 1 || col > PF_COLS || row < 1 || row > PF_ROWS)
        return none;
    return row_cells(&screen, row)[col - 1];
}

/* The rows changed since the view last asked, marks cleared. */
uint32_t pf_grid_take_dirty(void)
{
    view_sync();
    uint32_t d = (uint32_t)(screen.dirty[0] & ((1u << PF_ROWS) - 1));
    screen.dirty[0] = 0;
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
    view_sync();
    if (out == &plane) {
        *col = plane.x - view_x;
        *row = plane.y - view_y;
        return;
    }
    *col = screen.x;
    *row = screen.y;
}

/* Mark every row to be painted again. */
void pf_grid_touch_all(void)
{
    mark_rows(&screen, 1, PF_ROWS);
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
    /* The caller window's cells are settled before other output lands. */
    if (out == &plane)
        view_sync();
    out = &screen;
    screen.left = left, screen.top = top, screen.right = right, screen.bottom = bottom;
    screen.x = left;
    screen.y = top;
}

/* Copy the screen rows 1..bottom of the caller window into the caller's
   screen and take its cursor, as the caller's screen starts. */
static void plane_take_window(int bottom)
{
    for (int row = 1; row <= plane.rows; row++)
        fill_row(&plane, row, 1, plane.cols, 0x07);
    int rows = bottom < plane.rows ? bottom : plane.rows;
    int cols = plane.cols < PF_COLS ? plane.cols : PF_COLS;
    for (int row = 1; row <= rows; row++)
        memcpy(row_cells(&plane, row), row_cells(&screen, row), (size_t)cols * sizeof(pf_cell));
    int x = screen.x, y = screen.y;
    plane.x = x > plane.cols ? plane.cols : x;
    plane.y = y > plane.rows ? plane.rows : y;
}

/* Store the caller's screen's rows cols cells apart, when wider than
   they are stored now: last row first, so that none is overwritten before
   it has moved. */
static void plane_widen(int cols)
{
    if (cols <= plane.stride)
        return;
    for (int k = plane_stored_rows - 1; k > 0; k--)
        memmove(plane_store.cells + k * cols, plane_store.cells + k * plane.stride,
                (size_t)plane.stride * sizeof(pf_cell));
    plane.stride = cols;
}

/* Give the caller's screen a new size: rows the cursor would fall off go
   at the top, new rows and columns are blank, the cursor stays inside. */
static void plane_resize(int cols, int rows)
{
    int old_cols = plane.cols, old_rows = plane.rows;
    plane_widen(cols);
    if (plane.y > rows) {
        rotate_rows(&plane, 1, old_rows, plane.y - rows, 1, old_cols, 0x07);
        plane.y = rows;
    }
    plane.cols = cols;
    plane.rows = rows;
    for (int row = old_rows + 1; row <= rows; row++)
        if (plane.row_of[row - 1] + 1 > plane_stored_rows)
            plane_stored_rows = plane.row_of[row - 1] + 1;
    for (int row = 1; row <= rows; row++) {
        if (row > old_rows)
            fill_row(&plane, row, 1, cols, 0x07);
        else if (cols > old_cols)
            fill_row(&plane, row, old_cols + 1, cols, 0x07);
    }
    if (plane.x > cols)
        plane.x = cols;
}

/* The caller's screen that the caller window shows, cols by rows (each cut
   to 255); 0 by 0 makes the window the screen's own again. */
void pf_con_caller_screen(int cols, int rows)
{
    ensure_ready();
    cols = cols > PLANE_MAX ? PLANE_MAX : cols;
    rows = rows > PLANE_MAX ? PLANE_MAX : rows;
    if (cols <= 0 || rows <= 0) {
        if (!plane.rows)
            return;
        view_sync();
        int at_x = plane.x - view_x, at_y = plane.y - view_y, bottom = view_bottom;
        int current = out == &plane;
        plane.cols = plane.rows = 0;
        view_bottom = 0;
        if (current) {
            pf_con_window(1, 1, PF_COLS, bottom);
            screen.x = at_x < 1 ? 1 : at_x > PF_COLS ? PF_COLS : at_x;
            screen.y = at_y < 1 ? 1 : at_y > bottom ? bottom : at_y;
        }
        return;
    }
    if (cols == plane.cols && rows == plane.rows)
        return;
    if (!plane.rows) {
        /* A new caller's screen: its rows in order, stored as it is wide. */
        for (int y = 1; y <= PLANE_MAX; y++)
            plane_store.row_of[y - 1] = (uint8_t)(y - 1);
        plane.stride = cols;
        plane_stored_rows = rows;
        plane.cols = cols;
        plane.rows = rows;
        int shaped =
            out == &screen && screen.left == 1 && screen.top == 1 && screen.right == PF_COLS;
        plane_take_window(shaped ? screen.bottom : 0);
    } else {
        plane_resize(cols, rows);
    }
    plane.left = plane.top = 1;
    plane.right = cols;
    plane.bottom = rows;
    plane.wrap_due = 0;
    mark_rows(&plane, 1, rows);
    view_stale = 1;
}

/* Make screen rows 1 to bottom the caller window: on the caller's screen
   (its cursor where it was) when there is one, else as pf_con_window. */
void pf_con_caller_window(int bottom)
{
    ensure_ready();
    if (bottom < 1 || bottom > PF_ROWS)
        return;
    if (!plane.rows) {
        pf_con_window(1, 1, PF_COLS, bottom);
        return;
    }
    if (bottom != view_bottom)
        view_stale = 1;
    view_bottom = bottom;
    out = &plane;
}

/* Blank the window in the current attribute; cursor home. */
void pf_con_clear(void)
{
    ensure_ready();
    grid_surface *s = out;
    for (int y = s->top; y <= s->bottom; y++)
        fill_row(s, y, s->left, s->right, cur_attr);
    s->x = s->left;
    s->y = s->top;
    s->wrap_due = 0;
}

/* Blank the cursor's row from the cursor to the window's right edge; the
   cursor stays. */
void pf_con_clear_eol(void)
{
    ensure_ready();
    grid_surface *s = out;
    fill_row(s, s->y, s->x, s->right, cur_attr);
    s->wrap_due = 0;
}

/* Move the cursor within the window; a place outside it is ignored. */
void pf_con_goto(int col, int row)
{
    grid_surface *s = out;
    int x = s->left + col - 1, y = s->top + row - 1;
    if (col < 1 || row < 1 || x > s->right || y > s->bottom)
        return;
    s->x = x;
    s->y = y;
    s->wrap_due = 0;
}

/* Write one byte at the cursor, wrapping and scrolling; bell, BS, LF and CR act. */
void pf_con_putc(uint8_t ch)
{
    ensure_ready();
    grid_surface *s = out;
    if (s->wrap_due && ch != 0x07) {
        s->wrap_due = 0;
        if (!acts(ch)) { /* the character that follows a full line wraps first */
            s->x = s->left;
            s->y++;
        }
    }
    switch (ch) {
    case 0x07:
        bells++;
        break;
    case 0x08:
        if (s->x > s->left)
            s->x--;
        break;
    case 0x0A:
        s->y++;
        break;
    case 0x0D:
        s->x = s->left;
        break;
    default:
        if (s->y > s->bottom) {
            scroll_window(s);
            s->y = s->bottom;
        }
        row_cells(s, s->y)[s->x - 1].ch = ch;
        row_cells(s, s->y)[s->x - 1].attr = cur_attr;
        mark_row(s, s->y);
        s->x++;
        break;
    }
    if (s->x > s->right) {
        if (s->late_wrap) {
            s->x = s->right;
            s->wrap_due = 1;
        } else {
            s->x = s->left;
            s->y++;
        }
    }
    if (s->y > s->bottom) {
        scroll_window(s);
        s->y = s->bottom;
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
    grid_surface *s = out;
    const uint8_t attr = cur_attr; /* the cell stores below cannot change it */
    int i = 0;
    while (i < len) {
        /* A line end that neither scrolls nor wraps moves the cursor only,
           as pf_con_putc does. */
        if (bytes[i] == 0x0D) {
            s->wrap_due = 0;
            s->x = s->left;
            i++;
            continue;
        }
        if (bytes[i] == 0x0A && s->y < s->bottom) {
            s->wrap_due = 0;
            s->y++;
            i++;
            continue;
        }
        int room = s->right - s->x; /* cells before the one that wraps */
        if (len - i < room)
            room = len - i;
        pf_cell *cell = &row_cells(s, s->y)[s->x - 1];
        const uint8_t *from = bytes + i;
        int n = 0;
#ifdef __SSE2__
        /* Sixteen bytes at a time while sixteen may be read; the first
           byte below 0Eh, or the last cell before the wrap, ends the run
           inside them. */
        const __m128i attrs = _mm_set1_epi8((char)attr), low = _mm_set1_epi8(0x0D);
        const int avail = len - i;
        while (n < room && n + 16 <= avail) {
            __m128i v = _mm_loadu_si128((const __m128i *)(from + n));
            unsigned stop = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, low), v));
            if (room - n < 16)
                stop |= 0xFFFFu << (room - n);
            __m128i lo = _mm_unpacklo_epi8(v, attrs);
            if (!(stop & 0xFFFF)) {
                _mm_storeu_si128((__m128i *)&cell[n], lo);
                _mm_storeu_si128((__m128i *)&cell[n + 8], _mm_unpackhi_epi8(v, attrs));
                n += 16;
                continue;
            }
            int plain = __builtin_ctz(stop), k = 0;
            if (plain >= 8) {
                _mm_storeu_si128((__m128i *)&cell[n], lo);
                lo = _mm_unpackhi_epi8(v, attrs);
                k = 8;
            }
            if (plain - k >= 4) {
                _mm_storel_epi64((__m128i *)&cell[n + k], lo);
                k += 4;
            }
            for (; k < plain; k++) {
                cell[n + k].ch = from[n + k];
                cell[n + k].attr = attr;
            }
            n += plain;
            break;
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
        mark_row(s, s->y);
        s->x += n;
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
    view_sync();
    if (!rect_ok(left, top, right, bottom))
        return;
    for (int y = top; y <= bottom; y++)
        for (int x = left; x <= right; x++) {
            *buf++ = row_cells(&screen, y)[x - 1].ch;
            *buf++ = row_cells(&screen, y)[x - 1].attr;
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
            row_cells(&screen, y)[x - 1].ch = *buf++;
            row_cells(&screen, y)[x - 1].attr = *buf++;
        }
        mark_row(&screen, y);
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

/* The window, attribute and cursor (relative to the window); on the
   caller's screen the window is all of it, and caller says where the
   caller window ends on the screen. */
void pf_con_query(pf_con_state *state)
{
    const grid_surface *s = out;
    state->left = (uint8_t)s->left;
    state->top = (uint8_t)s->top;
    state->right = (uint8_t)s->right;
    state->bottom = (uint8_t)s->bottom;
    state->attr = cur_attr;
    state->curx = (uint8_t)(s->x - s->left + 1);
    state->cury = (uint8_t)(s->y - s->top + 1);
    state->caller = (uint8_t)(s == &plane ? view_bottom : 0);
}
