/*
 * link.cpp - the serial-driver services over the one caller link, and the
 * link's writer thread.
 *
 * The kit calls the serial-driver functions with a port number; the platform
 * carries them over the link that WK_LINK names (opened in link_open.cpp).
 * Output collects in a fixed transmit ring.  The door's thread sends what
 * waits itself when the ring is full and before it sleeps, and right after
 * its first output calls; a writer thread, started for a remote call the
 * first time bytes are left waiting (or once the door writes often), and
 * owning only the output side of the descriptor, covers the rest as a driver empties its transmit buffer by
 * itself: bytes that wait go out within a tick whatever the door does next,
 * and a peer that takes nothing yet is waited for there.  Whoever sends
 * holds the send lock, so bytes leave in order; no byte or line costs a
 * system call of its own, and the door's thread wakes the writer only when
 * it sleeps (once a burst) or must take over a wait for room.  A carrier
 * lost while sending is news in the event loop (an eventfd entry), so a
 * door asleep there hears of it at once.  Input is
 * read on the door's thread when the event loop (reactor.cpp) sees the
 * descriptor ready, decoded by the telnet filter on a telnet link, and kept
 * in a receive buffer; status, receive and purge answer from that buffer.
 * While the kit's own input buffer is full, bytes received wake no wait:
 * they stay here (and, once this buffer is full, in the system's) until
 * the kit takes them.
 * Carrier is the open link: end of file, an I/O error, a hang-up, a peer
 * that takes nothing for a long while, or the host's end signal make it go.
 */
#include "clock.h"
#include "link.h"
#include "charset.h"
#include "pf_internal.h"
#include "wk_platform.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

/* A peer that takes no byte for this long has gone (the door cannot wait
   for ever inside a transmit call: its kernel would not run). */
#define LK_STALL_MS 30000
#define LK_WAIT_SLICE_MS 100
#define LK_PURGE_READS 64
/* The writer gathers a burst this long before sending: under a tick. */
#define LK_BATCH_MS 40
/* The writer's stack: it calls little beyond write and poll.  Below it a
   guard page, so that running off its end faults instead of overwriting
   what lies before it. */
#if defined(__SANITIZE_THREAD__)
/* ThreadSanitizer refuses a thread a stack under about 900 KB. */
#define LK_WRITER_STACK (1024 * 1024)
#else
#define LK_WRITER_STACK (128 * 1024)
#endif
#define LK_GUARD 4096
/* After the host's end signal the ending waits this long for the rest. */
#define LK_END_GRACE_MS 200
/* How the door's thread waits for room: on the writer's condition
   variable, or (once a slice has gone by without room) in the event loop. */
#define LK_WAITS_ON_WRITER 1
#define LK_WAITS_IN_LOOP 2

/* On a page boundary: its counts and the ring's first bytes on one page. */
alignas(4096) lk_state lk_link;

/* The writer thread and what the door's thread tells it.  The flags marked
   atomic are read without the lock; all are written under it. */
static struct {
    pthread_t thread;
    int running;
    pthread_mutex_t lock;
    pthread_cond_t work;   /* the writer waits here */
    pthread_cond_t room;   /* the door's thread waits here */
    int idle;              /* atomic: waiting for a first byte */
    int urgent;            /* send now */
    int waiting;           /* atomic: the door's thread waits for room (LK_WAITS_*) */
    int stop;              /* end the thread */
    int abandon;           /* stop trying to send what waits */
    int news_fd;           /* atomic: an eventfd that says the carrier went */
    int wanted;            /* the link wants a writer once bytes would wait */
    int alone;             /* it could not start: the door's thread sends */
    int direct_left;       /* output calls still sent by the door's thread */
    int held;              /* a kit call's blocks are still coming */
} wr = {0, 0, PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER,
        0, 0, 0, 0, 0, -1, 0, 0, 0, 0};

/* The writer's stack, kept here so that starting it maps nothing.  On
   x86-64 it goes after the other zeroed data: first among them (the most
   aligned), it would leave the page after it to the C runtime's flag that
   only exit() writes, one more page fault at every exit. */
#if defined(__x86_64__) && defined(__ELF__)
#define LK_STACK_PLACE __attribute__((section(".lbss")))
#else
#define LK_STACK_PLACE
#endif
alignas(LK_GUARD) LK_STACK_PLACE static unsigned char wr_stack[LK_GUARD + LK_WRITER_STACK];

/* A status question has reported the carrier gone: its news is old. */
static int loss_seen;
/* The kit's input buffer is full: received bytes wake no wait. */
static int rx_held;

/* Bytes queued and not yet sent. */
static uint32_t lk_tx_queued(void)
{
    return __atomic_load_n(&lk_link.tx_in, __ATOMIC_SEQ_CST) -
           __atomic_load_n(&lk_link.tx_out, __ATOMIC_SEQ_CST);
}

/* The caller has gone: nothing more is sent (the writer drops the rest),
   and a door asleep in the event loop is woken to hear it. */
static void lk_lose(void)
{
    if (!__atomic_exchange_n(&lk_link.carrier, 0, __ATOMIC_SEQ_CST))
        return;
    int news = __atomic_load_n(&wr.news_fd, __ATOMIC_SEQ_CST);
    uint64_t one = 1;
    if (news >= 0 && write(news, &one, sizeof one) < 0) {
        /* the counter is full: the door has been told already */
    }
}

/* ---- The writer thread ---------------------------------------------- */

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
            lk_lose();   /* EPIPE, ECONNRESET, EIO: the caller has gone */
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
    if (!waiting)
        return;
    if (waiting == LK_WAITS_IN_LOOP) {
        uint64_t one = 1;
        if (write(__atomic_load_n(&wr.news_fd, __ATOMIC_SEQ_CST), &one, sizeof one) < 0) {
            /* the counter is full: the door has been told already */
        }
        return;
    }
    pthread_mutex_lock(&wr.lock);
    pthread_cond_broadcast(&wr.room);
    pthread_mutex_unlock(&wr.lock);
}

/* Send until at most keep bytes wait, waiting in poll a slice at a time
   when the peer takes nothing; a hang-up, an error or a stall loses the
   caller, and on the door's thread so does the host's end signal once its
   grace has run out (the writer gives up when told to abandon instead). */
static void lk_send_until(uint32_t keep, int writer)
{
    int64_t last_progress = pf_now_ms();
    int64_t ended_at = 0;
    while (lk_has_carrier() && lk_tx_queued() > keep) {
        if (!writer)
            PF_SYS_CALL();
        int sent = lk_send_once();
        if (sent < 0 || (writer && __atomic_load_n(&wr.abandon, __ATOMIC_SEQ_CST)))
            break;
        int64_t now = pf_now_ms();
        if (sent > 0) {
            last_progress = now;
            if (writer)
                lk_writer_progress();
        }
        if (lk_tx_queued() <= keep)
            break;   /* sent, or (for the writer) sent by the door's thread meanwhile */
        if (!writer && pf_end_signal && !ended_at)
            ended_at = now;
        if (now - last_progress >= LK_STALL_MS ||
            (ended_at && now - ended_at >= LK_END_GRACE_MS)) {
            lk_lose();
            break;
        }
        struct pollfd p = {lk_link.wfd, POLLOUT, 0};
        if (!writer)
            PF_SYS_CALL();
        if (poll(&p, 1, LK_WAIT_SLICE_MS) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            lk_lose();
    }
}

/* The writer sends everything that waits; what can never go is dropped. */
static void lk_writer_send(void)
{
    lk_send_until(0, 1);
    if (!lk_has_carrier()) {   /* what waits will never go: drop it */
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
        while (!wr.stop && lk_tx_queued() == 0) {
            __atomic_store_n(&wr.idle, 1, __ATOMIC_SEQ_CST);
            if (lk_tx_queued() > 0)
                break;
            pthread_cond_wait(&wr.work, &wr.lock);
        }
        __atomic_store_n(&wr.idle, 0, __ATOMIC_SEQ_CST);
        if (wr.stop && (wr.abandon || lk_tx_queued() == 0))
            break;
        if (!wr.urgent && !wr.stop) {
            struct timespec until = lk_deadline(LK_BATCH_MS);
            while (!wr.urgent && !wr.stop)
                if (pthread_cond_clockwait(&wr.work, &wr.lock, CLOCK_MONOTONIC, &until) == ETIMEDOUT)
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
    __atomic_store_n(&wr.idle, 0, __ATOMIC_SEQ_CST);
    if (urgent)
        wr.urgent = 1;
    pthread_cond_signal(&wr.work);
    pthread_mutex_unlock(&wr.lock);
}

/* After bytes were queued: wake the writer when it sleeps, so that they
   leave within a tick (no system call otherwise). */
static void lk_queued(void)
{
    if (__atomic_load_n(&wr.idle, __ATOMIC_SEQ_CST))
        lk_writer_wake(0);
}

static int lk_writer_ensure(void);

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

/* Wait for room in the event loop: a caller who takes nothing keeps the
   door here, and the sysop's socket opens and is served meanwhile (an
   attach, a listing, a page watcher), so that the sysop can reach the door
   that is stuck.  The writer's progress wakes the loop through its news
   descriptor. */
static void lk_wait_in_loop(uint32_t keep, int64_t *ended_at)
{
    __atomic_store_n(&wr.waiting, LK_WAITS_IN_LOOP, __ATOMIC_SEQ_CST);
    pf_loop_flush(1);
    while (lk_has_carrier() && lk_tx_queued() > keep && !lk_end_grace_over(ended_at))
        pf_loop_turn(LK_WAIT_SLICE_MS, 0);
    __atomic_store_n(&wr.waiting, 0, __ATOMIC_SEQ_CST);
}

/* Wait until at most keep bytes wait or the caller has gone: the door's
   thread sends what it can, then leaves the waiting for room to the writer
   (on its condition variable for a slice, then in the event loop); the
   host's end signal cuts the wait short. */
static void lk_wait_sent(uint32_t keep)
{
    if (lk_tx_queued() <= keep)
        return;
    if (lk_door_send() || lk_tx_queued() <= keep)
        return;
    if (!lk_writer_ensure()) {
        lk_send_until(keep, 0);   /* no writer: the door's thread waits for room */
        return;
    }
    lk_writer_wake(1);
    int64_t ended_at = 0;
    struct timespec slice_end = lk_deadline(LK_WAIT_SLICE_MS);
    int timed_out = 0;
    pthread_mutex_lock(&wr.lock);
    __atomic_store_n(&wr.waiting, LK_WAITS_ON_WRITER, __ATOMIC_SEQ_CST);
    while (lk_has_carrier() && lk_tx_queued() > keep && !timed_out &&
           !lk_end_grace_over(&ended_at)) {
        PF_SYS_CALL();
        timed_out = pthread_cond_clockwait(&wr.room, &wr.lock, CLOCK_MONOTONIC, &slice_end) ==
                    ETIMEDOUT;
    }
    __atomic_store_n(&wr.waiting, 0, __ATOMIC_SEQ_CST);
    pthread_mutex_unlock(&wr.lock);
    if (lk_has_carrier() && lk_tx_queued() > keep)
        lk_wait_in_loop(keep, &ended_at);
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
    return !loss_seen;
}

static const pf_source news_source = {news_watch, news_ready, 0, 0};

/* The guard page below the writer's stack: closed while the writer runs
   (only where a page is that size). */
static void lk_guard(int prot)
{
    if (sysconf(_SC_PAGESIZE) == LK_GUARD)
        mprotect(wr_stack, LK_GUARD, prot);
}

/* Stop the writer and wait for it to end; what waits is dropped. */
static void lk_writer_stop(void)
{
    if (!wr.running)
        return;
    pthread_mutex_lock(&wr.lock);
    wr.stop = 1;
    __atomic_store_n(&wr.abandon, 1, __ATOMIC_SEQ_CST);
    pthread_cond_signal(&wr.work);
    pthread_mutex_unlock(&wr.lock);
    pthread_join(wr.thread, 0);
    lk_guard(PROT_READ | PROT_WRITE);   /* memory like any other again */
    pf_loop_remove(&news_source);
    close(wr.news_fd);
    __atomic_store_n(&wr.news_fd, -1, __ATOMIC_SEQ_CST);
    wr.running = 0;
    wr.direct_left = 0;
    wr.stop = 0;
    wr.urgent = 0;
    __atomic_store_n(&wr.abandon, 0, __ATOMIC_SEQ_CST);
    __atomic_store_n(&wr.idle, 0, __ATOMIC_SEQ_CST);
}

/* Start the writer thread, with every signal blocked in it (signals are
   the door's thread's); 0 when it cannot start. */
static int lk_writer_launch(void)
{
    int news = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (news < 0)
        return 0;
    __atomic_store_n(&wr.news_fd, news, __ATOMIC_SEQ_CST);
    sigset_t all, before;
    sigfillset(&all);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    lk_guard(PROT_NONE);
    pthread_attr_setstack(&attr, wr_stack + LK_GUARD, LK_WRITER_STACK);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    int err = pthread_create(&wr.thread, &attr, lk_writer_main, 0);
    pthread_sigmask(SIG_SETMASK, &before, 0);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        __atomic_store_n(&wr.news_fd, -1, __ATOMIC_SEQ_CST);
        close(news);
        return 0;
    }
    wr.running = 1;
    pf_loop_add(&news_source);
    return 1;
}

/* Non-zero when the writer runs, starting it if the link wants it; when it
   cannot start, the door's thread sends alone from then on. */
static int lk_writer_ensure(void)
{
    if (wr.running)
        return 1;
    if (!wr.wanted || wr.alone || !lk_link.open)
        return 0;
    if (lk_writer_launch())
        return 1;
    wr.alone = 1;
    return 0;
}

/* After an output call: before the writer has started, the door's thread
   sends what waits at once; bytes left over, or a door that writes often,
   start the writer, which then gathers and sends. */
static void lk_after_output(void)
{
    if (wr.held || wr.running || !wr.wanted || !lk_has_carrier() || lk_tx_queued() == 0)
        return;
    if (wr.alone || wr.direct_left > 0) {
        if (wr.direct_left > 0)
            wr.direct_left--;
        if (lk_door_send() || wr.alone)
            return;
    }
    lk_writer_ensure();
}

/* ---- The door's side ------------------------------------------------- */

/* Free room in the ring, waiting while it is full; 0 when the caller went
   meanwhile. */
static uint32_t lk_room(void)
{
    uint32_t room = LK_TX_SIZE - lk_tx_queued();
    if (room == 0) {
        lk_wait_sent(LK_TX_SIZE / 2);
        room = LK_TX_SIZE - lk_tx_queued();
    }
    return lk_has_carrier() ? room : 0;
}

/* Queue bytes into the ring, as many as fit at a time. */
static void lk_queue(const uint8_t *bytes, size_t len)
{
    while (len > 0) {
        uint32_t room = lk_room();
        if (room == 0)
            return;
        size_t n = len < room ? len : room;
        uint32_t in = lk_link.tx_in;
        for (size_t done = 0; done < n;) {
            uint32_t at = (in + (uint32_t)done) % LK_TX_SIZE;
            size_t piece = n - done < LK_TX_SIZE - at ? n - done : LK_TX_SIZE - at;
            memcpy(lk_link.tx + at, bytes + done, piece);
            done += piece;
        }
        __atomic_store_n(&lk_link.tx_in, in + (uint32_t)n, __ATOMIC_SEQ_CST);
        lk_queued();
        bytes += n;
        len -= n;
    }
}

/* Queue an escaped run for the telnet encoder. */
static void lk_queue_run(void *, const uint8_t *bytes, size_t len)
{
    lk_queue(bytes, len);
}

/* Read once what the descriptor holds into the receive buffer. */
static void lk_read_once(int revents)
{
    if (lk_link.rx_tail == LK_RX_SIZE && lk_link.rx_head > 0) {
        memmove(lk_link.rx, lk_link.rx + lk_link.rx_head, (size_t)(lk_link.rx_tail - lk_link.rx_head));
        lk_link.rx_tail -= lk_link.rx_head;
        lk_link.rx_head = 0;
    }
    size_t room = (size_t)(LK_RX_SIZE - lk_link.rx_tail);
    if (room == 0)
        return;
    uint8_t raw[LK_RX_SIZE];
    uint8_t *into = lk_link.tn ? raw : lk_link.rx + lk_link.rx_tail;
    int fresh = lk_link.rx_tail;
    PF_SYS_CALL();
    ssize_t n = lk_link.reads_socket ? recv(lk_link.rfd, into, room, MSG_DONTWAIT) : read(lk_link.rfd, into, room);
    if (n > 0) {
        if (lk_link.tn) {
            lk_link.rx_tail += (int)tn_decode(lk_link.tn, raw, (size_t)n, lk_link.rx + lk_link.rx_tail);
            if (tn_failed(lk_link.tn))
                lk_lose();
        } else {
            lk_link.rx_tail += (int)n;
        }
        cs_rx(lk_link.rx, fresh, &lk_link.rx_tail, LK_RX_SIZE);   /* the caller's typing as CP437 */
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) &&
        !(revents & (POLLHUP | POLLERR | POLLNVAL)))
        return;
    lk_lose();   /* end of file, an I/O error, or a hang-up with nothing to read */
}

/* The loop's entry: the link's descriptor, watched for input. */
static int lk_watch(short *events)
{
    *events = POLLIN;
    if (!lk_link.open || !lk_has_carrier())
        return -1;
    if (lk_link.rx_tail == LK_RX_SIZE && lk_link.rx_head == 0)
        return -1;   /* full: the kit drains it before more is read */
    return lk_link.rfd;
}

/* The loop saw the link ready: read, or notice the hang-up. */
static int lk_ready(short revents)
{
    if (!lk_link.open || !lk_has_carrier())
        return 0;
    if (revents & POLLNVAL) {
        lk_lose();
        return 1;
    }
    lk_read_once(revents);
    /* Bytes the kit cannot take yet are no news; a hang-up is. */
    return !rx_held || !lk_has_carrier();
}

/* Received bytes wait, or the caller went: the door has something now. */
static int lk_pending(void)
{
    if (!lk_link.open)
        return -1;
    if (lk_link.rx_tail > lk_link.rx_head && !rx_held)
        return 0;
    /* A loss the door's own send found, not yet reported: news now. */
    return !lk_has_carrier() && !loss_seen && !wr.running ? 0 : -1;
}

/* Before the loop sleeps, what waits goes out at once: what the peer
   cannot take yet is the writer's to send while the door sleeps. */
static void lk_loop_flush(int before_sleep)
{
    if (!before_sleep || !lk_link.open || !lk_has_carrier() || lk_tx_queued() == 0)
        return;
    if (lk_door_send())
        return;
    if (lk_writer_ensure())
        lk_writer_wake(1);
    else
        lk_send_until(0, 0);
}

static const pf_source lk_source = {lk_watch, lk_ready, lk_pending, lk_loop_flush};

/* Give the host's descriptors their flags back, last changed first, so
   that two on one open file description end as they were (only fcntl:
   the signal path runs this too). */
static void lk_flags_restore(void)
{
    for (int i = lk_link.flag_count - 1; i >= 0; i--)
        fcntl(lk_link.flag_fd[i], F_SETFL, lk_link.saved_flags[i]);
}

/* Close what the door opened and forget the telnet filter; the writer
   has stopped, and the host's descriptors get their flags back. */
static void lk_let_go(void)
{
    lk_writer_stop();
    wr.wanted = wr.alone = wr.held = 0;
    loss_seen = 0;   /* a loss the next link reports is its own */
    rx_held = 0;
    pf_loop_remove(&lk_source);
    lk_flags_restore();
    lk_link.flag_count = 0;
    tn_destroy(lk_link.tn);
    lk_link.tn = 0;
    if (lk_link.owned) {
        close(lk_link.rfd);
        if (lk_link.wfd != lk_link.rfd)
            close(lk_link.wfd);
    }
    lk_link.owned = 0;
    lk_link.open = 0;
    lk_lose();
    lk_link.tty_count = 0;
    lk_link.tx_in = lk_link.tx_out = 0;
}

extern "C" {

/* Non-zero while the caller is there. */
int lk_has_carrier(void)
{
    return __atomic_load_n(&lk_link.carrier, __ATOMIC_SEQ_CST);
}

/* Queue bytes exactly as given (no telnet escaping), waiting for room
   while the ring is full. */
void lk_tx_raw(const uint8_t *bytes, size_t len)
{
    if (lk_has_carrier()) {
        lk_queue(bytes, len);
        lk_after_output();
    }
}

/* An opened link wants the writer: it starts the first time bytes would
   wait (lk_writer_ensure); until then the door's thread sends them. */
void lk_writer_start(void)
{
    wr.wanted = 1;
    wr.alone = 0;
    wr.direct_left = LK_DIRECT_SENDS;
}

/* Open the configured link; PF_LINK_PRESENT when it is there. */
uint16_t pf_link_init(int)
{
    if (lk_link.open)
        return PF_LINK_PRESENT;
    if (!cs_open(getenv("WK_CHARSET")))
        return 0;
    /* The handlers that put the line back come before its modes change
       (lk_tty_raw and the descriptor flags install them). */
    pf_process_base_signals();
    if (!lk_open_configured()) {
        lk_tty_restore();
        lk_let_go();
        return 0;
    }
    pf_loop_add(&lk_source);
    pf_poll_stale();
    pf_size_watch_start();
    cs_probe();   /* WK_CHARSET=auto: what the terminal speaks, before the door sends */
    return PF_LINK_PRESENT;
}

/* Set the line rate of a device link; other links keep the host's rate. */
void pf_link_set_rate(int, uint8_t code)
{
    if (!lk_link.open || lk_link.kind != LK_DEVICE || lk_link.tty_count == 0)
        return;
    lk_tty_set_rate(lk_link.rfd, code);
}

/* Put one byte in the transmit buffer (FFh doubled on telnet). */
void pf_link_tx(int, uint8_t byte)
{
    pf_link_tx_block(0, &byte, 1);
}

/* Queue bytes as the line carries them: on telnet with each FFh doubled. */
static void lk_queue_line(const uint8_t *bytes, size_t len)
{
    if (lk_link.tn)
        tn_escape(bytes, len, lk_queue_run, 0);
    else
        lk_queue(bytes, len);
}

/* Put bytes in the transmit buffer, as pf_link_tx of each: copied in
   whole runs, for a UTF-8 or ASCII caller translated first. */
void pf_link_tx_block(int, const uint8_t *bytes, int len)
{
    if (!lk_link.open || !lk_has_carrier() || len <= 0)
        return;
    if (!cs_translates(bytes, len)) {
        lk_queue_line(bytes, (size_t)len);
    } else {
        uint8_t out[CS_CHUNK * 3];
        for (int done = 0; done < len; done += CS_CHUNK) {
            int n = len - done < CS_CHUNK ? len - done : CS_CHUNK;
            lk_queue_line(out, cs_translate(bytes + done, (size_t)n, out));
        }
    }
    lk_after_output();
}

/* Hold the door's own sends while a kit call's blocks come; the last
   let-go sends them as one output call. */
void pf_link_hold(int on)
{
    if (on) {
        wr.held++;
        return;
    }
    if (wr.held > 0 && --wr.held == 0 && lk_link.open)
        lk_after_output();
}

/* Carrier and receive status, from state the event loop keeps fresh. */
uint16_t pf_link_status(int port)
{
    return pf_link_status_at(port, pf_ticks());
}

/* Carrier and receive status, fresh as of tick now. */
uint16_t pf_link_status_at(int, uint32_t now)
{
    if (!lk_link.open)
        return 0;
    pf_poll_fresh_at(now);
    uint16_t status = 0;
    if (lk_has_carrier() && !pf_end_signal)
        status |= PF_STATUS_CARRIER;
    else
        loss_seen = 1;
    if (lk_link.rx_tail > lk_link.rx_head)
        status |= PF_STATUS_RXREADY;
    return status;
}

/* Take one received byte (0 when none waits). */
uint8_t pf_link_rx(int)
{
    if (!lk_link.open || lk_link.rx_tail == lk_link.rx_head)
        return 0;
    uint8_t byte = lk_link.rx[lk_link.rx_head++];
    if (lk_link.rx_head == lk_link.rx_tail)
        lk_link.rx_head = lk_link.rx_tail = 0;
    return byte;
}

/* Discard what the caller sent and the door has not taken, including what
   the system holds for the link now (telnet commands in it still act). */
void pf_link_purge(int)
{
    if (!lk_link.open)
        return;
    for (int i = 0; i < LK_PURGE_READS && lk_has_carrier(); i++) {
        lk_link.rx_head = lk_link.rx_tail = 0;
        struct pollfd p = {lk_link.rfd, POLLIN, 0};
        PF_SYS_CALL();
        if (poll(&p, 1, 0) <= 0)
            break;
        lk_read_once(p.revents);
    }
    lk_link.rx_head = lk_link.rx_tail = 0;
    rx_held = 0;
    cs_rx_forget();   /* a character's first bytes went with the rest */
}

/* The kit's input buffer is full, or has room again. */
void pf_link_rx_hold(int, int full)
{
    rx_held = full != 0;
}

/* Hang the caller up: flush, then drop DTR or shut the socket down. */
void pf_link_lower_dtr(int)
{
    if (!lk_link.open)
        return;
    lk_wait_sent(0);
    if (lk_link.is_socket)
        shutdown(lk_link.wfd, SHUT_RDWR);
    for (int i = 0; i < lk_link.tty_count; i++)
        lk_tty_drop_dtr(lk_link.tty[i].fd);
    lk_link.hung = 1;
    lk_lose();
}

/* Flush and let go of the link, leaving the connection to the host. */
void pf_link_release(int)
{
    if (!lk_link.open)
        return;
    lk_wait_sent(0);
    lk_writer_stop();
    /* A device the door hung up stays down: its modes are not put back
       (that would raise DTR again); closing it keeps DTR low. */
    if (!(lk_link.hung && lk_link.kind == LK_DEVICE))
        lk_tty_restore();
    lk_let_go();
}

/* The caller's line descriptor (read side), -1 when no link is open. */
int pf_link_fd(void)
{
    return lk_link.open ? lk_link.rfd : -1;
}

/* Non-zero when received bytes wait in the link's buffer for a kit that
   can take them. */
int pf_link_rx_waiting(void)
{
    return lk_link.open && lk_link.rx_tail > lk_link.rx_head && !rx_held;
}

/* Send what waits in the transmit buffer, waiting until it is out. */
void pf_link_flush(void)
{
    if (lk_link.open)
        lk_wait_sent(0);
}

/* Non-zero when bytes wait in the transmit buffer. */
int pf_link_tx_pending(void)
{
    return lk_link.open && lk_has_carrier() && lk_tx_queued() > 0;
}

/* Non-zero when the open link is stdio or the same terminal as tty_fd, or
   tty_fd is the terminal made for this call (a remote call's pty is the
   caller's even when the link is another descriptor). */
int pf_link_owns_terminal(int tty_fd)
{
    if (!lk_link.open)
        return 0;
    if (lk_link.kind == LK_STDIO || lk_tty_made_for_call(tty_fd))
        return 1;
    struct stat a, b;
    if (fstat(tty_fd, &a) != 0 || fstat(lk_link.rfd, &b) != 0)
        return 0;
    return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

/* Non-zero when WK_LINK is unset, empty or "stdio". */
int pf_link_configured_stdio(void)
{
    const char *link = getenv("WK_LINK");
    return !link || !*link || strcmp(link, "stdio") == 0;
}

/* Restore a terminal link's modes and the host's descriptor flags (exit
   and signal paths: only calls that are safe in a signal handler).  Flags
   go back last first, so that two descriptors on one open file description
   end with what it had before the door came. */
void pf_link_restore(void)
{
    if (!lk_link.open)
        return;
    lk_tty_restore();
    lk_flags_restore();
}

}

/* Forget the link, closing what the door opened (tests: wk_testing.h). */
void pf_link_reset_for_test(void)
{
    if (lk_link.open) {
        lk_tty_restore();
        lk_let_go();
    }
    memset(&lk_link, 0, sizeof lk_link);
    pf_poll_stale();
}
