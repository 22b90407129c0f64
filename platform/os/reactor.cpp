/*
 * reactor.cpp - the platform's one event loop.
 *
 * Every source of events (the caller's link, the link writer's news, the
 * sysop's terminal, the listener waiting for a caller, a sysop's
 * connection, the sysop's shell) registers one entry that offers its
 * descriptor and events, what to do when it is ready, whether it has
 * something for the door without the descriptor, and what to send or paint
 * before the loop sleeps.  Only this loop waits for descriptors on the
 * door's thread (the few that wait alone say why: the connect-back while
 * the link opens, the door's own send when no writer could start, the
 * local shell); the rooms' questions answer from the state their entry
 * keeps and never read.  While the door computes, the kernel pass serves
 * the loop through pf_serve_while_busy: a look without waiting at most
 * once a tick, so a pass with nothing due costs no system call, and at
 * once when an armed descriptor (a sysop's socket) has raised SIGIO.
 */
#include "pf_os.h"
#include "wk_platform.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#define LOOP_MAX_SOURCES 16 /* link, news, terminal, listener, sysop slots, shell, and room */

static const pf_source *sources[LOOP_MAX_SOURCES];
static int source_count;
/* What the loop knows is as of this tick (a look or a wait): a kernel pass
   in the same tick looks no more. */
static int loop_fresh;
static uint32_t loop_fresh_tick;

#ifdef PF_COUNT_SYS_CALLS
unsigned long pf_sys_calls;
#endif

/* The descriptors of one turn and the source each belongs to. */
typedef struct loop_set {
    struct pollfd fds[LOOP_MAX_SOURCES];
    const pf_source *owner[LOOP_MAX_SOURCES];
    int n;
} loop_set;

/* Collect what every source wants watched now; a descriptor already
   watched by an earlier entry stays with that entry. */
static void loop_collect(loop_set *s)
{
    s->n = 0;
    for (int i = 0; i < source_count; i++) {
        short events = 0;
        int fd = sources[i]->watch ? sources[i]->watch(&events) : -1;
        if (fd < 0)
            continue;
        int seen = 0;
        for (int j = 0; j < s->n; j++)
            seen |= s->fds[j].fd == fd;
        if (seen)
            continue;
        s->fds[s->n].fd = fd;
        s->fds[s->n].events = events;
        s->fds[s->n].revents = 0;
        s->owner[s->n] = sources[i];
        s->n++;
    }
}

/* Hand readiness to the entries; non-zero when one said something came. */
static int loop_dispatch(const loop_set *s)
{
    int came = 0;
    for (int i = 0; i < s->n; i++)
        if (s->fds[i].revents && s->owner[i]->on_ready)
            came |= s->owner[i]->on_ready(s->fds[i].revents) != 0;
    return came;
}

/* One poll over the set, with the signal mask given while it waits (0:
   the mask as it is); -1 when interrupted by the host's end signal.  A
   masked poll that another signal interrupts answers 0, so that its caller
   works the time left out anew. */
static int loop_poll(loop_set *s, int timeout_ms, const sigset_t *mask)
{
    struct timespec ts = {timeout_ms / 1000, (long)(timeout_ms % 1000) * 1000000L};
    for (;;) {
        PF_SYS_CALL();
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

extern "C" {

/* Add a source to the loop; 0 when the table is full.  Adding one twice
   keeps one entry. */
int pf_loop_add(const pf_source *source)
{
    for (int i = 0; i < source_count; i++)
        if (sources[i] == source)
            return 1;
    if (source_count >= LOOP_MAX_SOURCES)
        return 0;
    sources[source_count++] = source;
    loop_fresh = 0;
    return 1;
}

/* Take a source out of the loop (unknown ones are ignored). */
void pf_loop_remove(const pf_source *source)
{
    for (int i = 0; i < source_count; i++) {
        if (sources[i] != source)
            continue;
        for (int j = i + 1; j < source_count; j++)
            sources[j - 1] = sources[j];
        source_count--;
        return;
    }
}

/* Let every source send or paint what waits (before_sleep: the loop is
   about to sleep, so the link hands everything over now). */
void pf_loop_flush(int before_sleep)
{
    for (int i = 0; i < source_count; i++)
        if (sources[i]->flush)
            sources[i]->flush(before_sleep);
}

/* Milliseconds until a source has something for the door without its
   descriptor: 0 now, -1 when none will. */
int pf_loop_pending(void)
{
    int soonest = -1;
    for (int i = 0; i < source_count; i++) {
        int ms = sources[i]->pending ? sources[i]->pending() : -1;
        if (ms >= 0 && (soonest < 0 || ms < soonest))
            soonest = ms;
    }
    return soonest;
}

/* One turn of the loop: wait up to timeout_ms (0: only look) for any
   source, with mask in force during the wait (0: as it is), and hand on
   what is ready.  -1 when the host's end signal broke the wait, else
   non-zero when a source said something came. */
int pf_loop_turn(int timeout_ms, const sigset_t *mask)
{
    /* This turn sees whatever an armed descriptor's signal announced. */
    pf_io_signal = 0;
    loop_set s;
    loop_collect(&s);
    int n = loop_poll(&s, timeout_ms, mask);
    if (n < 0)
        return -1;
    return n > 0 ? loop_dispatch(&s) : 0;
}

/* Arm fd: its readiness raises SIGIO on this (the door's) thread, whose
   handler only notes it for the next kernel pass. */
int pf_loop_wake_on(int fd)
{
    pf_process_signals();
    struct f_owner_ex owner = {F_OWNER_TID, (pid_t)gettid()};
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETOWN_EX, &owner) == 0 && fcntl(fd, F_SETSIG, SIGIO) == 0 &&
           fcntl(fd, F_SETFL, flags | O_ASYNC) == 0;
}

/* Serve while the door computes: the one place where a kernel pass turns
   the loop.  A look without waiting once a tick (the sources paint and
   send then too, so long output shows as it goes), and at once when an
   armed descriptor has signalled; nothing, and no call, otherwise. */
void pf_serve_while_busy(uint32_t now)
{
    if (!loop_fresh || now != loop_fresh_tick) {
        if (loop_fresh)
            pf_loop_flush(0);
        pf_loop_turn(0, 0);
        loop_fresh = 1;
        loop_fresh_tick = now;
    } else if (pf_io_signal) {
        pf_loop_turn(0, 0);
    }
}

/* What the loop knows is fresh as of tick now (a wait has just looked). */
void pf_poll_fresh_mark(uint32_t now)
{
    loop_fresh = 1;
    loop_fresh_tick = now;
}

/* Forget freshness, so that the next question looks again. */
void pf_poll_stale(void)
{
    loop_fresh = 0;
}
}
