/*
 * term_view.cpp - the sysop's console in a terminal: painting and keys.
 *
 * The grid (console_grid.cpp) is the console; this room shows it in a
 * terminal with ncursesw, CP437 bytes as their Unicode glyphs and PC
 * attributes as colours, and decodes the sysop's keys there (keys.cpp).
 * Which terminal, if any, is decided on the first present or key question,
 * after the kit has opened the caller's link: standard input and output
 * when both are a terminal that the link does not own; with
 * WK_CONSOLE=terminal the controlling terminal when they are not;
 * with WK_CONSOLE=none (or unset when the drop file wants no local
 * display), or when nothing fits, the view is headless: the grid
 * only and no keys.  A terminal the caller's link owns is never used, so
 * the caller can never reach the local keyboard.
 *
 * The same painter serves a second terminal: the sysop attached over the
 * node's socket (sysop_door.cpp) gets a curses screen of its own, fed from
 * the same grid, which that room opens, paints, resizes and closes itself
 * (this room paints only the local terminal, and never calls that one).  A terminal smaller than 80x25 keeps the bottom rows (the
 * status line) and loses the top of the caller's window; a larger one
 * leaves the rest blank.  Curses is told at most the grid's size and one
 * more row and column for the attached terminal, whatever size it claims:
 * the painter never writes beyond the grid, so a larger terminal looks the
 * same, and the view's memory stays that of one screen.  An unknown TERM, or one that cannot place the
 * cursor, is drawn with the ANSI description instead, after one warning.
 */
#include "pf_console.h"

#include "pf_os.h"
#include "pf_link.h"
#include "wk_platform.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { VIEW_UNDECIDED, VIEW_TERMINAL, VIEW_HEADLESS };

static int view_mode;      /* VIEW_* */
static int view_suspended; /* another program has the terminal */
static int view_closed;    /* restored for good */
static int view_lost;      /* the terminal hung up */
static int view_unwanted;  /* the drop file wants no local display */
static int term_in = -1, term_out = -1;
static int opened_tty = -1; /* the controlling terminal, when we opened it */
static int seam_in = -1, seam_out = -1;
static int (*seam_owns)(int fd);
static FILE *screen_in, *screen_out;
static struct termios found_modes;
static int have_found_modes;
static char restore_bytes[128];
static int restore_len;
PF_COLD static pf_keys keys; /* used only while a terminal shows the view */

/* One terminal the grid is painted on: its curses screen, what it can
   show, and the grid's changes it has not painted yet. */
struct pf_view {
    SCREEN *screen;
    int bright; /* bright foregrounds as colours 8-15 */
    int utf8;   /* glyphs as Unicode; else '?' past ASCII */
    int rows, cols;
    uint32_t dirty;
    int bells;
    int last_col, last_row;
};
static pf_view local_view, remote_view;
/* Curses colour of a PC colour (blue 1, green 2, cyan 3, red 4, ...). */
static const short pc_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                      COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

/* Milliseconds of the monotonic clock, for the key decoder. */
static uint32_t now_ms(void)
{
    return (uint32_t)pf_now_ms();
}

/* The link's answer: does it own this terminal? */
static int link_owns(int fd)
{
    return seam_owns ? seam_owns(fd) : pf_link_owns_terminal(fd);
}

/* A terminal the view may use: a terminal, and not the caller's. */
static int usable_terminal(int in, int out)
{
    return isatty(in) && isatty(out) && !link_owns(in) && !link_owns(out);
}

/* Glyphs need a UTF-8 character type; take the terminal's, else C.UTF-8. */
static int choose_utf8(void)
{
    if (setlocale(LC_CTYPE, "") && strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
        return 1;
    return setlocale(LC_CTYPE, "C.UTF-8") && strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

/* Append the current terminal's string capability to buf (len bytes used
   of size); the new length. */
static int append_cap(char *buf, int len, int size, const char *name)
{
    char cap[16];
    snprintf(cap, sizeof cap, "%s", name);
    const char *value = tigetstr(cap);
    if (!value || value == (char *)-1)
        return len;
    int n = (int)strlen(value);
    if (len + n >= size)
        return len;
    memcpy(buf + len, value, (size_t)n);
    return len + n;
}

/* Append a terminfo string to the bytes the signal path writes. */
static void add_restore_cap(const char *name)
{
    restore_len = append_cap(restore_bytes, restore_len, (int)sizeof restore_bytes, name);
}

/* Colour pairs: 1 + foreground * 8 + background. */
static void init_colours(pf_view *v)
{
    v->bright = 0;
    if (!has_colors() || start_color() == ERR)
        return;
    v->bright = COLORS >= 16 && COLOR_PAIRS > 128;
    int foregrounds = v->bright ? 16 : 8;
    for (int fg = 0; fg < foregrounds; fg++)
        for (int bg = 0; bg < 8; bg++) {
            short colour = (short)(pc_to_curses[fg & 7] + (fg & 8));
            init_pair((short)(1 + fg * 8 + bg), colour, pc_to_curses[bg]);
        }
}

/* Close what start_view opened. */
static void drop_view_files(void)
{
    if (screen_out)
        fclose(screen_out);
    if (screen_in)
        fclose(screen_in);
    screen_out = screen_in = 0;
}

/* Put the terminal back on the way out, whatever way that is. */
static void restore_at_exit(void)
{
    pf_term_restore();
}

/* Non-zero when the terminal description loads and can place the cursor;
   looked up apart from any screen (a failed newterm leaks its start). */
static int usable_type(const char *type, int fd)
{
    int err = 0;
    TERMINAL *before = cur_term;
    if (!type || !type[0] || setupterm((char *)type, fd, &err) != OK)
        return 0;
    char cap[] = "cup";
    const char *cup = tigetstr(cap);
    int usable = cup && cup != (char *)-1;
    del_curterm(set_curterm(before));
    return usable;
}

/* A curses screen for a terminal of this type (0: TERM); an unknown type,
   or one that cannot place the cursor, gets the ANSI description (after
   one warning when warn is set).  0 when not even that loads. */
static SCREEN *open_screen(const char *type, FILE *out, FILE *in, int warn)
{
    const char *name = type ? type : getenv("TERM");
    if (!usable_type(name, fileno(out))) {
        if (warn) {
            char line[160];
            snprintf(
                line, sizeof line,
                "TERM=%.40s is unknown or cannot place the cursor; the ANSI description is used",
                name && name[0] ? name : "(unset)");
            pf_warn_line(line);
        }
        name = "ansi";
    }
    SCREEN *made = newterm(name, out, in);
    if (made)
        set_term(made);
    return made;
}

/* Settle a new screen as a view: raw keys, colours, its size, all to paint. */
static void setup_view(pf_view *v, SCREEN *made, int utf8)
{
    v->screen = made;
    set_term(made);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    /* Keys are read here, not by curses: a paint never stops for them. */
    typeahead(-1);
    curs_set(1);
    init_colours(v);
    v->utf8 = utf8;
    v->rows = LINES;
    v->cols = COLS;
    v->dirty = (1u << PF_ROWS) - 1;
    v->bells = 0;
    v->last_col = v->last_row = 0;
}

/* Take the terminal over for painting; 0 when curses cannot. */
static int start_view(int in, int out)
{
    int utf8 = choose_utf8();
    have_found_modes = tcgetattr(out, &found_modes) == 0;
    int in_copy = fcntl(in, F_DUPFD_CLOEXEC, 3), out_copy = fcntl(out, F_DUPFD_CLOEXEC, 3);
    screen_in = in_copy >= 0 ? fdopen(in_copy, "r") : 0;
    screen_out = out_copy >= 0 ? fdopen(out_copy, "w") : 0;
    if (!screen_in || !screen_out) {
        if (!screen_in && in_copy >= 0)
            close(in_copy);
        if (!screen_out && out_copy >= 0)
            close(out_copy);
        drop_view_files();
        return 0;
    }
    SCREEN *made = open_screen(0, screen_out, screen_in, 1);
    if (!made) {
        drop_view_files();
        pf_warn_line("WK_CONSOLE: no terminal description loads; no local console");
        return 0;
    }
    setup_view(&local_view, made, utf8);
    restore_len = 0;
    add_restore_cap("sgr0");
    add_restore_cap("cnorm");
    add_restore_cap("rmcup");
    pf_keys_init(&keys);
    pf_keys_bind_terminfo(&keys);
    static int exit_hooked;
    if (!exit_hooked) {
        exit_hooked = 1;
        atexit(restore_at_exit);
    }
    return 1;
}

/* The terminal the sysop may see, given the setting; 0 when none. */
static int find_terminal(int forced, int *in, int *out)
{
    *in = seam_in >= 0 ? seam_in : STDIN_FILENO;
    *out = seam_out >= 0 ? seam_out : STDOUT_FILENO;
    if (usable_terminal(*in, *out))
        return 1;
    if (!forced || seam_in >= 0)
        return 0;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    if (!usable_terminal(fd, fd)) {
        close(fd);
        return 0;
    }
    opened_tty = *in = *out = fd;
    return 1;
}

/* The sysop's terminal in the event loop: watched for keys while live. */
static int term_watch(short *events)
{
    *events = POLLIN;
    return pf_term_poll_fd();
}

/* The terminal is ready: its keys count as input. */
static int term_ready(short revents)
{
    pf_term_on_ready(revents);
    return 1;
}

/* Paint what changed, on each look of the loop and before it sleeps. */
static void term_flush(int)
{
    pf_term_present();
}

static const pf_source term_source = {term_watch, term_ready, pf_term_key_wait_ms, term_flush};

/* Choose the view on the first question that needs it. */
static void decide_now(void)
{
    view_mode = VIEW_HEADLESS;
    /* The end signals end a local call too. */
    pf_process_base_signals();
    pf_loop_add(&term_source);
    const char *setting = getenv("WK_CONSOLE");
    int forced = 0;
    if ((setting && strcmp(setting, "none") == 0) || ((!setting || !*setting) && view_unwanted))
        return;
    if (setting && strcmp(setting, "terminal") == 0)
        forced = 1;
    else if (setting && setting[0] && strcmp(setting, "auto") != 0)
        pf_warn_line("WK_CONSOLE: unknown value (auto, terminal or none); auto used");
    int in, out;
    if (!find_terminal(forced, &in, &out))
        return;
    /* Our handlers first, so that curses installs none of its own; an
       ending by signal puts the terminal back. */
    pf_signal_restore_add(pf_term_restore_signal);
    pf_process_signals();
    pf_warn_hold_while(pf_term_active);
    term_in = in;
    term_out = out;
    if (!start_view(in, out)) {
        if (opened_tty >= 0)
            close(opened_tty);
        opened_tty = term_in = term_out = -1;
        return;
    }
    view_mode = VIEW_TERMINAL;
}

/* The view, chosen (every kernel pass asks: in line once chosen). */
static inline void decide(void)
{
    if (view_mode == VIEW_UNDECIDED)
        decide_now();
}

/* The terminal is (now) the caller's: let go of it without a byte more. */
static void abandon_terminal(void)
{
    view_mode = VIEW_HEADLESS;
    view_closed = 1;
    pf_keys_clear(&keys);
}

/* Painting and key reading may go on. */
static int view_live(void)
{
    return view_mode == VIEW_TERMINAL && !view_suspended && !view_closed && !view_lost;
}

/* Paint one grid row (1-based) into the view's screen; a terminal shorter
   than the grid drops the top rows, a narrower one the right columns. */
static void paint_row(const pf_view *v, int row)
{
    int skip = v->rows < PF_ROWS ? PF_ROWS - v->rows : 0;
    int width = v->cols < PF_COLS ? v->cols : PF_COLS;
    if (row - 1 < skip || width <= 0)
        return;
    const pf_cell *cells = pf_grid_row(row);
    cchar_t line[PF_COLS];
    for (int x = 0; x < width; x++) {
        uint8_t attr = cells[x].attr;
        int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
        attr_t style = (attr & 0x80) ? A_BLINK : A_NORMAL;
        if ((fg & 8) && !v->bright)
            style |= A_BOLD;
        short pair = 0;
        if (has_colors())
            pair = (short)(1 + (v->bright ? fg : fg & 7) * 8 + bg);
        else if (bg != 0 && fg == 0)
            style |= A_REVERSE;
        /* Every byte is drawn as its glyph, controls included: nothing the
           caller sent acts on the sysop's terminal. */
        uint32_t glyph = pf_cp437_to_unicode(cells[x].ch);
        if (!v->utf8 && (glyph >= 0x7F || glyph < 0x20))
            glyph = glyph < 0x20 ? ' ' : '?';
        wchar_t text[2] = {(wchar_t)glyph, 0};
        setcchar(&line[x], text, style, pair, 0);
    }
    mvadd_wchnstr(row - 1 - skip, 0, line, width);
}

/* Hand the grid's changes and bells to every open view. */
static void collect_changes(void)
{
    uint32_t dirty = pf_grid_take_dirty();
    int bells = pf_grid_take_bells();
    pf_view *views[2] = {&local_view, &remote_view};
    for (pf_view *v : views)
        if (v->screen) {
            v->dirty |= dirty;
            v->bells += bells;
        }
}

/* Paint what changed into a view and send it; 0 when nothing changed. */
static int paint_view(pf_view *v)
{
    set_term(v->screen);
    int changed = 0;
    for (int row = 1; row <= PF_ROWS; row++)
        if (v->dirty & (1u << (row - 1))) {
            paint_row(v, row);
            changed = 1;
        }
    v->dirty = 0;
    int col, row;
    pf_grid_cursor(&col, &row);
    if (col != v->last_col || row != v->last_row)
        changed = 1;
    v->last_col = col;
    v->last_row = row;
    if (v->bells > 0) {
        beep();
        changed = 1;
    }
    v->bells = 0;
    if (!changed)
        return 0;
    int skip = v->rows < PF_ROWS ? PF_ROWS - v->rows : 0;
    int y = row - 1 - skip, x = col - 1;
    move(y < 0 ? 0 : y, x >= v->cols ? v->cols - 1 : x);
    refresh();
    return 1;
}

extern "C" {

/* Descriptor to watch for the sysop's keys, -1 when not painting. */
int pf_term_poll_fd(void)
{
    /* Undecided: the link may not be open yet, so this is not the moment. */
    return view_live() ? term_in : -1;
}

/* Read and decode what the sysop typed (revents: what the loop saw);
   notice a terminal gone or taken by the link. */
void pf_term_on_ready(short revents)
{
    if (!view_live())
        return;
    if (link_owns(term_in)) {
        abandon_terminal();
        return;
    }
    int avail = 0;
    if (ioctl(term_in, FIONREAD, &avail) != 0 || avail <= 0) {
        if (revents & (POLLHUP | POLLERR | POLLNVAL))
            view_lost = 1;
        return;
    }
    uint8_t buf[256];
    ssize_t n = read(term_in, buf, avail < (int)sizeof buf ? (size_t)avail : sizeof buf);
    if (n > 0)
        pf_keys_feed(&keys, buf, (int)n, now_ms());
    else if (n == 0)
        view_lost = 1;
}

/* Milliseconds until the local keyboard's decoder has a key: 0 now, -1
   none (no clock read while the view is not painting). */
int pf_term_key_wait_ms(void)
{
    decide();
    if (!view_live())
        return -1;
    uint32_t now = now_ms();
    if (pf_keys_count(&keys, now) > 0)
        return 0;
    return pf_keys_deadline(&keys, now);
}

/* The local keyboard's next key, 0 when none. */
uint16_t pf_term_key_take(void)
{
    return view_live() ? pf_keys_take(&keys, now_ms()) : 0;
}

/* Paint what changed on the local terminal (the attached one's changes
   wait for the node socket's own paint). */
void pf_term_present(void)
{
    decide();
    if (view_live() && link_owns(term_in))
        abandon_terminal();
    collect_changes();
    if (view_live())
        paint_view(&local_view);
    else if (local_view.screen)
        local_view.dirty = 0, local_view.bells = 0;
}

/* Give the terminal to another program (the shell). */
void pf_term_suspend(void)
{
    if (!view_live())
        return;
    set_term(local_view.screen);
    endwin();
    view_suspended = 1;
}

/* Take the terminal back and repaint it whole. */
void pf_term_resume(void)
{
    if (view_mode != VIEW_TERMINAL || !view_suspended || view_closed)
        return;
    view_suspended = 0;
    set_term(local_view.screen);
    clearok(curscr, TRUE);
    refresh();
    local_view.dirty = (1u << PF_ROWS) - 1;
    local_view.last_col = local_view.last_row = 0;
    pf_term_present();
}

/* Put the sysop's terminal back as it was found (process end). */
void pf_term_restore(void)
{
    if (view_mode != VIEW_TERMINAL || view_closed)
        return;
    view_closed = 1;
    if (!view_suspended && !view_lost) {
        set_term(local_view.screen);
        endwin();
    }
    if (have_found_modes)
        tcsetattr(term_out, TCSADRAIN, &found_modes);
    pf_warn_flush_held();
}

/* The same from a signal handler: written bytes and modes only. */
void pf_term_restore_signal(void)
{
    if (view_mode != VIEW_TERMINAL || view_closed || view_suspended || view_lost)
        return;
    view_closed = 1;
    if (restore_len > 0 && write(term_out, restore_bytes, (size_t)restore_len) < 0)
        return;
    if (have_found_modes)
        tcsetattr(term_out, TCSANOW, &found_modes);
}

/* Non-zero while the local terminal is painted. */
int pf_term_active(void)
{
    return view_live();
}

/* The drop file wants no local display: headless unless WK_CONSOLE says
   otherwise. */
void pf_con_no_local_display(void)
{
    view_unwanted = 1;
}

/* Non-zero while the sysop's terminal shows the console (the view chosen
   now if it was still to be chosen). */
int pf_term_visible(void)
{
    decide();
    return view_live();
}

/* Non-zero when the console is a terminal of the sysop's own. */
int pf_term_has_terminal(void)
{
    decide();
    return view_mode == VIEW_TERMINAL && !view_closed && !view_lost;
}

/* The console terminal's descriptors; 0 when there is none. */
int pf_term_fds(int *in_fd, int *out_fd)
{
    if (view_mode != VIEW_TERMINAL || view_closed || view_lost)
        return 0;
    *in_fd = term_in;
    *out_fd = term_out;
    return 1;
}

/* The attached terminal's size as curses is told it: as it is up to the
   grid and one more row and column (a column the painter never writes, so
   a wider terminal's margin never wraps a row), at least 1x1. */
static void remote_clamp(int *rows, int *cols)
{
    *rows = *rows < 1 ? 1 : *rows > PF_ROWS + 1 ? PF_ROWS + 1 : *rows;
    *cols = *cols < 1 ? 1 : *cols > PF_COLS + 1 ? PF_COLS + 1 : *cols;
}

/* Open the attached sysop's view on their terminal type and size; 0 when
   curses cannot draw it. */
int pf_remote_view_open(const char *type, FILE *out, FILE *in, int rows, int cols, int utf8,
                        pf_keys *remote_keys)
{
    pf_remote_view_close();
    /* Wide glyphs need a UTF-8 character type whatever the local one is. */
    if (utf8 && !choose_utf8())
        utf8 = 0;
    /* The door's standard error is no place for the attached sysop's
       terminal; an unknown type is drawn as ANSI without a word. */
    /* Its first size comes from the description, never from the door's
       LINES and COLUMNS. */
    use_env(FALSE);
    SCREEN *made = open_screen(type && type[0] ? type : "ansi", out, in, 0);
    use_env(TRUE);
    if (!made)
        return 0;
    setup_view(&remote_view, made, utf8);
    pf_remote_view_resize(rows, cols);
    pf_keys_init(remote_keys);
    pf_keys_bind_terminfo(remote_keys);
    return 1;
}

/* The attached terminal changed its size: draw for the new one. */
void pf_remote_view_resize(int rows, int cols)
{
    if (!remote_view.screen)
        return;
    remote_clamp(&rows, &cols);
    set_term(remote_view.screen);
    resize_term(rows, cols);
    remote_view.rows = LINES;
    remote_view.cols = COLS;
    clearok(curscr, TRUE);
    remote_view.dirty = (1u << PF_ROWS) - 1;
    remote_view.last_col = remote_view.last_row = 0;
}

/* Paint what changed on the attached terminal. */
int pf_remote_view_paint(void)
{
    collect_changes();
    return remote_view.screen ? paint_view(&remote_view) : 0;
}

/* The bytes that put the attached terminal's colours, cursor and screen
   back; their length. */
int pf_remote_view_restore_bytes(char *buf, int size)
{
    if (!remote_view.screen)
        return 0;
    set_term(remote_view.screen);
    int len = 0;
    static const char *const caps[] = {"sgr0", "cnorm", "rmcup"};
    for (const char *cap : caps)
        len = append_cap(buf, len, size, cap);
    return len;
}

/* Step the attached view aside (the shell runs there). */
void pf_remote_view_suspend(void)
{
    if (!remote_view.screen)
        return;
    set_term(remote_view.screen);
    endwin();
}

/* Bring the attached view back and repaint it whole. */
void pf_remote_view_resume(void)
{
    if (!remote_view.screen)
        return;
    set_term(remote_view.screen);
    clearok(curscr, TRUE);
    refresh();
    remote_view.dirty = (1u << PF_ROWS) - 1;
    remote_view.last_col = remote_view.last_row = 0;
    paint_view(&remote_view);
}

/* Close the attached view. */
void pf_remote_view_close(void)
{
    if (!remote_view.screen)
        return;
    set_term(remote_view.screen);
    /* The sysop's client puts its own terminal back; only the colours and
       the cursor go out here. */
    attrset(A_NORMAL);
    endwin();
    delscreen(remote_view.screen);
    memset(&remote_view, 0, sizeof remote_view);
    if (local_view.screen)
        set_term(local_view.screen);
}
}

/* Start the view anew on given descriptors (tests: wk_testing.h). */
void pf_term_seam(int in_fd, int out_fd, int (*owns_terminal)(int fd))
{
    pf_term_restore();
    if (local_view.screen) {
        delscreen(local_view.screen);
        local_view.screen = 0;
    }
    drop_view_files();
    if (opened_tty >= 0)
        close(opened_tty);
    opened_tty = term_in = term_out = -1;
    view_mode = VIEW_UNDECIDED;
    view_suspended = view_closed = view_lost = view_unwanted = 0;
    seam_in = in_fd;
    seam_out = out_fd;
    seam_owns = owns_terminal;
    pf_keys_init(&keys);
}
