/*
 * wk_input.cpp - the input ring and the kit's key input calls.
 *
 * Every byte the door reads, from the caller or from the sysop's keyboard,
 * passes through one 64-byte ring (wk_kit's input_buffer, b_head and
 * b_tail).  The kernel is its only producer (wk_ring_add), and it
 * takes the caller's bytes only while the ring has room: the rest waits in
 * the link and comes as the ring empties, so no paste is lost.  The calls
 * here consume it: wk_get_key, wk_clear_keybuffer and the line editor
 * wk_input_str.  A waiting wk_get_key runs one kernel pass per poll and
 * blocks in the platform's idle wait between polls, never spinning: until
 * input comes or, at the latest, until the tick at which the kernel has
 * something to do (a minute, the inactivity warning or timeout, a status
 * refresh while the console is seen), so an idle headless door wakes once
 * a minute, not every tick.
 */
#include "wk_kit.h"

extern "C" {

/* The ring index after i. */
static int16_t ring_next(int16_t i)
{
    return i + 1 >= (int16_t)sizeof wk_kit.input_buffer ? 0 : i + 1;
}

/* Append a byte to the input ring; dropped when full. */
void wk_ring_add(uint8_t byte)
{
    int16_t next = ring_next(wk_kit.b_head);
    if (next == wk_kit.b_tail)
        return;
    wk_kit.input_buffer[wk_kit.b_head] = byte;
    wk_kit.b_head = next;
}

/* Non-zero when the ring has no room for another byte. */
int wk_ring_full(void)
{
    return ring_next(wk_kit.b_head) == wk_kit.b_tail;
}

/* Take the oldest ring byte, 0 when empty. */
uint16_t wk_ring_take(void)
{
    if (wk_kit.b_head == wk_kit.b_tail)
        return 0;
    uint8_t byte = wk_kit.input_buffer[wk_kit.b_tail];
    wk_kit.b_tail = ring_next(wk_kit.b_tail);
    return byte;
}

/* Copy up to max of the oldest ring bytes into out, leaving them in the
   ring; how many were copied. */
int16_t wk_ring_peek(uint8_t *out, int16_t max)
{
    int16_t n = 0;
    for (int16_t i = wk_kit.b_tail; i != wk_kit.b_head && n < max; i = ring_next(i))
        out[n++] = wk_kit.input_buffer[i];
    return n;
}

/* Take the n oldest bytes out of the ring. */
void wk_ring_drop(int16_t n)
{
    while (n-- > 0 && wk_kit.b_tail != wk_kit.b_head)
        wk_kit.b_tail = ring_next(wk_kit.b_tail);
}

/* Keep the earliest of a deadline and a stamp plus n plus one tick (the
   first count at which "more than n ticks" holds), if that is after now. */
static void slice_due(int64_t *due, int64_t now, uint32_t stamp, int64_t n)
{
    int64_t at = (int64_t)stamp + n + 1;
    if (at > now && (*due < 0 || at < *due))
        *due = at;
}

/* Wait for input without busy-waiting, until the kernel has work or the
   tick until comes (-1: no tick of the caller's), whichever is first. */
static void slice_wait(int64_t until)
{
    WK_SYS_S &c = wk_control;
    /* A new screen size the door has not been told: its hook runs now, and
       the caller looks for input again before any sleep. */
    if (scr_notify())
        return;
    int64_t now = pf_ticks();
    int64_t due = until;
    if (due >= 0 && due <= now)
        return;
    /* Inside a kernel pass (a hook waiting for a key) nothing is due before
       the pass ends: wait one tick at a time as the kernel always did. */
    if (wk_kit.kernal_active) {
        pf_idle_wait();
        return;
    }
    slice_due(&due, now, wk_kit.last_minute, KERNEL_MINUTE_TICKS);
    if (c.wk_inactivity > 0) {
        int64_t timeout = (int64_t)c.wk_inactivity * KERNEL_TICKS_PER_SECOND;
        slice_due(&due, now, wk_kit.last_activity, timeout - KERNEL_WARNING_TICKS);
        slice_due(&due, now, wk_kit.last_activity, timeout);
    }
    /* The status line is refreshed only while someone sees it. */
    if (c.wk_status_on && pf_con_visible())
        slice_due(&due, now, wk_kit.last_statup, KERNEL_STATUS_TICKS);
    /* The platform blocks until link or keyboard input or that tick. */
    if (due < 0)
        pf_idle_wait();
    else
        pf_idle_wait_until((uint32_t)due);
}

/* Wait for input without busy-waiting, until the kernel has work at the
   latest. */
void wk_idle(void)
{
    slice_wait(-1);
}

/* Wait as wk_idle does, and at the latest until the tick count
   reaches tick (at once when it has). */
void wk_idle_until(uint32_t tick)
{
    slice_wait(tick);
}

/* A kernel pass where the door asks for a key: the door's warning hooks
   run after it, outside the pass, and lines from other nodes are shown,
   since both are safe there. */
void wk_key_pass(void)
{
    wk_kernal();
    warn_run_due();
    nodes_deliver();
}

/* One key from the caller or the sysop; 0 when none and wait is 0. */
int16_t wk_get_key(int16_t wait)
{
    if (!wk_kit.inited)
        wk_init();
    for (;;) {
        wk_key_pass();
        if (wk_kit.b_head != wk_kit.b_tail)
            return (int16_t)wk_ring_take();
        if (!wait)
            return 0;
        wk_idle();
    }
}

/* Drop type-ahead. */
void wk_clear_keybuffer(void)
{
    wk_kit.b_head = wk_kit.b_tail = 0;
    if (!wk_kit.inited)
        wk_init();
    if (wk_control.baud != 0)
        pf_link_purge(wk_control.port);
    wk_kernal();
}

/* Read an edited line of at most max_length characters in min..max. */
void wk_input_str(char *buffer, int16_t max_length, uint8_t min_char, uint8_t max_char)
{
    int16_t count = 0;
    le_line line = {buffer, 0, 0, 0};
    if (!wk_kit.inited)
        wk_init();
    for (;;) {
        /* The line on show while the key is awaited, for text that must
           leave and redraw it. */
        line.len = line.cursor = count;
        le_waiting(&line);
        uint8_t key = (uint8_t)wk_get_key(1);
        le_waiting(0);
        /* Today's terminals send DEL for Backspace. */
        if (key == 0x7F)
            key = '\b';
        if (key == '\r') {
            buffer[count] = 0;
            wk_disp_str("\n\r");
            return;
        }
        if (key == '\b' && count > 0) {
            wk_disp_str(tx_backspace);
            count--;
            continue;
        }
        if (key < min_char || key > max_char || count >= max_length)
            continue;
        char echo[2] = {(char)key, 0};
        wk_disp_str(echo);
        buffer[count++] = (char)key;
    }
}

/* 80h while the caller's carrier is present, 0 when gone or local; a door
   that asks in a loop of its own computing has the link looked at as a
   kernel pass does. */
uint16_t wk_carrier(void)
{
    if (wk_control.baud == 0)
        return 0;
    pf_serve_while_busy(pf_ticks());
    return pf_link_status(wk_control.port) & PF_STATUS_CARRIER;
}
}
