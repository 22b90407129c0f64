/*
 * link.cpp - the serial-driver services over the one caller link: its
 * transmit ring, its receive buffer and its status.
 *
 * The kit calls the serial-driver functions with a port number; the platform
 * carries them over the link that WK_LINK names (opened in link_open.cpp).
 * Output collects in a fixed transmit ring; link_writer.cpp sends what
 * waits there (the door's own sends, its waits for room and the writer
 * thread), told after every output call.  Input is
 * read on the door's thread when the event loop (reactor.cpp) sees the
 * descriptor ready, decoded by the telnet filter on a telnet link, and kept
 * in a receive buffer; status, receive and purge answer from that buffer.
 * While the kit's own input buffer is full, bytes received wake no wait:
 * they stay here (and, once this buffer is full, in the system's) until
 * the kit takes them.
 * Carrier is the open link: end of file, an I/O error, a hang-up, a peer
 * that takes nothing for a long while, or the host's end signal make it go.
 */
#include "pf_link.h"
#include "pf_os.h"
#include "wk_platform.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#define LK_PURGE_READS 64

/* On a page boundary: its counts and the ring's first bytes on one page. */
alignas(4096) lk_state lk_link;

/* A status question has reported the carrier gone: its news is old. */
static int loss_seen;
/* The kit's input buffer is full: received bytes wake no wait. */
static int rx_held;

/* The caller has gone: nothing more is sent (the writer drops the rest),
   and a door asleep in the event loop is woken to hear it. */
void lk_lose(void)
{
    if (__atomic_exchange_n(&lk_link.carrier, 0, __ATOMIC_SEQ_CST))
        lk_writer_news();
}

/* Non-zero once a status question has reported the carrier gone. */
int lk_loss_reported(void)
{
    return loss_seen;
}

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
        lk_writer_queued();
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
        memmove(lk_link.rx, lk_link.rx + lk_link.rx_head,
                (size_t)(lk_link.rx_tail - lk_link.rx_head));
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
    ssize_t n = lk_link.reads_socket ? recv(lk_link.rfd, into, room, MSG_DONTWAIT)
                                     : read(lk_link.rfd, into, room);
    if (n > 0) {
        if (lk_link.tn) {
            lk_link.rx_tail +=
                (int)tn_decode(lk_link.tn, raw, (size_t)n, lk_link.rx + lk_link.rx_tail);
            if (tn_failed(lk_link.tn))
                lk_lose();
        } else {
            lk_link.rx_tail += (int)n;
        }
        cs_rx(lk_link.rx, fresh, &lk_link.rx_tail, LK_RX_SIZE); /* the caller's typing as CP437 */
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) &&
        !(revents & (POLLHUP | POLLERR | POLLNVAL)))
        return;
    lk_lose(); /* end of file, an I/O error, or a hang-up with nothing to read */
}

/* The loop's entry: the link's descriptor, watched for input. */
static int lk_watch(short *events)
{
    *events = POLLIN;
    if (!lk_link.open || !lk_has_carrier())
        return -1;
    if (lk_link.rx_tail == LK_RX_SIZE && lk_link.rx_head == 0)
        return -1; /* full: the kit drains it before more is read */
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
    return !lk_has_carrier() && !loss_seen && !lk_writer_running() ? 0 : -1;
}

/* Before the loop sleeps, what waits goes out at once: what the peer
   cannot take yet is the writer's to send while the door sleeps. */
static void lk_loop_flush(int before_sleep)
{
    if (!before_sleep || !lk_link.open || !lk_has_carrier() || lk_tx_queued() == 0)
        return;
    lk_writer_before_sleep();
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
    loss_seen = 0; /* a loss the next link reports is its own */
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
        lk_writer_after_output();
    }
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
    pf_signal_restore_add(pf_link_restore);
    if (!lk_open_configured()) {
        lk_tty_restore();
        lk_let_go();
        return 0;
    }
    pf_loop_add(&lk_source);
    pf_poll_stale();
    pf_size_watch_start();
    cs_probe(); /* WK_CHARSET=auto: what the terminal speaks, before the door sends */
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
    lk_writer_after_output();
}

/* Carrier and receive status, from what the event loop has gathered. */
uint16_t pf_link_status(int)
{
    if (!lk_link.open)
        return 0;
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
        /* A look, never a wait: what the system holds for the link now. */
        if (poll(&p, 1, 0) <= 0)
            break;
        lk_read_once(p.revents);
    }
    lk_link.rx_head = lk_link.rx_tail = 0;
    rx_held = 0;
    cs_rx_forget(); /* a character's first bytes went with the rest */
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
