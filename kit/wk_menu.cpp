/*
 * wk_menu.cpp - a menu of items: a lightbar where the caller's terminal
 * moves the cursor, a numbered or lettered list where it does not.
 *
 * The lightbar is drawn at the cursor, one item a line, each padded to the
 * widest so the bar is even; it moves only by relative steps (backspaces
 * and line feeds, and one "up" sequence: ANSI's CSI A or AVATAR's ^V^C),
 * so the menu may stand anywhere on the screen.  The arrows, Home, End,
 * PgUp, PgDn and the items' hot keys move the bar, Enter picks, Escape
 * gives up.  A caller with neither ANSI nor AVATAR, and a menu taller than
 * the caller's screen, get the items as a list, each with its hot key (when
 * every item has its own) or its number, and type the choice after
 * wk_menu_prompt.  Item texts go out exactly, never read for colour codes.
 */
#include "wk_kit.h"

#include <stdio.h>
#include <string.h>

#define MENU_ESC 0x1B

/* A menu on show: its items, the column it stands at, the width of its
   bar, its colours and where the bar and the cursor are. */
typedef struct menu_state {
    const wk_menu_item *items;
    int count;
    int width;
    uint8_t colour, bar;
    int sel; /* the item under the bar */
    int row; /* the item whose line the cursor is on, at the menu's column */
} menu_state;

/* An item's text, an absent one empty. */
static const char *menu_text(const menu_state *m, int i)
{
    return m->items[i].text ? m->items[i].text : "";
}

/* A letter in upper case; any other byte as it is. */
static uint8_t menu_upper(uint8_t ch)
{
    return ch >= 'a' && ch <= 'z' ? (uint8_t)(ch - 'a' + 'A') : ch;
}

/* Send n copies of a byte to both screens. */
static void menu_fill(char ch, int n)
{
    char run[64];
    memset(run, ch, sizeof run);
    while (n > 0) {
        int16_t k = n > (int)sizeof run ? (int16_t)sizeof run : (int16_t)n;
        wk_disp(run, k, 1);
        n -= k;
    }
}

/* Draw item i on the cursor's line, in the bar's colour when it is under
   the bar, and come back to the menu's column. */
static void menu_draw_item(const menu_state *m, int i)
{
    const char *text = menu_text(m, i);
    int len = (int)strlen(text);
    if (len > m->width)
        len = m->width;
    wk_set_attrib(i == m->sel ? m->bar : m->colour);
    wk_disp(text, (int16_t)len, 1);
    menu_fill(' ', m->width - len);
    menu_fill('\b', m->width);
}

/* Move the cursor from its item's line to item i's, at the menu's column. */
static void menu_go(menu_state *m, int i)
{
    if (i > m->row) {
        menu_fill('\n', i - m->row);
    } else if (i < m->row) {
        int up = m->row - i;
        if (wk_control.user_ansi) {
            char seq[16];
            int n = snprintf(seq, sizeof seq, "\x1b[%dA", up);
            wk_disp(seq, (int16_t)n, 0);
        } else {
            for (int k = 0; k < up; k++)
                wk_disp("\x16\x03", 2, 0);
        }
        pf_con_state s;
        pf_con_query(&s);
        pf_con_goto(s.curx, s.cury - up);
    }
    m->row = i;
}

/* Move the bar to item i. */
static void menu_select(menu_state *m, int i)
{
    if (i == m->sel)
        return;
    int old = m->sel;
    m->sel = i;
    wk_hold_output(1);
    menu_go(m, old);
    menu_draw_item(m, old);
    menu_go(m, i);
    menu_draw_item(m, i);
    wk_hold_output(0);
}

/* The next item after the bar, round the menu, whose hot key is key; -1
   when none has it. */
static int menu_hot(const menu_state *m, int16_t key)
{
    if (key <= 0 || key > 0xFF)
        return -1;
    for (int k = 1; k <= m->count; k++) {
        int i = (m->sel + k) % m->count;
        if (m->items[i].key && menu_upper(m->items[i].key) == menu_upper((uint8_t)key))
            return i;
    }
    return -1;
}

/* The lightbar: drawn, moved by the caller, left with the cursor on the
   line after it. */
static int16_t menu_lightbar(menu_state *m)
{
    wk_hold_output(1);
    for (int i = 0; i < m->count; i++) {
        menu_draw_item(m, i);
        if (i + 1 < m->count)
            menu_fill('\n', 1);
    }
    m->row = m->count - 1;
    menu_go(m, m->sel);
    wk_hold_output(0);

    int16_t picked;
    for (;;) {
        int16_t key = wk_read_key(1);
        if (key == '\r') {
            picked = (int16_t)m->sel;
            break;
        }
        if (key == MENU_ESC) {
            picked = WK_MENU_ESCAPE;
            break;
        }
        int to = -1;
        switch (key) {
        case WK_KEY_UP:
        case WK_KEY_LEFT:
            to = m->sel > 0 ? m->sel - 1 : m->sel;
            break;
        case WK_KEY_DOWN:
        case WK_KEY_RIGHT:
            to = m->sel + 1 < m->count ? m->sel + 1 : m->sel;
            break;
        case WK_KEY_HOME:
        case WK_KEY_PGUP:
            to = 0;
            break;
        case WK_KEY_END:
        case WK_KEY_PGDN:
            to = m->count - 1;
            break;
        default:
            to = menu_hot(m, key);
            break;
        }
        if (to >= 0)
            menu_select(m, to);
    }
    menu_go(m, m->count - 1);
    wk_disp("\n\r", 2, 1);
    return picked;
}

/* Non-zero when every item has a hot key of its own. */
static int menu_lettered(const menu_state *m)
{
    for (int i = 0; i < m->count; i++) {
        if (!m->items[i].key || m->items[i].key <= ' ')
            return 0;
        for (int j = 0; j < i; j++)
            if (menu_upper(m->items[j].key) == menu_upper(m->items[i].key))
                return 0;
    }
    return 1;
}

/* The list: each item with its hot key or number, then the choice typed
   after the prompt; Enter alone picks the first choice offered. */
static int16_t menu_list(menu_state *m)
{
    int lettered = menu_lettered(m);
    wk_hold_output(1);
    wk_set_attrib(m->colour);
    for (int i = 0; i < m->count; i++) {
        char label[16];
        if (lettered)
            snprintf(label, sizeof label, "%c) ", menu_upper(m->items[i].key));
        else
            snprintf(label, sizeof label, "%*d) ", m->count > 9 ? 2 : 1, i + 1);
        wk_disp_str(label);
        wk_disp_str(menu_text(m, i));
        wk_disp_str("\n\r");
    }
    wk_hold_output(0);
    for (;;) {
        wk_disp_codes(wk_control.wk_menu_prompt ? wk_control.wk_menu_prompt : "");
        if (lettered || m->count <= 9) {
            /* One key picks. */
            for (;;) {
                int16_t key = wk_read_key(1);
                int i = -1;
                if (key == MENU_ESC) {
                    wk_disp_str("\n\r");
                    return WK_MENU_ESCAPE;
                }
                if (key == '\r')
                    i = m->sel;
                else if (lettered)
                    i = menu_hot(m, key);
                else if (key >= '1' && key < '1' + m->count)
                    i = key - '1';
                if (i < 0)
                    continue;
                char echo[16];
                if (lettered)
                    snprintf(echo, sizeof echo, "%c\n\r", menu_upper(m->items[i].key));
                else
                    snprintf(echo, sizeof echo, "%d\n\r", i + 1);
                wk_disp_str(echo);
                return (int16_t)i;
            }
        }
        /* A number of two digits, edited. */
        char number[3] = "";
        int16_t n = wk_edit_str(number, 2, 0, WK_EDIT_DIGITS);
        if (n == WK_EDIT_CANCELLED)
            return WK_MENU_ESCAPE;
        if (n == 0)
            return (int16_t)m->sel;
        int chosen = number[0] - '0';
        if (n == 2)
            chosen = chosen * 10 + number[1] - '0';
        if (chosen >= 1 && chosen <= m->count)
            return (int16_t)(chosen - 1);
    }
}

extern "C" {

/* Let the caller pick one of count items, the bar first on item start:
   the item's index, WK_MENU_ESCAPE when the caller gave up, WK_MENU_BAD for
   items it cannot show. */
int16_t wk_menu(const wk_menu_item *items, int16_t count, int16_t start, uint8_t colour,
                uint8_t bar)
{
    if (!wk_kit.inited)
        wk_init();
    if (!items || count < 1 || count > WK_MENU_MAX)
        return WK_MENU_BAD;
    menu_state m;
    m.items = items;
    m.count = count;
    m.colour = colour;
    m.bar = bar;
    m.sel = start >= 0 && start < count ? start : 0;
    m.row = 0;
    m.width = 0;
    for (int i = 0; i < count; i++) {
        int len = (int)strlen(menu_text(&m, i));
        if (len > m.width)
            m.width = len;
    }
    uint8_t before = wk_kit.cur_attrib;

    /* The bar stands from the cursor's column to before the screen's last
       (the local screen's 80 columns at most): wider items are cut. */
    int cols, rows;
    wk_screen_size(&cols, &rows);
    if (cols > PF_COLS)
        cols = PF_COLS;
    pf_con_state s;
    pf_con_query(&s);
    int room = cols - s.curx;
    if (m.width > room)
        m.width = room;
    /* It must fit below the cursor's line on both screens, with a line
       to spare. */
    int fits = count < rows && count < s.bottom - s.top + 1;

    int16_t picked;
    if ((wk_control.user_ansi || wk_control.user_avatar) && fits && m.width > 0)
        picked = menu_lightbar(&m);
    else
        picked = menu_list(&m);
    if (before != 0xFF)
        wk_set_attrib(before);
    return picked;
}
}
