/*
 * wk_kernel.cpp - the kernel pass, the kit's periodic service routine.
 *
 * The kit has no threads or timers: every input poll and every block of
 * output runs one pass of wk_kernal.  A pass checks carrier, the inactivity
 * timeout and the caller's minutes, takes one sysop key (wk_hotkeys.cpp),
 * refreshes the status line when due and seen (wk_status.cpp), moves the
 * caller's bytes into the input ring as far as it has room (the rest waits
 * in the link for the next pass) and ends the call when the time is up.
 * The kit's warnings leave a line being edited and draw it again
 * (wk_edit.cpp); the door's warning hooks are only noted here and run
 * after the pass (wk_warn.cpp).
 * All timing is in ticks; a period of N ticks has passed when now is
 * greater than the stamp plus N.  Each pass first lets the platform serve
 * its event sources (pf_serve_while_busy: once a tick, or at once for a
 * sysop's socket that has news).  A pass with nothing due asks the platform
 * only for the ticks (one clock read), that service (no system call), the
 * link status (twice), whether a key waits and the link's count of
 * screen-size news (wk_screen.cpp takes a new size).
 */
#include "wk_kit.h"

#include <stdio.h>

extern "C" {

enum {
    KERNEL_NO_CARRIER_CHECK = 0x02, /* wk_disable: carrier is not watched */
    KERNEL_NO_TIME_LIMIT = 0x04,    /* wk_disable: time never runs out */
};

/* More than n ticks have passed between stamp and now. */
static int kernel_past(uint32_t now, uint32_t stamp, int32_t n)
{
    /* The platform's tick count never restarts, so raw counts compare. */
    return (int64_t)now > (int64_t)stamp + n;
}

/* End an idle call, with a warning shortly before. */
static void kernel_inactivity(uint32_t now)
{
    WK_SYS_S &c = wk_control;
    /* 0 turns the timeout off; a negative timeout is taken as off too. */
    if (c.wk_inactivity <= 0)
        return;
    /* In 32 bits, so any timeout up to 32767 seconds works. */
    int32_t timeout = (int32_t)c.wk_inactivity * KERNEL_TICKS_PER_SECOND;
    /* A line being edited is left for the kit's texts (and drawn again
       after a warning). */
    if (kernel_past(now, wk_kit.last_activity, timeout)) {
        le_break();
        wk_disp_str(c.wk_inactivity_timeout);
        wk_exit(4, 1);
    } else if (kernel_past(now, wk_kit.last_activity, timeout - KERNEL_WARNING_TICKS)) {
        if (!wk_kit.warned) {
            le_say(c.wk_inactivity_warning);
            wk_kit.warned = 1;
            warn_idle_due();
        }
    } else {
        wk_kit.warned = 0;
    }
}

/* Count the caller's minutes down, warning while few are left. */
static void kernel_minute(uint32_t now)
{
    WK_SYS_S &c = wk_control;
    if (!kernel_past(now, wk_kit.last_minute, KERNEL_MINUTE_TICKS))
        return;
    wk_kit.last_minute = now;
    if (c.user_timelimit > INT16_MIN) /* no wrap to plenty of time */
        c.user_timelimit--;
    if (c.user_timelimit > 3 || (c.wk_disable & KERNEL_NO_TIME_LIMIT) || dl_unlimited_time)
        return;
    /* A warning longer than its buffer is cut to fit. */
    char warning[80];
    snprintf(warning, sizeof warning, c.wk_time_warning, (int)c.user_timelimit);
    le_say(warning);
}

/* Move what the link has received into the input ring while the ring has
   room (with the caller's keyboard off the bytes are read and dropped);
   what does not fit waits in the link, which is told so that it wakes no
   wait for it, and comes as the ring empties. */
void wk_take_link_input(uint32_t now)
{
    WK_SYS_S &c = wk_control;
    int full = 0;
    while (pf_link_status(c.port) & PF_STATUS_RXREADY) {
        wk_kit.last_activity = now;
        if (c.wk_user_keyboard_on && wk_ring_full()) {
            full = 1;
            break;
        }
        uint8_t byte = pf_link_rx(c.port);
        if (c.wk_user_keyboard_on) {
            wk_ring_add(byte);
            wk_kit.sysop_key = 0;
        }
    }
    if (full != wk_kit.link_input_held) {
        wk_kit.link_input_held = (uint8_t)full;
        pf_link_rx_hold(c.port, full);
    }
}

/* Tell the sysop's socket what it shows of the call when it may have
   changed: the platform keeps copies, never pointers into the control
   block. */
void wk_tell_sysop(uint32_t now)
{
    WK_SYS_S &c = wk_control;
    if (now == wk_kit.told_tick && c.user_timelimit == wk_kit.told_minutes &&
        c.user_wantchat == wk_kit.told_paging && wk_kit.in_chat == wk_kit.told_chatting)
        return;
    wk_kit.told_tick = now;
    wk_kit.told_minutes = c.user_timelimit;
    wk_kit.told_paging = c.user_wantchat;
    wk_kit.told_chatting = wk_kit.in_chat;
    pf_sysop_facts(c.user_name, c.user_handle, c.user_timelimit, c.user_wantchat, wk_kit.in_chat);
}

/* One pass: carrier, inactivity, minutes, sysop keys, status, caller input. */
void wk_kernal(void)
{
    WK_SYS_S &c = wk_control;
    if (wk_kit.kernal_active)
        return;
    wk_kit.kernal_active = 1;
    /* A door may run the kernel before any other kit call. */
    if (!wk_kit.inited)
        wk_init();
    uint32_t now = pf_ticks();
    pf_serve_while_busy(now);

    /* The host's SIGHUP, SIGTERM or SIGINT ends the call like a lost
       carrier, local calls included. */
    if (pf_end_requested() || (c.baud != 0 && !(c.wk_disable & KERNEL_NO_CARRIER_CHECK) &&
                               !(pf_link_status(c.port) & PF_STATUS_CARRIER)))
        wk_exit(1, 0);

    kernel_inactivity(now);
    kernel_minute(now);

    int refresh = 0;
    if (pf_key_waiting()) {
        uint16_t key = pf_key_read();
        wk_kit.last_activity = now;
        refresh = wk_hotkey_dispatch(key);
        /* Chat or the shell may have run for a while. */
        now = pf_ticks();
    }

    if (!refresh) {
        if (wk_kit.last_status != c.wk_status_on)
            wk_set_statusline(1);
        wk_kit.last_status = c.wk_status_on;
        /* Nobody sees the status line: the refresh waits until someone
           does, and then comes at once. */
        refresh = kernel_past(now, wk_kit.last_statup, KERNEL_STATUS_TICKS) && pf_con_visible();
    }
    if (refresh) {
        wk_kit.last_statup = now;
        wk_status_refresh();
    }

    if (c.baud != 0) {
        wk_take_link_input(now);
        scr_follow();
    }

    wk_tell_sysop(now);
    /* The door's time hook, run after the pass (wk_warn.cpp). */
    warn_check_time();
    if (c.user_timelimit <= 0 && !(c.wk_disable & KERNEL_NO_TIME_LIMIT) && !dl_unlimited_time) {
        le_break();
        wk_disp_str(c.wk_no_time);
        wk_exit(3, 0);
    }
    wk_kit.kernal_active = 0;
}
}
