/*
 * wk_nodes.cpp - the doors of other nodes: who is on, lines sent to their
 * callers, and lines from them shown to ours.
 *
 * The platform keeps the list of running doors and the queue of lines
 * that came on the node socket (wk_platform.h); this room turns them into
 * the door's calls.  A line is delivered only where it cannot break what
 * the door draws: when the door asks for a key (nodes_deliver, from
 * wk_get_key and wk_read_key, so line input too), outside chat and outside
 * a kernel pass.
 * There it goes to the door's wk_on_line hook, or wk_show_line shows it:
 * the cursor's row is wiped, the line shown, and the row drawn again below
 * it with the cursor where it was, so a prompt or a line half typed stays
 * whole.  What stood on the row is read back from the local screen's copy
 * of the caller's screen; a line being edited is drawn from its editor's
 * own characters (le_on_show), and one that began on a row above is left
 * and drawn again by its editor (le_break, le_redraw).
 * Nothing in a line is read for colour codes and no control byte in it
 * reaches the caller: each shows as a middle dot.
 */
#include "wk_kit.h"

#include <stdio.h>
#include <string.h>

static const uint8_t NODES_DOT = 0xFA; /* CP437 middle dot, for a control byte */
#define NODES_SHOW_MAX 320             /* one shown line: notes, sender, text */
#define NODES_LIST_MAX 1024            /* doors wk_who lists at most */

/* A line is being handed to the door (a hook that asks for a key gets no
   second one inside it). */
static uint8_t nodes_busy;

/* Copy text into buf at *at (room for size), control bytes as dots. */
static void nodes_put(char *buf, int *at, int size, const char *text)
{
    for (const uint8_t *p = (const uint8_t *)text; *p && *at < size; p++)
        buf[(*at)++] = (char)(*p < 0x20 || *p == 0x7F ? NODES_DOT : *p);
}

/* Send a run of bytes in an attribute, on both screens. */
static void nodes_run(const char *bytes, int len, uint8_t attr)
{
    if (len <= 0)
        return;
    wk_set_attrib(attr);
    wk_disp(bytes, (int16_t)len, 1);
}

extern "C" {

/* The line colours' and texts' defaults (start-up's second block). */
void nodes_defaults(void)
{
    wk_control.wk_on_line = 0;
    wk_control.wk_line_colour1 = 0x0E;
    wk_control.wk_line_colour2 = 0x0F;
}

/* Forget a delivery cut short (the tests' fresh kit). */
void nodes_forget(void)
{
    nodes_busy = 0;
}

/* The doors running now, by node, this one marked. */
int16_t wk_who(wk_who_entry *entries, int16_t max)
{
    static pf_node found[NODES_LIST_MAX];
    if (!wk_kit.inited)
        wk_init();
    if (!entries || max <= 0)
        return 0;
    int n = pf_nodes_list(found, max < NODES_LIST_MAX ? max : NODES_LIST_MAX);
    for (int i = 0; i < n; i++) {
        wk_who_entry *e = &entries[i];
        memset(e, 0, sizeof *e);
        e->node = found[i].node;
        e->self = found[i].self;
        e->paging = found[i].paging;
        e->since = found[i].since;
        memcpy(e->door, found[i].door, sizeof e->door);
        memcpy(e->user_name, found[i].name, sizeof e->user_name);
        memcpy(e->user_handle, found[i].handle, sizeof e->user_handle);
    }
    return (int16_t)n;
}

/* Send text to the caller on another node, or on every other node. */
int16_t wk_send_line(int16_t to, const char *text)
{
    WK_SYS_S &c = wk_control;
    if (!wk_kit.inited)
        wk_init();
    if (!text || (to < 1 && to != WK_DOOR_NODES && to != WK_ALL_NODES))
        return -1;
    pf_line line;
    memset(&line, 0, sizeof line);
    line.from_node = c.wk_node;
    const char *name = c.user_handle[0] ? c.user_handle : c.user_name;
    memcpy(line.from_name, name, strnlen(name, sizeof line.from_name - 1));
    size_t len = strlen(text);
    if (len > PF_LINE_MAX) {
        len = PF_LINE_MAX;
        line.cut = 1;
    }
    memcpy(line.text, text, len);
    return (int16_t)pf_nodes_send(to > 0 ? to : 0, to == WK_DOOR_NODES, &line);
}

/* Send a line's notes, sender, text and cut, then the line end. */
static void nodes_show_text(const wk_line *line)
{
    WK_SYS_S &c = wk_control;
    char buf[NODES_SHOW_MAX];
    int n = 0;
    if (line->lost > 0 && c.wk_lines_lost)
        n = snprintf(buf, sizeof buf, c.wk_lines_lost, (int)line->lost);
    if (n < 0 || n >= (int)sizeof buf)
        n = 0;
    /* The name goes in as an argument, never as part of a format. */
    char name[36];
    int at = 0;
    nodes_put(name, &at, (int)sizeof name - 1, line->from_name);
    name[at] = 0;
    char from[96] = "";
    if (line->from_node == 0 && c.wk_line_sysop)
        snprintf(from, sizeof from, "%s", c.wk_line_sysop);
    else if (line->from_node != 0 && c.wk_line_from)
        snprintf(from, sizeof from, c.wk_line_from, (int)line->from_node, name);
    at = n;
    nodes_put(buf, &at, (int)sizeof buf, from);
    nodes_run(buf, at, c.wk_line_colour1);
    at = 0;
    nodes_put(buf, &at, (int)sizeof buf, line->text);
    nodes_run(buf, at, c.wk_line_colour2);
    if (line->cut && c.wk_line_cut) {
        at = 0;
        nodes_put(buf, &at, (int)sizeof buf, c.wk_line_cut);
        nodes_run(buf, at, c.wk_line_colour1);
    }
    wk_disp("\n\r", 2, 1);
}

/* Show a line from another node above the cursor's row. */
void wk_show_line(const wk_line *line)
{
    if (!wk_kit.inited)
        wk_init();
    if (!line)
        return;
    /* The cursor's row as the caller sees it: the local screen's copy. */
    pf_con_state s;
    pf_con_query(&s);
    int width = s.right - s.left + 1;
    int row = s.top + s.cury - 1;
    uint8_t cells[2 * PF_COLS];
    pf_con_save_rect(s.left, row, s.right, row, cells);
    int col = s.curx - 1;
    uint8_t before = wk_kit.cur_attrib != 0xFF ? wk_kit.cur_attrib : s.attr;
    /* A line being edited: its own characters after what stands before
       it on the row; one that began on a row above is left and drawn
       again by its editor. */
    const le_line *edit = le_on_show();
    int keep = col;
    if (edit && col < edit->cursor) {
        pf_link_hold(1);
        const le_line *left = le_break();
        nodes_show_text(line);
        wk_set_attrib(before);
        le_redraw(left);
        pf_link_hold(0);
        return;
    }
    if (edit) {
        keep = col - edit->cursor;
    } else {
        int used = width;
        while (used > 0 && (cells[2 * (used - 1)] == ' ' || cells[2 * (used - 1)] == 0))
            used--;
        keep = used > col ? used : col;
    }

    pf_link_hold(1);
    if (keep > 0 || edit) {
        wk_disp("\r", 1, 1);
        wk_clr_line();
    }
    nodes_show_text(line);
    /* The row again, in its colours, and the cursor back in its place. */
    for (int i = 0; i < keep;) {
        uint8_t attr = cells[2 * i + 1];
        int j = i;
        char run[PF_COLS];
        int len = 0;
        for (; j < keep && cells[2 * j + 1] == attr; j++)
            run[len++] =
                (char)(cells[2 * j] < 0x20 || cells[2 * j] == 0x7F ? NODES_DOT : cells[2 * j]);
        nodes_run(run, len, attr);
        i = j;
    }
    wk_set_attrib(before);
    int back = keep - col;
    if (edit) {
        char field[WK_EDIT_MAX];
        for (int i = 0; i < edit->len; i++)
            field[i] = edit->mask ? (char)edit->mask : edit->text[i];
        wk_disp(field, edit->len, 1);
        back = edit->len - edit->cursor;
    }
    if (back > 0) {
        char left[WK_EDIT_MAX];
        memset(left, '\b', (size_t)back);
        wk_disp(left, (int16_t)back, 1);
    }
    pf_link_hold(0);
}

/* A safe point: hand each line that came to the door, or show it. */
void nodes_deliver(void)
{
    if (nodes_busy || wk_kit.kernal_active || wk_kit.in_chat)
        return;
    pf_line got;
    while (pf_line_take(&got)) {
        wk_line line;
        memset(&line, 0, sizeof line);
        line.from_node = got.from_node;
        memcpy(line.from_name, got.from_name, sizeof line.from_name);
        memcpy(line.from_door, got.from_door, sizeof line.from_door);
        memcpy(line.text, got.text, sizeof line.text);
        line.cut = got.cut;
        line.lost = got.lost;
        nodes_busy = 1;
        if (wk_control.wk_on_line)
            wk_control.wk_on_line(&line);
        else
            wk_show_line(&line);
        nodes_busy = 0;
    }
}
}
