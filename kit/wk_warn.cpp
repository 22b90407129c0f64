/*
 * wk_warn.cpp - the door's hooks before the call ends.
 *
 * A door may ask for two hooks: one when the caller's minutes left fall to
 * a number it names (to save a game before the time runs out), and one
 * with the kit's inactivity warning, shortly before an idle call ends.
 * The kernel pass notes that one is due (warn_check_time, warn_idle_due);
 * the hook runs at the next safe point, warn_run_due, which the kit's key
 * waits call after each pass: outside every kernel pass (so the hook may
 * itself wait for keys, and the kernel brings them in), never in chat,
 * once for each warning.  A line being edited is left before the hook and
 * drawn again after it.
 */
#include "wk_kit.h"

enum {
    WARN_TIME = 0x01,          /* the time hook is due */
    WARN_IDLE = 0x02,          /* the inactivity hook is due */
    WARN_NO_TIME_LIMIT = 0x04, /* wk_disable: time never runs out */
};

static wk_hook warn_time_hook;
static int16_t warn_time_at;    /* minutes left at which it runs */
static uint8_t warn_time_fired; /* it ran since the time fell to warn_time_at */
static wk_hook warn_idle_hook;
static uint8_t warn_due;     /* WARN_TIME, WARN_IDLE */
static uint8_t warn_running; /* a hook runs now */

extern "C" {

/* Run hook once when the caller's minutes left fall to minutes (1 or
   more; 0 or less, or a null hook, asks for none). */
void wk_on_time_left(int16_t minutes, wk_hook hook)
{
    warn_time_hook = minutes > 0 ? hook : 0;
    warn_time_at = minutes;
    warn_time_fired = 0;
    warn_due &= (uint8_t)~WARN_TIME;
}

/* Run hook with each inactivity warning (null: none). */
void wk_on_inactivity(wk_hook hook)
{
    warn_idle_hook = hook;
    warn_due &= (uint8_t)~WARN_IDLE;
}

/* Note the time hook due when the minutes left have fallen to its mark;
   more time again (the sysop's key) arms it anew. */
void warn_check_time(void)
{
    if (!warn_time_hook || (wk_control.wk_disable & WARN_NO_TIME_LIMIT) || dl_unlimited_time)
        return;
    if (wk_control.user_timelimit > warn_time_at) {
        warn_time_fired = 0;
        return;
    }
    if (!warn_time_fired) {
        warn_time_fired = 1;
        warn_due |= WARN_TIME;
    }
}

/* Note the inactivity hook due: the kit's warning has just gone out. */
void warn_idle_due(void)
{
    if (warn_idle_hook)
        warn_due |= WARN_IDLE;
}

/* Run the hooks that are due, where it is safe. */
void warn_run_due(void)
{
    if (!warn_due || warn_running || wk_kit.kernal_active || wk_kit.in_chat)
        return;
    warn_running = 1;
    const le_line *line = le_break();
    while (warn_due) {
        uint8_t which = (warn_due & WARN_TIME) ? WARN_TIME : WARN_IDLE;
        warn_due &= (uint8_t)~which;
        wk_hook hook = which == WARN_TIME ? warn_time_hook : warn_idle_hook;
        if (hook)
            hook();
    }
    le_redraw(line);
    warn_running = 0;
}

/* Forget the hooks, as at load time. */
void warn_forget(void)
{
    warn_time_hook = warn_idle_hook = 0;
    warn_time_at = 0;
    warn_time_fired = warn_due = warn_running = 0;
}
}
