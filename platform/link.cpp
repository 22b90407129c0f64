/*
 * link.cpp - the serial-driver services over the one caller link.
 *
 * The kit calls the serial-driver functions with a port number; the platform
 * carries them over the link that WK_LINK names (opened in link_open.cpp).
 * Output collects in a fixed transmit buffer and goes out when it is full,
 * once a tick while bytes wait (a status question checks; putting a byte
 * does not even read the clock), before every idle wait and at release, so
 * no byte costs a system call of its own.  Input is read when the poller
 * (idle.cpp) sees the descriptor ready, decoded by the telnet filter on a
 * telnet link, and kept in a receive buffer; status, receive and purge
 * answer from that buffer.  Carrier is the open link: end of file, an I/O
 * error, a hang-up, a peer that takes nothing for a long while, or the
 * host's end signal make it go.
 */
#include "link.h"
#include "charset.h"
#include "pf_internal.h"
#include "wk_platform.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* A peer that takes no byte for this long has gone (the door cannot wait
   for ever inside a transmit call: its kernel would not run). */
#define LK_STALL_MS 30000
#define LK_WAIT_SLICE_MS 100
#define LK_PURGE_READS 64

lk_state lk;
unsigned long lk_sys_calls;

/* Milliseconds of the monotonic clock. */
static int64_t lk_now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* The caller has gone: nothing more is sent. */
static void lk_lose(void)
{
    lk.carrier = 0;
    lk.tx_head = lk.tx_tail = 0;
}

/* One write of what waits, without blocking. */
static ssize_t lk_write(const uint8_t *bytes, size_t len)
{
    lk_sys_calls++;
    if (lk.is_socket)
        return send(lk.wfd, bytes, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    return write(lk.wfd, bytes, len);
}

/* Send what waits until it is sent or, with all clear, until some of it
   is; waits in poll a slice at a time and notices a hang-up there. */
static void lk_flush_wait(int all)
{
    int64_t last_progress = lk_now_ms();
    int start_head = lk.tx_head;
    for (;;) {
        int before = lk.tx_head;
        lk_flush_try();
        if (!lk.carrier || lk.tx_tail == 0)
            return;
        if (!all && lk.tx_head != start_head)
            return;
        int64_t now = lk_now_ms();
        if (lk.tx_head != before)
            last_progress = now;
        if (pf_end_signal || now - last_progress >= LK_STALL_MS) {
            lk_lose();
            return;
        }
        struct pollfd p = {lk.wfd, POLLOUT, 0};
        lk_sys_calls++;
        int n = poll(&p, 1, LK_WAIT_SLICE_MS);
        if (n > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            lk_lose();
    }
}

/* Make room at the tail, waiting while the buffer is full; 0 when the
   caller went meanwhile. */
static int lk_room(void)
{
    if (lk.tx_tail == LK_TX_SIZE) {
        if (lk.tx_head == 0)
            lk_flush_wait(0);
        if (!lk.carrier)
            return 0;
        if (lk.tx_tail == LK_TX_SIZE) {   /* the front went out; close up */
            memmove(lk.tx, lk.tx + lk.tx_head, (size_t)(lk.tx_tail - lk.tx_head));
            lk.tx_tail -= lk.tx_head;
            lk.tx_head = 0;
        }
    }
    if (lk.tx_tail == lk.tx_head)
        lk.tx_tick = pf_ticks();
    return 1;
}

/* Queue one byte, waiting for room when the buffer is full. */
static void lk_put(uint8_t byte)
{
    if (lk_room())
        lk.tx[lk.tx_tail++] = byte;
}

/* Send what waits when a tick has passed since it began to wait. */
static void lk_tick_flush(uint32_t now)
{
    if (lk.tx_tail > lk.tx_head && now != lk.tx_tick)
        lk_flush_try();
}

/* Read once what the descriptor holds into the receive buffer. */
static void lk_read_once(int revents)
{
    if (lk.rx_tail == LK_RX_SIZE && lk.rx_head > 0) {
        memmove(lk.rx, lk.rx + lk.rx_head, (size_t)(lk.rx_tail - lk.rx_head));
        lk.rx_tail -= lk.rx_head;
        lk.rx_head = 0;
    }
    size_t room = (size_t)(LK_RX_SIZE - lk.rx_tail);
    if (room == 0)
        return;
    uint8_t raw[LK_RX_SIZE];
    uint8_t *into = lk.tn ? raw : lk.rx + lk.rx_tail;
    int fresh = lk.rx_tail;
    lk_sys_calls++;
    ssize_t n = read(lk.rfd, into, room);
    if (n > 0) {
        if (lk.tn) {
            lk.rx_tail += (int)tn_decode(lk.tn, raw, (size_t)n, lk.rx + lk.rx_tail);
            if (tn_failed(lk.tn))
                lk_lose();
        } else {
            lk.rx_tail += (int)n;
        }
        cs_rx(lk.rx, fresh, &lk.rx_tail);   /* a UTF-8 caller's typing as CP437 */
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) &&
        !(revents & (POLLHUP | POLLERR | POLLNVAL)))
        return;
    lk_lose();   /* end of file, an I/O error, or a hang-up with nothing to read */
}

/* Close what the door opened and forget the telnet filter. */
static void lk_let_go(void)
{
    for (int i = 0; i < lk.flag_count; i++)
        fcntl(lk.flag_fd[i], F_SETFL, lk.saved_flags[i]);
    lk.flag_count = 0;
    tn_destroy(lk.tn);
    lk.tn = 0;
    if (lk.owned) {
        close(lk.rfd);
        if (lk.wfd != lk.rfd)
            close(lk.wfd);
    }
    lk.owned = 0;
    lk.open = 0;
    lk.carrier = 0;
    lk.tty_count = 0;
}

extern "C" {

/* Queue bytes exactly as given (no telnet escaping), as many as fit at
   a time, waiting for room as lk_put does. */
void lk_tx_raw(const uint8_t *bytes, size_t len)
{
    while (len > 0 && lk.carrier && lk_room()) {
        size_t room = (size_t)(LK_TX_SIZE - lk.tx_tail);
        size_t n = len < room ? len : room;
        memcpy(lk.tx + lk.tx_tail, bytes, n);
        lk.tx_tail += (int)n;
        bytes += n;
        len -= n;
    }
}

/* Send what the link can send now without waiting. */
void lk_flush_try(void)
{
    while (lk.carrier && lk.tx_head < lk.tx_tail) {
        ssize_t n = lk_write(lk.tx + lk.tx_head, (size_t)(lk.tx_tail - lk.tx_head));
        if (n > 0) {
            lk.tx_head += (int)n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        lk_lose();   /* EPIPE, ECONNRESET, EIO: the caller has gone */
    }
    if (lk.tx_head == lk.tx_tail)
        lk.tx_head = lk.tx_tail = 0;
    lk.tx_tick = pf_ticks();
}

/* Non-zero when received bytes wait in the link's buffer. */
int lk_rx_waiting(void)
{
    return lk.open && lk.rx_tail > lk.rx_head;
}

/* Descriptor to watch for room to send, -1 when nothing waits. */
int lk_tx_poll_fd(void)
{
    return lk.open && lk.carrier && lk.tx_tail > lk.tx_head ? lk.wfd : -1;
}

/* Open the configured link; PF_LINK_PRESENT when it is there. */
uint16_t pf_link_init(int)
{
    if (lk.open)
        return PF_LINK_PRESENT;
    if (!cs_open(getenv("WK_CHARSET")))
        return 0;
    lk_spec spec;
    const char *link = lk_link_setting(getenv("WK_LINK"));
    if (!lk_parse(link, getenv("WK_TELNET"), &spec)) {
        pf_warn_line("WK_LINK or WK_TELNET is not a link this door knows");
        return 0;
    }
    if (!lk_open(&spec)) {
        lk_tty_restore();
        lk_let_go();
        return 0;
    }
    pf_poll_stale();
    return PF_LINK_PRESENT;
}

/* Set the line rate of a device link; other links keep the host's rate. */
void pf_link_set_rate(int, uint8_t code)
{
    if (!lk.open || lk.kind != LK_DEVICE || lk.tty_count == 0)
        return;
    lk_tty_set_rate(lk.rfd, code);
}

/* Put one byte in the transmit buffer (FFh doubled on telnet). */
void pf_link_tx(int, uint8_t byte)
{
    if (cs_tx(&byte, 1))
        return;   /* a UTF-8 caller: sent translated */
    if (!lk.open || !lk.carrier)
        return;
    lk_put(byte);
    if (lk.tn && byte == TN_IAC)
        lk_put(byte);
}

/* Put bytes in the transmit buffer, as pf_link_tx of each: copied in
   whole runs, a run on telnet ending at each FFh, which goes out doubled. */
void pf_link_tx_block(int, const uint8_t *bytes, int len)
{
    if (cs_tx(bytes, len))
        return;   /* a UTF-8 caller: sent translated */
    if (!lk.open || !lk.carrier || len <= 0)
        return;
    if (!lk.tn) {
        lk_tx_raw(bytes, (size_t)len);
        return;
    }
    while (len > 0 && lk.carrier) {
        const uint8_t *iac = (const uint8_t *)memchr(bytes, TN_IAC, (size_t)len);
        int n = iac ? (int)(iac - bytes) + 1 : len;
        lk_tx_raw(bytes, (size_t)n);
        if (iac)
            lk_put(TN_IAC);
        bytes += n;
        len -= n;
    }
}

/* Carrier and receive status, from state the poller keeps fresh. */
uint16_t pf_link_status(int)
{
    if (!lk.open)
        return 0;
    /* One clock read serves both questions. */
    uint32_t now = pf_ticks();
    lk_tick_flush(now);
    pf_poll_fresh_at(now);
    uint16_t status = 0;
    if (lk.carrier && !pf_end_signal)
        status |= PF_STATUS_CARRIER;
    if (lk.rx_tail > lk.rx_head)
        status |= PF_STATUS_RXREADY;
    return status;
}

/* Take one received byte (0 when none waits). */
uint8_t pf_link_rx(int)
{
    if (!lk.open || lk.rx_tail == lk.rx_head)
        return 0;
    uint8_t byte = lk.rx[lk.rx_head++];
    if (lk.rx_head == lk.rx_tail)
        lk.rx_head = lk.rx_tail = 0;
    return byte;
}

/* Discard what the caller sent and the door has not taken, including what
   the system holds for the link now (telnet commands in it still act). */
void pf_link_purge(int)
{
    if (!lk.open)
        return;
    for (int i = 0; i < LK_PURGE_READS && lk.carrier; i++) {
        lk.rx_head = lk.rx_tail = 0;
        struct pollfd p = {lk.rfd, POLLIN, 0};
        lk_sys_calls++;
        if (poll(&p, 1, 0) <= 0)
            break;
        lk_read_once(p.revents);
    }
    lk.rx_head = lk.rx_tail = 0;
}

/* Hang the caller up: flush, then drop DTR or shut the socket down. */
void pf_link_lower_dtr(int)
{
    if (!lk.open)
        return;
    if (lk.carrier)
        lk_flush_wait(1);
    if (lk.is_socket)
        shutdown(lk.wfd, SHUT_RDWR);
    for (int i = 0; i < lk.tty_count; i++)
        lk_tty_drop_dtr(lk.tty[i].fd);
    lk.hung = 1;
    lk_lose();
}

/* Flush and let go of the link, leaving the connection to the host. */
void pf_link_release(int)
{
    if (!lk.open)
        return;
    if (lk.carrier)
        lk_flush_wait(1);
    /* A device the door hung up stays down: its modes are not put back
       (that would raise DTR again); closing it keeps DTR low. */
    if (!(lk.hung && lk.kind == LK_DEVICE))
        lk_tty_restore();
    lk_let_go();
}

/* Descriptor to poll for the caller's input, -1 when none is expected. */
int pf_link_poll_fd(void)
{
    if (!lk.open || !lk.carrier)
        return -1;
    if (lk.rx_tail == LK_RX_SIZE && lk.rx_head == 0)
        return -1;   /* full: the kit drains it before more is read */
    return lk.rfd;
}

/* The poller saw the link ready: send, read, or notice the hang-up. */
void pf_link_on_ready(int revents)
{
    if (!lk.open || !lk.carrier || revents == 0)
        return;
    if (revents & POLLNVAL) {
        lk_lose();
        return;
    }
    if ((revents & POLLOUT) && lk.rfd == lk.wfd)
        lk_flush_try();
    if (revents & (POLLIN | POLLHUP | POLLERR | POLLRDHUP))
        lk_read_once(revents);
}

/* Send what waits in the transmit buffer. */
void pf_link_flush(void)
{
    if (lk.open && lk.carrier)
        lk_flush_wait(1);
}

/* Non-zero when bytes wait in the transmit buffer. */
int pf_link_tx_pending(void)
{
    return lk.open && lk.carrier && lk.tx_tail > lk.tx_head;
}

/* Non-zero when the open link is stdio or the same terminal as tty_fd. */
int pf_link_owns_terminal(int tty_fd)
{
    if (!lk.open)
        return 0;
    if (lk.kind == LK_STDIO)
        return 1;
    struct stat a, b;
    if (fstat(tty_fd, &a) != 0 || fstat(lk.rfd, &b) != 0)
        return 0;
    return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

/* Non-zero when WK_LINK is unset, empty or "stdio". */
int pf_link_configured_stdio(void)
{
    const char *link = getenv("WK_LINK");
    return !link || !*link || strcmp(link, "stdio") == 0;
}

/* Restore a terminal link's modes and descriptor flags (exit and signal
   paths: only calls that are safe in a signal handler). */
void pf_link_restore(void)
{
    if (!lk.open)
        return;
    lk_tty_restore();
    for (int i = 0; i < lk.flag_count; i++)
        fcntl(lk.flag_fd[i], F_SETFL, lk.saved_flags[i]);
}

/* Forget the link, closing what the door opened (tests). */
void pf_link_reset_for_test(void)
{
    if (lk.open) {
        lk_tty_restore();
        lk_let_go();
    }
    memset(&lk, 0, sizeof lk);
    lk_sys_calls = 0;
    pf_poll_stale();
}
}
