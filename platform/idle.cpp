/*
 * idle.cpp - the idle wait and the readiness poller.
 *
 * One poll() serves the caller's link and the sysop's terminal together.
 * pf_poll_fresh polls them without blocking at most once per tick, so that
 * status questions in a kernel pass with nothing due cost no system call;
 * pf_idle_wait sends what waits, paints the sysop's view and then blocks in
 * the same poll until input arrives or the tick count moves on;
 * pf_idle_wait_until blocks likewise until a tick the kit names, waking
 * early for input, the host's end signal, room for bytes that wait and the
 * key decoder's own deadline.  Nothing here busy-waits.
 */
#include "clock.h"
#include "link.h"
#include "pf_internal.h"
#include "sysop_door.h"
#include "wk_platform.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <time.h>

#define IDLE_POLL_MAX_MS 600000       /* a long wait polls anew this often */
#define IDLE_GIVE_UP_MS 60            /* a tick and a coarse clock step */

static int poll_fresh_valid;
static uint32_t poll_fresh_tick;

/* The descriptors to watch: link input, room to send, the sysop's keys. */
typedef struct idle_set {
    struct pollfd fds[3 + PF_SYSOP_FDS];
    int n;
    int link, out, term;   /* index in fds, or -1 */
    int sysop, nsysop;     /* the sysop socket's descriptors: first, count */
} idle_set;

/* Add a descriptor to the set, merging events when it is already there. */
static int idle_add(idle_set *s, int fd, short events)
{
    if (fd < 0)
        return -1;
    for (int i = 0; i < s->n; i++) {
        if (s->fds[i].fd == fd) {
            s->fds[i].events |= events;
            return i;
        }
    }
    s->fds[s->n].fd = fd;
    s->fds[s->n].events = events;
    s->fds[s->n].revents = 0;
    return s->n++;
}

/* Collect what is to be watched now. */
static void idle_collect(idle_set *s)
{
    s->n = 0;
    s->link = idle_add(s, pf_link_poll_fd(), POLLIN);
    s->out = idle_add(s, lk_tx_poll_fd(), POLLOUT);
    s->term = idle_add(s, pf_term_poll_fd(), POLLIN);
    s->sysop = s->n;
    s->nsysop = pf_sysop_poll_fds(s->fds + s->n, PF_SYSOP_FDS);
    s->n += s->nsysop;
}

/* Hand readiness to its rooms; non-zero when input (or a hang-up) came. */
static int idle_dispatch(const idle_set *s)
{
    int input = 0;
    int link_rev = 0;
    if (s->link >= 0)
        link_rev |= s->fds[s->link].revents;
    if (s->out >= 0 && s->out != s->link) {
        if (s->fds[s->out].revents & (POLLOUT | POLLERR | POLLHUP))
            lk_flush_try();
    }
    if (link_rev & ~POLLOUT)
        input = 1;
    if (link_rev)
        pf_link_on_ready(link_rev);
    /* One descriptor cannot be both the link and the sysop's; the link keeps it. */
    if (s->term >= 0 && s->term != s->link && s->fds[s->term].revents) {
        pf_term_on_ready();
        input = 1;
    }
    if (s->nsysop && pf_sysop_on_ready(s->fds + s->sysop, s->nsysop))
        input = 1;
    return input;
}

/* One poll over the set, with the signal mask given while it waits (0:
   the mask as it is); -1 when interrupted by the host's end signal.  A
   masked poll that another signal interrupts answers 0, so that its caller
   works the time left out anew. */
static int idle_poll(idle_set *s, int timeout_ms, const sigset_t *mask)
{
    struct timespec ts = {timeout_ms / 1000, (long)(timeout_ms % 1000) * 1000000L};
    for (;;) {
        lk_sys_calls++;
        struct pollfd *fds = s->n ? s->fds : 0;
        int n = mask ? ppoll(fds, (nfds_t)s->n, &ts, mask) : poll(fds, (nfds_t)s->n, timeout_ms);
        if (n >= 0)
            return n;
        if (errno != EINTR || pf_end_signal)
            return -1;
        if (mask)
            return 0;
    }
}

/* Milliseconds until the tick count moves on, 1 at least. */
static int idle_ms_to_tick(void)
{
    long long ms = pf_ms_until_tick(pf_ticks() + 1);
    return ms < 1 ? 1 : (int)ms;
}

/* Milliseconds of the monotonic clock. */
static long long idle_now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

extern "C" {

/* Non-zero when a multitasker wants the time slice back (never on Linux). */
int pf_multitasker(void)
{
    return 0;
}

/* Poll link and terminal without blocking, at most once a tick; the
   sysop's view is painted then too, so long output shows as it goes. */
void pf_poll_fresh(void)
{
    pf_poll_fresh_at(pf_ticks());
}

/* pf_poll_fresh with the tick count already read. */
void pf_poll_fresh_at(uint32_t now)
{
    if (poll_fresh_valid && now == poll_fresh_tick)
        return;
    if (poll_fresh_valid)
        pf_term_present();
    idle_set s;
    idle_collect(&s);
    if (idle_poll(&s, 0, 0) > 0)
        idle_dispatch(&s);
    poll_fresh_valid = 1;
    poll_fresh_tick = now;
}

/* Forget freshness, so that the next question polls again. */
void pf_poll_stale(void)
{
    poll_fresh_valid = 0;
}

/* Block until link or keyboard input arrives or one tick has passed. */
void pf_idle_wait(void)
{
    lk_flush_try();
    pf_term_present();
    if (lk_rx_waiting())
        return;
    uint32_t start_tick = pf_ticks();
    /* One tick and a step of the coarse tick clock, whatever it says. */
    long long give_up = idle_now_ms() + IDLE_GIVE_UP_MS;
    for (;;) {
        idle_set s;
        idle_collect(&s);
        long long left = give_up - idle_now_ms();
        int timeout = idle_ms_to_tick();
        if (left < timeout)
            timeout = left < 1 ? 1 : (int)left;
        int n = idle_poll(&s, timeout, 0);
        if (n < 0)
            break;
        if (n > 0 && idle_dispatch(&s))
            break;
        if (pf_ticks() != start_tick || idle_now_ms() >= give_up)
            break;
    }
    poll_fresh_valid = 1;
    poll_fresh_tick = pf_ticks();
}

/* Block until link or keyboard input arrives, the host's end signal comes,
   the tick count reaches tick or the sysop's key decoder has a key to give
   (a broken-off sequence is settled); bytes that wait go out meanwhile. */
void pf_idle_wait_until(uint32_t tick)
{
    lk_flush_try();
    pf_term_present();
    if (lk_rx_waiting())
        return;
    /* The end signals get in only during the poll, so one that comes just
       before it cannot leave the door asleep until the tick. */
    sigset_t ends, before;
    sigemptyset(&ends);
    sigaddset(&ends, SIGHUP);
    sigaddset(&ends, SIGTERM);
    sigaddset(&ends, SIGINT);
    lk_sys_calls++;
    sigprocmask(SIG_BLOCK, &ends, &before);
    while (!pf_end_signal) {
        long long ms = pf_ms_until_tick(tick);
        int keys = pf_term_key_wait_ms();
        if (ms <= 0 || keys == 0)
            break;
        if (keys > 0 && keys < ms)
            ms = keys;
        idle_set s;
        idle_collect(&s);
        int n = idle_poll(&s, ms > IDLE_POLL_MAX_MS ? IDLE_POLL_MAX_MS : (int)ms, &before);
        if (n < 0)
            break;
        if (n > 0 && idle_dispatch(&s))
            break;
    }
    lk_sys_calls++;
    sigprocmask(SIG_SETMASK, &before, 0);
    poll_fresh_valid = 1;
    poll_fresh_tick = pf_ticks();
}
}
