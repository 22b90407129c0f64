/*
 * idle.cpp - the kit's idle waits, on the platform's event loop.
 *
 * pf_idle_wait lets every source send and paint what waits and then sleeps
 * in the loop until input arrives or the tick count moves on;
 * pf_idle_wait_until sleeps likewise until a tick the kit names, waking
 * early for input, the host's end signal, a change of the caller's screen
 * size and a source's own deadline (the key decoder settling a broken-off
 * sequence).  Nothing here busy-waits.
 */
#include "pf_os.h"
#include "pf_link.h"
#include "wk_platform.h"

#include <signal.h>

#define IDLE_POLL_MAX_MS 600000 /* a long wait looks anew this often */
#define IDLE_GIVE_UP_MS 60      /* a tick and a coarse clock step */

/* Milliseconds until the tick count moves on, 1 at least. */
static int idle_ms_to_tick(void)
{
    long long ms = pf_ms_until_tick(pf_ticks() + 1);
    return ms < 1 ? 1 : (int)ms;
}

extern "C" {

/* Block until link or keyboard input arrives or one tick has passed. */
void pf_idle_wait(void)
{
    pf_loop_flush(1);
    if (pf_link_rx_waiting())
        return;
    uint32_t start_tick = pf_ticks();
    uint32_t sizes = pf_link_size_changes(0);
    /* One tick and a step of the coarse tick clock, whatever it says. */
    long long give_up = pf_now_ms() + IDLE_GIVE_UP_MS;
    for (;;) {
        long long left = give_up - pf_now_ms();
        int timeout = idle_ms_to_tick();
        if (left < timeout)
            timeout = left < 1 ? 1 : (int)left;
        int n = pf_loop_turn(timeout, 0);
        if (n != 0 || pf_link_size_changes(0) != sizes)
            break;
        if (pf_ticks() != start_tick || pf_now_ms() >= give_up)
            break;
    }
    pf_poll_fresh_mark(pf_ticks());
}

/* Sleep until the tick count reaches tick or the host's end signal comes
   (one that came before is no reason to wake), the loop serving its
   sources meanwhile; input does not end it, so a
   wait that takes no input (a lock being waited for) cannot spin on it. */
void pf_idle_sleep_until(uint32_t tick)
{
    pf_loop_flush(1);
    sigset_t before;
    PF_SYS_CALL();
    pf_end_signals_hold(0, &before);
    /* An end already asked for (a lock waited for while the door ends)
       does not cut the sleep short, or the waiter would spin. */
    int ended_before = pf_end_signal != 0;
    while (ended_before || !pf_end_signal) {
        long long ms = pf_ms_until_tick(tick);
        if (ms <= 0)
            break;
        pf_loop_turn(ms > IDLE_POLL_MAX_MS ? IDLE_POLL_MAX_MS : (int)ms, &before);
    }
    PF_SYS_CALL();
    sigprocmask(SIG_SETMASK, &before, 0);
    pf_poll_fresh_mark(pf_ticks());
}

/* Block until link or keyboard input arrives, the host's end signal comes,
   the caller's screen changes size, the tick count reaches tick or a
   source has something to give (the key decoder settles a broken-off
   sequence); bytes that wait go out meanwhile. */
void pf_idle_wait_until(uint32_t tick)
{
    pf_loop_flush(1);
    if (pf_link_rx_waiting())
        return;
    /* The end signals and a window change get in only during the poll, so
       one that comes just before it cannot leave the door asleep until the
       tick. */
    sigset_t before;
    PF_SYS_CALL();
    pf_end_signals_hold(SIGWINCH, &before);
    uint32_t sizes = pf_link_size_changes(0);
    while (!pf_end_signal) {
        long long ms = pf_ms_until_tick(tick);
        int soonest = pf_loop_pending();
        if (ms <= 0 || soonest == 0)
            break;
        if (soonest > 0 && soonest < ms)
            ms = soonest;
        int n = pf_loop_turn(ms > IDLE_POLL_MAX_MS ? IDLE_POLL_MAX_MS : (int)ms, &before);
        if (n != 0 || pf_link_size_changes(0) != sizes)
            break;
    }
    PF_SYS_CALL();
    sigprocmask(SIG_SETMASK, &before, 0);
    pf_poll_fresh_mark(pf_ticks());
}
}
