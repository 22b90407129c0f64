/*
 * web_shell.cpp - the sysop's shell as a screen for the browser.
 *
 * When the sysop holding a door's console from the browser presses the
 * shell key, the door runs the shell on a pseudo-terminal of its own and
 * sends its terminal output here, as it would to an attached terminal.
 * libvterm plays that terminal (80x25, UTF-8) and this room turns its
 * screen into the same runs of [row, col, attribute, text] as the door's
 * cells, PC attributes included, so the page draws both alike.  What the
 * terminal must answer (cursor reports) goes back to the shell.
 */
#include "web.h"

#include <stdlib.h>
#include <string.h>
#include <vterm.h>

#define SHELL_ROWS 25
#define SHELL_COLS 80

struct shell_cell {
    uint32_t code;
    uint8_t attr;
};

struct web_shell {
    VTerm *vt;
    VTermScreen *screen;
    shell_cell shown[SHELL_ROWS][SHELL_COLS];
    uint8_t replies[512];
    int replies_len;
};

/* The terminal's answers, kept for the door. */
static void shell_output(const char *bytes, size_t len, void *user)
{
    web_shell *s = (web_shell *)user;
    size_t room = sizeof s->replies - (size_t)s->replies_len;
    if (len > room)
        len = room;
    memcpy(s->replies + s->replies_len, bytes, len);
    s->replies_len += (int)len;
}

/* A new 80x25 terminal for the shell. */
web_shell *shell_new(void)
{
    web_shell *s = (web_shell *)calloc(1, sizeof *s);
    if (!s)
        return 0;
    s->vt = vterm_new(SHELL_ROWS, SHELL_COLS);
    if (!s->vt) {
        free(s);
        return 0;
    }
    vterm_set_utf8(s->vt, 1);
    vterm_output_set_callback(s->vt, shell_output, s);
    s->screen = vterm_obtain_screen(s->vt);
    vterm_screen_reset(s->screen, 1);
    for (auto &row : s->shown)
        for (auto &cell : row)
            cell.code = 0xFFFFFFFF;
    return s;
}

/* Let the terminal go. */
void shell_free(web_shell *s)
{
    if (!s)
        return;
    vterm_free(s->vt);
    free(s);
}

/* The shell's output into the terminal. */
void shell_feed(web_shell *s, const uint8_t *bytes, int len)
{
    if (len > 0)
        vterm_input_write(s->vt, (const char *)bytes, (size_t)len);
}

/* What the terminal answered, for the shell. */
int shell_replies(web_shell *s, uint8_t *buf, int size)
{
    int n = s->replies_len < size ? s->replies_len : size;
    memcpy(buf, s->replies, (size_t)n);
    memmove(s->replies, s->replies + n, (size_t)(s->replies_len - n));
    s->replies_len -= n;
    return n;
}

/* The PC colour (0-15) nearest a terminal colour. */
static int pc_colour(VTermScreen *screen, VTermColor colour, int fallback)
{
    /* ANSI's order (red 1, green 2, yellow 3, blue 4) to the PC's. */
    static const int ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16)
        return ansi_to_pc[colour.indexed.idx & 7] | (colour.indexed.idx & 8);
    vterm_screen_convert_color_to_rgb(screen, &colour);
    if (!VTERM_COLOR_IS_RGB(&colour))
        return fallback;
    int r = colour.rgb.red, g = colour.rgb.green, b = colour.rgb.blue;
    int bright = r > 170 || g > 170 || b > 170;
    int level = bright ? 128 : 64;
    return (b > level ? 1 : 0) | (g > level ? 2 : 0) | (r > level ? 4 : 0) | (bright ? 8 : 0);
}

/* One cell of the terminal as a glyph and a PC attribute. */
static shell_cell shell_cell_at(web_shell *s, int row, int col)
{
    VTermScreenCell cell;
    VTermPos pos = {row, col};
    shell_cell out = {' ', 0x07};
    if (!vterm_screen_get_cell(s->screen, pos, &cell))
        return out;
    out.code = cell.chars[0] ? cell.chars[0] : ' ';
    int fg = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? 7 : pc_colour(s->screen, cell.fg, 7);
    int bg = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? 0 : pc_colour(s->screen, cell.bg, 0) & 7;
    if (cell.attrs.bold)
        fg |= 8;
    if (cell.attrs.reverse) {
        int t = fg & 7;
        fg = bg | (fg & 8);
        bg = t;
    }
    out.attr = (uint8_t)(fg | bg << 4);
    return out;
}

/* Runs of rows that changed since the last call, as JSON. */
int shell_changes(web_shell *s, web_msg *m, int all)
{
    int runs = 0;
    for (int row = 0; row < SHELL_ROWS; row++) {
        shell_cell now[SHELL_COLS];
        int first = -1, last = -1;
        for (int col = 0; col < SHELL_COLS; col++) {
            now[col] = shell_cell_at(s, row, col);
            if (all || now[col].code != s->shown[row][col].code ||
                now[col].attr != s->shown[row][col].attr) {
                if (first < 0)
                    first = col;
                last = col;
            }
        }
        if (first < 0)
            continue;
        /* One run for each attribute met between the first and the last. */
        for (int col = first; col <= last;) {
            int end = col;
            while (end + 1 <= last && now[end + 1].attr == now[col].attr)
                end++;
            msg_raw(m, runs++ ? ",[" : "[");
            msg_int(m, row);
            msg_raw(m, ",");
            msg_int(m, col);
            msg_raw(m, ",");
            msg_int(m, now[col].attr);
            msg_raw(m, ",\"");
            for (int i = col; i <= end; i++)
                msg_code(m, now[i].code);
            msg_raw(m, "\"]");
            col = end + 1;
        }
        memcpy(&s->shown[row][first], &now[first], (size_t)(last - first + 1) * sizeof now[0]);
    }
    return runs;
}

/* The shell's cursor, 1-based. */
void shell_cursor(web_shell *s, int *col, int *row)
{
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(s->vt), &pos);
    *col = pos.col + 1;
    *row = pos.row + 1;
}
