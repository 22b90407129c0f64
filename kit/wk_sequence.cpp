/*
 * wk_sequence.cpp - colour, cursor, repeat and clear-line for both screens,
 * and saving, restoring, hiding and showing the caller's cursor.
 *
 * Each operation is turned into the bytes the caller's terminal speaks:
 * AVATAR level 0 when user_avatar is set, ANSI when user_ansi is set, plain
 * text otherwise.  Sequences go to the caller through wk_disp with local
 * echo off; the local screen is changed through the console directly.
 * AVATAR level 0 has no saved cursor: the kit keeps the place itself and
 * moves back to it; nor a hidden one, so hiding is for ANSI callers only.
 *
 * A kernel pass may run chat, which sets colours itself: wk_set_attrib is
 * one output call (wk_kit.h), which works its change out after its first
 * pass, from the colour the caller has then.
 */
#include "wk_kit.h"

#include <stdio.h>
#include <string.h>

/* ANSI foreground parameter of each colour number; background adds 10. */
static const uint8_t ibm2ansii[8] = {30, 34, 32, 36, 31, 35, 33, 37};

/* An ANSI sequence being built. */
typedef struct wk_sequence {
    char buf[40];
    int len;
    uint8_t yet; /* the first parameter has been written */
} wk_sequence;

enum {
    ATTR_BRIGHT = 0x08,
    ATTR_BLINK = 0x80,
    ATTR_NONE = 0xFF, /* wk_kit.cur_attrib: no colour set yet */
};

/* Append one parameter: ESC [ before the first, ';' before the others. */
static void add_to_sequence(wk_sequence *seq, uint8_t value)
{
    char text[6];
    int n = 0;
    if (!seq->yet) {
        text[n++] = '\x1b';
        text[n++] = '[';
    } else {
        text[n++] = ';';
    }
    seq->yet = 1;
    if (value >= 100)
        text[n++] = (char)('0' + value / 100);
    if (value >= 10)
        text[n++] = (char)('0' + value / 10 % 10);
    text[n++] = (char)('0' + value % 10);
    /* Cut to fit, leaving room for the final letter. */
    int room = (int)sizeof seq->buf - 1 - seq->len;
    if (n > room)
        n = room > 0 ? room : 0;
    memcpy(seq->buf + seq->len, text, (size_t)n);
    seq->len += n;
}

/* Build the ANSI parameters that take the caller from old to attr. */
static void ansi_colour(wk_sequence *seq, uint8_t old, uint8_t attr)
{
    seq->len = 0;
    seq->yet = 0;
    int none = old == ATTR_NONE;
    if ((!(attr & ATTR_BRIGHT) && (none || (old & ATTR_BRIGHT))) ||
        (!(attr & ATTR_BLINK) && (none || (old & ATTR_BLINK)))) {
        add_to_sequence(seq, 0);
        none = 1;
    }
    if ((attr & ATTR_BRIGHT) && (none || !(old & ATTR_BRIGHT)))
        add_to_sequence(seq, 1);
    if ((attr & ATTR_BLINK) && (none || !(old & ATTR_BLINK)))
        add_to_sequence(seq, 5);
    if (none || (old & 0x07) != (attr & 0x07))
        add_to_sequence(seq, ibm2ansii[attr & 0x07]);
    if (none || (old & 0x70) != (attr & 0x70))
        add_to_sequence(seq, (uint8_t)(ibm2ansii[(attr >> 4) & 0x07] + 10));
    if (seq->yet && seq->len < (int)sizeof seq->buf - 1)
        seq->buf[seq->len++] = 'm';
}

extern "C" {

/* Set the text attribute on both screens (ANSI or AVATAR callers). */
void wk_set_attrib(uint8_t attr)
{
    WK_SYS_S &c = wk_control;
    if (!c.user_avatar && !c.user_ansi)
        return;
    /* ANSI's sequence from no colour is never empty. */
    int unchanged = attr == wk_kit.cur_attrib && attr != ATTR_NONE;
    if (unchanged || (!c.user_ansi && attr == wk_kit.cur_attrib)) {
        if (c.user_ansi)
            pf_con_set_attr(attr);
        return; /* nothing to send: no output call */
    }
    /* One output call; its pass comes first, so the change is worked out
       from the colour the caller has after it (chat sets colours too). */
    wk_out_begin();
    if (c.user_avatar && attr != wk_kit.cur_attrib) {
        const char seq[3] = {0x16, 0x01, (char)attr};
        wk_disp(seq, 3, 0);
        wk_kit.cur_attrib = attr;
        pf_con_set_attr(attr);
    }
    if (c.user_ansi) {
        wk_sequence seq;
        ansi_colour(&seq, wk_kit.cur_attrib, attr);
        if (seq.len > 0)
            wk_disp(seq.buf, (int16_t)seq.len, 0);
        wk_kit.cur_attrib = attr;
        pf_con_set_attr(attr);
    }
    wk_out_end(1);
}

/* Move the cursor on both screens (ANSI or AVATAR callers). */
void wk_set_cursor(int16_t row, int16_t col)
{
    WK_SYS_S &c = wk_control;
    if (c.user_avatar) {
        pf_con_goto(col, row);
        const char seq[4] = {0x16, 0x08, (char)row, (char)col};
        wk_disp(seq, 4, 0);
    }
    if (c.user_ansi) {
        char seq[40];
        int n = snprintf(seq, sizeof seq, "\x1b[%d;%dH", (int)row, (int)col);
        wk_disp(seq, (int16_t)n, 0);
        pf_con_goto(col, row);
    }
}

/* Show a character count times, in runs of up to 255. */
void wk_repeat(uint8_t ch, uint16_t count)
{
    while (count > 0) {
        uint8_t n = count > 255 ? 255 : (uint8_t)count;
        char buf[256];
        memset(buf, ch, n);
        buf[n] = 0;
        pf_con_puts(buf);
        if (wk_control.user_avatar) {
            const char seq[3] = {0x19, (char)ch, (char)n};
            wk_disp(seq, 3, 0);
        } else {
            wk_disp(buf, n, 0);
        }
        count -= n;
    }
}

/* Clear from the cursor to the end of the line (the window's last column,
   the caller's on a remote call, is left alone). */
void wk_clr_line(void)
{
    pf_con_state s;
    pf_con_query(&s);
    int n = (s.right - s.left + 1) - s.curx;
    if (n < 0)
        n = 0;
    char buf[2 * 255 + 1];
    memset(buf, ' ', n);
    memset(buf + n, '\b', n);
    buf[2 * n] = 0;
    pf_con_puts(buf);
    if (wk_control.user_avatar)
        wk_disp(tx_avatar_clear_eol, sizeof tx_avatar_clear_eol, 0);
    else if (wk_control.user_ansi)
        wk_disp(tx_ansi_clear_eol, sizeof tx_ansi_clear_eol, 0);
    else
        wk_disp(buf, (int16_t)(2 * n), 0);
}

/* Where wk_save_cursor found the cursor; caller 0xFF: nothing saved. */
static pf_con_state saved_cursor = {0, 0, 0, 0, 0, 0, 0, 0xFF};

/* Forget the saved cursor, as at load time. */
void seq_forget(void)
{
    memset(&saved_cursor, 0, sizeof saved_cursor);
    saved_cursor.caller = 0xFF;
}

/* Note where the caller's cursor is (ANSI or AVATAR callers). */
void wk_save_cursor(void)
{
    WK_SYS_S &c = wk_control;
    if (!wk_kit.inited)
        wk_init();
    if (!c.user_ansi && !c.user_avatar)
        return;
    pf_con_query(&saved_cursor);
    if (c.user_ansi && !c.user_avatar)
        wk_disp("\x1b[s", 3, 0);
}

/* Put the caller's cursor back where wk_save_cursor found it. */
void wk_restore_cursor(void)
{
    WK_SYS_S &c = wk_control;
    if (!wk_kit.inited)
        wk_init();
    if ((!c.user_ansi && !c.user_avatar) || saved_cursor.caller == 0xFF)
        return;
    if (c.user_avatar) {
        wk_set_cursor(saved_cursor.cury, saved_cursor.curx);
        return;
    }
    wk_disp("\x1b[u", 3, 0);
    pf_con_goto(saved_cursor.curx, saved_cursor.cury);
    /* Some terminals bring the colour of the save back too: the kit's
       colour goes again in full. */
    uint8_t attr = wk_kit.cur_attrib;
    if (attr != 0xFF) {
        wk_kit.cur_attrib = 0xFF;
        wk_set_attrib(attr);
    }
}

/* Hide (on 0) or show the caller's cursor (ANSI callers). */
static void cursor_shown(int on)
{
    if (!wk_kit.inited)
        wk_init();
    if (wk_control.user_ansi && !wk_control.user_avatar)
        wk_disp(on ? "\x1b[?25h" : "\x1b[?25l", 6, 0);
}

/* Hide the caller's cursor (ANSI callers). */
void wk_hide_cursor(void)
{
    cursor_shown(0);
}

/* Show the caller's cursor again (ANSI callers). */
void wk_show_cursor(void)
{
    cursor_shown(1);
}
}
