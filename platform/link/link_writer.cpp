/*
 * link_writer.cpp - sending what waits in the caller link's transmit ring:
 * the send lock, the door's own sends, its waits for room, and the writer
 * thread.
 *
 * link.cpp queues the door's output in the ring and tells this room after
 * each output call.  The door's thread sends what waits itself when the
 * ring is full and before it sleeps, and right after its first output
 * calls; a writer thread, started for a remote call the first time bytes
 * are left waiting (or once the door writes often), and owning only the
 * output side of the descriptor, covers the rest as a driver empties its
 * transmit buffer by itself: bytes that wait go out within a tick whatever
 * the door does next, and a peer that takes nothing yet is waited for
 * there.  Whoever sends holds the send lock, so bytes leave in order; no
 * byte or line costs a system call of its own, and the door's thread wakes
 * the writer only when it sleeps (once a burst) or must take over a wait
 * for room.  A carrier lost while sending is news in the event loop (an
 * eventfd entry), so a door asleep there hears of it at once.
 */
#include "pf_link.h"
#include "pf_os.h"
#include "wk_platform.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

/* A peer that takes no byte for this long has gone (the door cannot wait
   for ever inside a transmit call: its kernel would not run). */
#define LK_STALL_MS 30000
#define LK_WAIT_SLICE_MS 100
/* The writer gathers a burst this long before sending: under a tick. */
#define LK_BATCH_MS 40
/* After the host's end signal the ending waits this long for the rest. */
#define LK_END_GRACE_MS 200

/* Where the writer is in its life.  Only the door's thread starts and
   stops it; while it runs, every change is made under its lock. */
enum wr_state {
    WR_NONE,     /* no link wants one */
    WR_WANTED,   /* it starts the first time bytes would wait */
    WR_ALONE,    /* it could not start: the door's thread sends alone */
    WR_ASLEEP,   /* it runs, and waits for a first byte */
    WR_AWAKE,    /* it runs: gathers a burst and sends it */
    WR_STOPPING, /* told to end: what waits is dropped */
};

/* How the door's thread waits for room: on the writer's condition
   variable, or (once a slice has gone by without room) in the event loop. */
enum wr_wait { WR_NOT_WAITING, WR_WAITS_ON_WRITER, WR_WAITS_IN_LOOP };

/* The writer thread and what the door's thread tells it.  The members
   marked atomic are read without the lock. */
static struct {
    pthread_t thread;
    pthread_mutex_t lock;
    pthread_cond_t work; /* the writer waits here */
    pthread_cond_t room; /* the door's thread waits here */
    int state;           /* atomic: a wr_state */
    int urgent;          /* send now, without gathering */
    int waiting;         /* atomic: a wr_wait */
    int news_fd;         /* atomic: an eventfd, the writer's news for the loop */
    int direct_left;     /* output calls still sent by the door's thread */
    int held;            /* a kit call's blocks are still coming */
} wr = {0,
        PTHREAD_MUTEX_INITIALIZER,
        PTHREAD_COND_INITIALIZER,
        PTHREAD_COND_INITIALIZER,
        WR_NONE,
        0,
        WR_NOT_WAITING,
        -1,
        0,
        0};

/* The writer's state now. */
static int wr_now(void)
{
    return __atomic_load_n(&wr.state, __ATOMIC_SEQ_CST);
}

/* Move the writer to a state. */
static void wr_set(int state)
{
    __atomic_store_n(&wr.state, state, __ATOMIC_SEQ_CST);
}

/* Non-zero while the writer thread runs. */
int lk_writer_running(void)
{
    return wr_now() >= WR_ASLEEP;
}

/* Tell a door asleep in the event loop that the writer has news (the
   carrier went, or room was made); nothing when no writer runs. */
void lk_writer_news(void)
{
    int news = __atomic_load_n(&wr.news_fd, __ATOMIC_SEQ_CST);
    uint64_t one = 1;
    if (news >= 0 && write(news, &one, sizeof one) < 0) {
        /* the counter is full: the door has been told already */
    }
}

/* The monotonic time ms milliseconds from now, for a timed wait. */
static struct timespec lk_deadline(long ms)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    long ns = t.tv_nsec + ms * 1000000L;
    t.tv_sec += ns / 1000000000L;
    t.tv_nsec = ns % 1000000000L;
    return t;
}

/* One write of what waits (up to two pieces of the ring), without
   blocking; the send lock is held. */
static ssize_t lk_write_queued(void)
{
    uint32_t out = lk_link.tx_out;
    uint32_t len = lk_tx_queued();
    uint32_t at = out % LK_TX_SIZE;
    uint32_t first = len < LK_TX_SIZE - at ? len : LK_TX_SIZE - at;
    struct iovec iov[2] = {{lk_link.tx + at, first}, {lk_link.tx, len - first}};
    int pieces = len > first ? 2 : 1;
    if (lk_link.is_socket) {
        struct msghdr msg;
        memset(&msg, 0, sizeof msg);
        msg.msg_iov = iov;
        msg.msg_iovlen = (size_t)pieces;
        return sendmsg(lk_link.wfd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    return writev(lk_link.wfd, iov, pieces);
}

/* Whoever writes to the descriptor holds this: the door's thread or the
   writer, never both. */
static pthread_mutex_t send_lock = PTHREAD_MUTEX_INITIALIZER;

/* One attempt to send what waits, from either thread: 1 when bytes went,
   0 when the peer takes nothing now, -1 when the caller has gone. */
static int lk_send_once(void)
{
    pthread_mutex_lock(&send_lock);
    int result = 0;
    for (;;) {
        if (!lk_has_carrier() || lk_tx_queued() == 0)
            break;
        ssize_t n = lk_write_queued();
        if (n > 0) {
            __atomic_add_fetch(&lk_link.tx_out, (uint32_t)n, __ATOMIC_SEQ_CST);
            result = 1;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            lk_lose(); /* EPIPE, ECONNRESET, EIO: the caller has gone */
            result = -1;
        }
        break;
    }
    pthread_mutex_unlock(&send_lock);
    return result;
}

/* Tell a door's thread waiting for room that some was made: through the
   news descriptor when it waits in the event loop. */
static void lk_writer_progress(void)
{
    int waiting = __atomic_load_n(&wr.waiting, __ATOMIC_SEQ_CST);
    if (waiting == WR_NOT_WAITING)
        return;
    if (waiting == WR_WAITS_IN_LOOP) {
        lk_writer_news();
        return;
    }
    pthread_mutex_lock(&wr.lock);
    pthread_cond_broadcast(&wr.room);
    pthread_mutex_unlock(&wr.lock);
}

/* Send until at most keep bytes wait, waiting in poll a slice at a time
   when the peer takes nothing; a hang-up, an error or a stall loses the
   caller, and on the door's thread so does the host's end signal once its
   grace has run out (the writer gives up when told to stop instead). */
static void lk_send_until(uint32_t keep, int writer)
{
    int64_t last_progress = pf_now_ms();
    int64_t ended_at = 0;
    while (lk_has_carrier() && lk_tx_queued() > keep) {
        if (!writer)
            PF_SYS_CALL();
        int sent = lk_send_once();
        if (sent < 0 || (writer && wr_now() == WR_STOPPING))
            break;
        int64_t now = pf_now_ms();
        if (sent > 0) {
            last_progress = now;
            if (writer)
                lk_writer_progress();
        }
        if (lk_tx_queued() <= keep)
            break; /* sent, or (for the writer) sent by the door's thread meanwhile */
        if (!writer && pf_end_signal && !ended_at)
            ended_at = now;
        if (now - last_progress >= LK_STALL_MS || (ended_at && now - ended_at >= LK_END_GRACE_MS)) {
            lk_lose();
            break;
        }
        struct pollfd p = {lk_link.wfd, POLLOUT, 0};
        if (!writer)
            PF_SYS_CALL();
        /* Waits alone: on the writer's thread, which the loop never runs on,
           or on the door's thread when no writer could start at all. */
        if (poll(&p, 1, LK_WAIT_SLICE_MS) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            lk_lose();
    }
}

/* The writer sends everything that waits; what can never go is dropped. */
static void lk_writer_send(void)
{
    lk_send_until(0, 1);
    if (!lk_has_carrier()) { /* what waits will never go: drop it */
        pthread_mutex_lock(&send_lock);
        __atomic_store_n(&lk_link.tx_out, __atomic_load_n(&lk_link.tx_in, __ATOMIC_SEQ_CST),
                         __ATOMIC_SEQ_CST);
        pthread_mutex_unlock(&send_lock);
    }
    lk_writer_progress();
}

/* The writer: sleep until a byte waits, gather the burst, send it. */
static void *lk_writer_main(void *)
{
    /* Named, so that ps -T and top -H tell it from the door's thread. */
    prctl(PR_SET_NAME, "wk-writer");
    pthread_mutex_lock(&wr.lock);
    for (;;) {
        while (wr_now() != WR_STOPPING && lk_tx_queued() == 0) {
            wr_set(WR_ASLEEP);
            if (lk_tx_queued() > 0)
                break;
            pthread_cond_wait(&wr.work, &wr.lock);
        }
        if (wr_now() == WR_STOPPING)
            break;
        wr_set(WR_AWAKE);
        if (!wr.urgent) {
            struct timespec until = lk_deadline(LK_BATCH_MS);
            while (!wr.urgent && wr_now() != WR_STOPPING)
                if (pthread_cond_clockwait(&wr.work, &wr.lock, CLOCK_MONOTONIC, &until) ==
                    ETIMEDOUT)
                    break;
        }
        wr.urgent = 0;
        pthread_mutex_unlock(&wr.lock);
        lk_writer_send();
        pthread_mutex_lock(&wr.lock);
    }
    pthread_mutex_unlock(&wr.lock);
    return 0;
}

/* Wake the writer: it was asleep waiting for a first byte, or it must send
   now (urgent) rather than gather on. */
static void lk_writer_wake(int urgent)
{
    PF_SYS_CALL();
    pthread_mutex_lock(&wr.lock);
    if (wr_now() == WR_ASLEEP)
        wr_set(WR_AWAKE);
    if (urgent)
        wr.urgent = 1;
    pthread_cond_signal(&wr.work);
    pthread_mutex_unlock(&wr.lock);
}

/* After bytes were queued: wake the writer when it sleeps, so that they
   leave within a tick (no system call otherwise). */
void lk_writer_queued(void)
{
    if (wr_now() == WR_ASLEEP)
        lk_writer_wake(0);
}

/* The door's thread sends what waits itself, without waiting; non-zero
   when nothing is left to send. */
static int lk_door_send(void)
{
    if (!lk_has_carrier() || lk_tx_queued() == 0)
        return 1;
    PF_SYS_CALL();
    lk_send_once();
    return !lk_has_carrier() || lk_tx_queued() == 0;
}

/* The host's end signal cuts a wait for room short once its grace has
   run out (the caller is then lost); non-zero when it has. */
static int lk_end_grace_over(int64_t *ended_at)
{
    if (!pf_end_signal)
        return 0;
    int64_t now = pf_now_ms();
    if (!*ended_at)
        *ended_at = now;
    else if (now - *ended_at >= LK_END_GRACE_MS) {
        lk_lose();
        return 1;
    }
    return 0;
}

/* The writer's news in the event loop: the carrier went while the door
   slept.  Once a status question has reported the loss, it wakes no one. */
static int news_watch(short *events)
{
    *events = POLLIN;
    return __atomic_load_n(&wr.news_fd, __ATOMIC_SEQ_CST);
}

/* Take the news; it ends a wait unless the door knows already. */
static int news_ready(short)
{
    uint64_t count;
    PF_SYS_CALL();
    if (read(wr.news_fd, &count, sizeof count) < 0) {
        /* nothing there after all */
    }
    return !lk_loss_reported();
}

static const pf_source news_source = {news_watch, news_ready, 0, 0};

/* Start the writer thread, with every signal blocked in it (signals are
   the door's thread's), on the C library's default stack and its guard
   page; 0 when it cannot start. */
static int lk_writer_launch(void)
{
    int news = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (news < 0)
        return 0;
    __atomic_store_n(&wr.news_fd, news, __ATOMIC_SEQ_CST);
    sigset_t all, before;
    sigfillset(&all);
    wr_set(WR_AWAKE);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    int err = pthread_create(&wr.thread, 0, lk_writer_main, 0);
    pthread_sigmask(SIG_SETMASK, &before, 0);
    if (err != 0) {
        wr_set(WR_WANTED);
        __atomic_store_n(&wr.news_fd, -1, __ATOMIC_SEQ_CST);
        close(news);
        return 0;
    }
    pf_loop_add(&news_source);
    return 1;
}

/* Non-zero when the writer runs, starting it if the link wants it; when it
   cannot start, the door's thread sends alone from then on. */
static int lk_writer_ensure(void)
{
    if (lk_writer_running())
        return 1;
    if (wr_now() != WR_WANTED || !lk_link.open)
        return 0;
    if (lk_writer_launch())
        return 1;
    wr_set(WR_ALONE);
    return 0;
}

/* Wait for room in the event loop: a caller who takes nothing keeps the
   door here, and the sysop's socket opens and is served meanwhile (an
   attach, a listing, a page watcher), so that the sysop can reach the door
   that is stuck.  The writer's progress wakes the loop through its news
   descriptor. */
static void lk_wait_in_loop(uint32_t keep, int64_t *ended_at)
{
    __atomic_store_n(&wr.waiting, WR_WAITS_IN_LOOP, __ATOMIC_SEQ_CST);
    pf_loop_flush(1);
    while (lk_has_carrier() && lk_tx_queued() > keep && !lk_end_grace_over(ended_at))
        pf_loop_turn(LK_WAIT_SLICE_MS, 0);
    __atomic_store_n(&wr.waiting, WR_NOT_WAITING, __ATOMIC_SEQ_CST);
}

/* Wait until at most keep bytes wait or the caller has gone: the door's
   thread sends what it can, then leaves the waiting for room to the writer
   (on its condition variable for a slice, then in the event loop); the
   host's end signal cuts the wait short. */
void lk_wait_sent(uint32_t keep)
{
    if (lk_tx_queued() <= keep)
        return;
    if (lk_door_send() || lk_tx_queued() <= keep)
        return;
    if (!lk_writer_ensure()) {
        lk_send_until(keep, 0); /* no writer: the door's thread waits for room */
        return;
    }
    lk_writer_wake(1);
    int64_t ended_at = 0;
    struct timespec slice_end = lk_deadline(LK_WAIT_SLICE_MS);
    int timed_out = 0;
    pthread_mutex_lock(&wr.lock);
    __atomic_store_n(&wr.waiting, WR_WAITS_ON_WRITER, __ATOMIC_SEQ_CST);
    while (lk_has_carrier() && lk_tx_queued() > keep && !timed_out &&
           !lk_end_grace_over(&ended_at)) {
        PF_SYS_CALL();
        timed_out =
            pthread_cond_clockwait(&wr.room, &wr.lock, CLOCK_MONOTONIC, &slice_end) == ETIMEDOUT;
    }
    __atomic_store_n(&wr.waiting, WR_NOT_WAITING, __ATOMIC_SEQ_CST);
    pthread_mutex_unlock(&wr.lock);
    if (lk_has_carrier() && lk_tx_queued() > keep)
        lk_wait_in_loop(keep, &ended_at);
}

/* Before the loop sleeps, what waits goes out at once: what the peer
   cannot take yet is the writer's to send while the door sleeps. */
void lk_writer_before_sleep(void)
{
    if (lk_door_send())
        return;
    if (lk_writer_ensure())
        lk_writer_wake(1);
    else
        lk_send_until(0, 0);
}

/* After an output call: before the writer has started, the door's thread
   sends what waits at once; bytes left over, or a door that writes often,
   start the writer, which then gathers and sends. */
void lk_writer_after_output(void)
{
    int state = wr_now();
    if (wr.held || (state != WR_WANTED && state != WR_ALONE) || !lk_has_carrier() ||
        lk_tx_queued() == 0)
        return;
    if (state == WR_ALONE || wr.direct_left > 0) {
        if (wr.direct_left > 0)
            wr.direct_left--;
        if (lk_door_send() || state == WR_ALONE)
            return;
    }
    lk_writer_ensure();
}

/* An opened link wants the writer: it starts the first time bytes would
   wait (lk_writer_ensure); until then the door's thread sends them. */
void lk_writer_start(void)
{
    wr_set(WR_WANTED);
    wr.direct_left = LK_DIRECT_SENDS;
}

/* Stop the writer and wait for it to end (what waits is dropped); the
   link wants none from then on. */
void lk_writer_stop(void)
{
    if (lk_writer_running()) {
        pthread_mutex_lock(&wr.lock);
        wr_set(WR_STOPPING);
        pthread_cond_signal(&wr.work);
        pthread_mutex_unlock(&wr.lock);
        pthread_join(wr.thread, 0);
        pf_loop_remove(&news_source);
        close(wr.news_fd);
        __atomic_store_n(&wr.news_fd, -1, __ATOMIC_SEQ_CST);
    }
    wr_set(WR_NONE);
    wr.urgent = 0;
    wr.direct_left = 0;
    wr.held = 0;
}

extern "C" {

/* Hold the door's own sends while a kit call's blocks come; the last
   let-go sends them as one output call. */
void pf_link_hold(int on)
{
    if (on) {
        wr.held++;
        return;
    }
    if (wr.held > 0 && --wr.held == 0 && lk_link.open)
        lk_writer_after_output();
}
}
