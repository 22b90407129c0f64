/*
 * link_open.cpp - reading WK_LINK and WK_TELNET, and opening each kind of
 * caller link: the door's standard input and output, a descriptor the host
 * passed, a connection back to the host (TCP to a numeric address or
 * localhost, or a Unix socket), a terminal device by path, or a loopback
 * listener that takes one caller.  A descriptor a drop file names stands in
 * for an unset WK_LINK when it is certainly the caller's: a connected
 * socket or a terminal that is no pty master, and not while standard input
 * is the terminal made for this call (see link_tty.cpp).
 *
 * Whatever the kind, the result is the same lk_link state: a read and a write
 * descriptor that never block (a socket through MSG_DONTWAIT, its flags
 * untouched; anything else made non-blocking), terminals in raw mode, and a
 * telnet filter when telnet is on.  link.cpp does the rest.
 */
#include "pf_link.h"
#include "pf_os.h"
#include "wk_platform.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#define LK_CONNECT_MS 10000 /* a host that does not answer in 10 s is not there */
#define LK_LISTEN_SLICE_MS 1000

/* Parse a decimal number within [lo, hi]; 0 when it is not one. */
static int lk_number(const char *text, long lo, long hi, long *value)
{
    if (!*text || strlen(text) > 10)
        return 0;
    long v = 0;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9')
            return 0;
        v = v * 10 + (*p - '0');
    }
    if (v < lo || v > hi)
        return 0;
    *value = v;
    return 1;
}

/* Copy text into a field of size bytes; 0 when empty or too long. */
static int lk_copy(char *field, size_t size, const char *text, size_t len)
{
    if (len == 0 || len >= size)
        return 0;
    memcpy(field, text, len);
    field[len] = 0;
    return 1;
}

/* HOST:PORT or [HOST]:PORT of a connect link. */
static int lk_parse_host_port(const char *rest, lk_spec *spec)
{
    const char *colon = strrchr(rest, ':');
    if (!colon)
        return 0;
    long port;
    if (!lk_number(colon + 1, 1, 65535, &port))
        return 0;
    const char *host = rest;
    size_t len = (size_t)(colon - rest);
    if (len >= 2 && host[0] == '[' && host[len - 1] == ']') {
        host++;
        len -= 2;
    }
    spec->port = (int)port;
    return lk_copy(spec->host, sizeof spec->host, host, len);
}

extern "C" {

/* Parse WK_LINK and WK_TELNET values (0 for unset); 0 when malformed. */
int lk_parse(const char *link, const char *telnet, lk_spec *spec)
{
    memset(spec, 0, sizeof *spec);
    spec->fd = -1;
    long n;
    /* An empty WK_LINK counts as unset, as a shell's "WK_LINK= door" means. */
    if (!link || !*link || strcmp(link, "stdio") == 0) {
        spec->kind = LK_STDIO;
    } else if (strncmp(link, "fd:", 3) == 0) {
        if (!lk_number(link + 3, 0, 1000000000L, &n))
            return 0;
        spec->kind = LK_FD;
        spec->fd = (int)n;
    } else if (strncmp(link, "connect:", 8) == 0) {
        const char *rest = link + 8;
        if (strchr(rest, '/')) {
            spec->kind = LK_UNIX;
            if (!lk_copy(spec->path, sizeof spec->path, rest, strlen(rest)))
                return 0;
        } else {
            spec->kind = LK_TCP;
            if (!lk_parse_host_port(rest, spec))
                return 0;
        }
    } else if (strncmp(link, "device:", 7) == 0) {
        spec->kind = LK_DEVICE;
        if (!lk_copy(spec->path, sizeof spec->path, link + 7, strlen(link + 7)))
            return 0;
    } else if (strncmp(link, "listen:", 7) == 0) {
        if (!lk_number(link + 7, 1, 65535, &n))
            return 0;
        spec->kind = LK_LISTEN;
        spec->port = (int)n;
    } else {
        return 0;
    }
    if (!telnet)
        spec->telnet = (spec->kind == LK_LISTEN);
    else if (strcmp(telnet, "on") == 0)
        spec->telnet = 1;
    else if (strcmp(telnet, "off") == 0)
        spec->telnet = 0;
    else
        return 0;
    return 1;
}
}

/* The forms WK_LINK takes, for the reason lines. */
#define LK_FORMS "stdio, fd:N, connect:HOST:PORT, connect:/PATH, device:/dev/TTY or listen:PORT"

/* The WK_LINK value the reason lines name. */
static const char *lk_value(void)
{
    const char *link = lk_link_setting(getenv("WK_LINK"));
    return link && *link ? link : "stdio";
}

/* Say why the link did not open (the kit then reports no driver): the
   value, what went wrong with what, and the system's reason. */
static int lk_fail(const char *what, const char *name)
{
    char line[LK_HOST_SIZE + LK_PATH_SIZE + 300];
    snprintf(line, sizeof line, "WK_LINK=%s: %s %s: %s", lk_value(), what, name, strerror(errno));
    pf_warn_line(line);
    return -1;
}

/* Say why the link cannot be used, with no system error to give. */
static int lk_refuse(const char *why)
{
    char line[LK_HOST_SIZE + LK_PATH_SIZE + 300];
    snprintf(line, sizeof line, "WK_LINK=%s: %s", lk_value(), why);
    pf_warn_line(line);
    return -1;
}

/* "ADDRESS:PORT" of a connect link, as a reason line names it. */
static void lk_host_port_name(const lk_spec *spec, char *name, size_t size)
{
    if (strchr(spec->host, ':'))
        snprintf(name, size, "[%s]:%d", spec->host, spec->port);
    else
        snprintf(name, size, "%s:%d", spec->host, spec->port);
}

/* The flags of an open descriptor, -1 when it is not open. */
static int lk_fd_flags(int fd)
{
    return fd >= 0 ? fcntl(fd, F_GETFL) : -1;
}

/* Non-zero when a descriptor the host passed can carry a call: a socket,
   a terminal or a pipe (a regular file or a disk is not a caller). */
static int lk_fd_is_line(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return 0;
    return S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode) || isatty(fd);
}

/* Open a terminal device by path; anything that is not a terminal is
   refused before it is opened (a FIFO or a file is left alone). */
static int lk_open_device(const lk_spec *spec)
{
    struct stat st;
    if (stat(spec->path, &st) != 0)
        return lk_fail("cannot open", spec->path);
    if (!S_ISCHR(st.st_mode))
        return lk_refuse(
            "not a terminal device: give device:/dev/TTY (a serial line or pseudo-terminal)");
    int fd = open(spec->path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return lk_fail("cannot open", spec->path);
    if (!isatty(fd)) {
        close(fd);
        return lk_refuse(
            "not a terminal device: give device:/dev/TTY (a serial line or pseudo-terminal)");
    }
    return fd;
}

/* The drop file's descriptor for the caller, -1 when none fits, and the
   line that says why the one it named was passed over. */
static int lk_default_handle = -1;
static char lk_default_spec[24];
static char lk_default_note[200];

/* Why a descriptor a drop file names is not the caller's, into why; empty
   when it is (a connected socket, or a terminal that is no pty master). */
static void lk_judge_handle(int handle, char *why, size_t size)
{
    struct stat st;
    int accepting = 0, type = 0;
    socklen_t len = sizeof accepting, type_len = sizeof type;
    struct sockaddr_storage peer;
    socklen_t peer_len = sizeof peer;
    why[0] = 0;
    if (fstat(handle, &st) != 0)
        snprintf(why, size, "descriptor %d is not open", handle);
    else if (S_ISSOCK(st.st_mode) &&
             getsockopt(handle, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) == 0 && accepting)
        snprintf(why, size, "descriptor %d is a listening socket", handle);
    else if (S_ISSOCK(st.st_mode) &&
             (getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &type_len) != 0 ||
              type != SOCK_STREAM))
        snprintf(why, size, "descriptor %d is not a stream socket", handle);
    else if (S_ISSOCK(st.st_mode) && getpeername(handle, (struct sockaddr *)&peer, &peer_len) != 0)
        snprintf(why, size, "descriptor %d is a socket with no peer", handle);
    else if (S_ISSOCK(st.st_mode))
        return;
    else if (!isatty(handle))
        snprintf(why, size, "descriptor %d is neither a socket nor a terminal", handle);
    else if (lk_pty_master(handle))
        snprintf(why, size, "descriptor %d is the master side of a pseudo-terminal", handle);
}

extern "C" {

/* Take a descriptor a drop file names as the caller's link, when it is
   certainly the caller: a connected socket or a terminal that is no pty
   master, other than standard input, while standard input is not the
   terminal made for this call (which then wins).  1 when taken. */
int pf_link_default_fd(int handle, const char *where, char *why, int why_size)
{
    char reason[120];
    lk_default_handle = -1;
    lk_default_note[0] = reason[0] = 0;
    struct stat st, in;
    if (handle <= 0) {
        /* none, or standard input: the stdio link */
    } else if (fstat(0, &in) == 0 && fstat(handle, &st) == 0 && in.st_dev == st.st_dev &&
               in.st_ino == st.st_ino) {
        /* another number for standard input's own file */
    } else {
        lk_judge_handle(handle, reason, sizeof reason);
        if (!reason[0] && lk_tty_made_for_call(0))
            snprintf(reason, sizeof reason, "standard input is the terminal made for this call");
        if (!reason[0])
            lk_default_handle = handle;
        else
            snprintf(lk_default_note, sizeof lk_default_note,
                     "Caller's link: standard input, not descriptor %d (%s): %s", handle,
                     where && *where ? where : "the drop file", reason);
    }
    if (why && why_size > 0)
        snprintf(why, (size_t)why_size, "%s", reason);
    return lk_default_handle >= 0;
}

/* WK_LINK as given, or fd:HANDLE for the drop file's handle when unset. */
const char *lk_link_setting(const char *link)
{
    if ((link && *link) || lk_default_handle < 0)
        return link;
    snprintf(lk_default_spec, sizeof lk_default_spec, "fd:%d", lk_default_handle);
    return lk_default_spec;
}
}

/* Wait for a non-blocking connect to finish; 0 when it did not. */
static int lk_connect_wait(int fd, const struct sockaddr *addr, socklen_t len)
{
    if (connect(fd, addr, len) == 0)
        return 1;
    if (errno != EINPROGRESS)
        return 0;
    struct pollfd p = {fd, POLLOUT, 0};
    /* Waits alone: the link is still being opened, and nothing else the
       door has waits on it. */
    for (int waited = 0; waited < LK_CONNECT_MS; waited += 100) {
        if (pf_end_signal)
            return 0;
        int n = poll(&p, 1, 100);
        if (n < 0 && errno != EINTR)
            return 0;
        if (n > 0) {
            int err = 0;
            socklen_t elen = sizeof err;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &elen);
            errno = err;
            return err == 0;
        }
    }
    errno = ETIMEDOUT;
    return 0;
}

/* Ask the kernel to notice a TCP peer that vanished without a word. */
static void lk_keepalive(int fd)
{
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

/* The address of a connect link's host, which is given numerically (IPv4,
   IPv6, or localhost for 127.0.0.1); 0 when it is not.  Names are not
   looked up: a statically linked door has no resolver to ask, and the host
   that connects a door back is the machine itself or a known address. */
static int lk_host_address(const lk_spec *spec, struct sockaddr_storage *addr, socklen_t *len)
{
    memset(addr, 0, sizeof *addr);
    const char *host = strcasecmp(spec->host, "localhost") == 0 ? "127.0.0.1" : spec->host;
    struct sockaddr_in *v4 = (struct sockaddr_in *)addr;
    if (inet_pton(AF_INET, host, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons((uint16_t)spec->port);
        *len = sizeof *v4;
        return 1;
    }
    struct sockaddr_in6 *v6 = (struct sockaddr_in6 *)addr;
    if (inet_pton(AF_INET6, host, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons((uint16_t)spec->port);
        *len = sizeof *v6;
        return 1;
    }
    return 0;
}

/* Connect back to HOST:PORT; the descriptor or -1. */
static int lk_open_tcp(const lk_spec *spec)
{
    struct sockaddr_storage addr;
    socklen_t len;
    if (!lk_host_address(spec, &addr, &len)) {
        char line[2 * LK_HOST_SIZE + 100];
        snprintf(
            line, sizeof line,
            "WK_LINK=%s: cannot find %s: give the host as an address (IPv4, [IPv6]) or localhost",
            lk_value(), spec->host);
        pf_warn_line(line);
        return -1;
    }
    char name[LK_HOST_SIZE + 16];
    lk_host_port_name(spec, name, sizeof name);
    int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return lk_fail("cannot make a socket for", name);
    if (!lk_connect_wait(fd, (struct sockaddr *)&addr, len)) {
        int err = errno;
        close(fd);
        errno = err;
        return lk_fail("cannot connect to", name);
    }
    lk_keepalive(fd);
    return fd;
}

/* Connect to the host's Unix socket; the descriptor or -1. */
static int lk_open_unix(const lk_spec *spec)
{
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, spec->path, strlen(spec->path) + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return lk_fail("cannot make a socket for", spec->path);
    if (!lk_connect_wait(fd, (struct sockaddr *)&addr, sizeof addr)) {
        int err = errno;
        close(fd);
        errno = err;
        return lk_fail("cannot connect to", spec->path);
    }
    return fd;
}

/* The listener's entry in the event loop while it waits for its caller. */
static int listen_fd = -1, accepted_fd = -1, accept_errno;

/* The listening socket, watched for a caller. */
static int listen_watch(short *events)
{
    *events = POLLIN;
    return accepted_fd < 0 ? listen_fd : -1;
}

/* A caller knocks: take the call (a caller gone already is waited past). */
static int listen_ready(short)
{
    int fd = accept4(listen_fd, 0, 0, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0)
        accepted_fd = fd;
    else if (errno != EAGAIN && errno != ECONNABORTED && errno != EINTR)
        accept_errno = errno;
    return fd >= 0;
}

static const pf_source listen_source = {listen_watch, listen_ready, 0, 0};

/* Listen on 127.0.0.1:PORT and take one caller; the descriptor or -1. */
static int lk_open_listen(const lk_spec *spec)
{
    char name[24];
    snprintf(name, sizeof name, "127.0.0.1:%d", spec->port);
    int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ls < 0)
        return lk_fail("cannot make a socket for", name);
    int on = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)spec->port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(ls, (struct sockaddr *)&addr, sizeof addr) != 0 || listen(ls, 1) != 0) {
        int err = errno;
        close(ls);
        errno = err;
        return lk_fail("cannot listen on", name);
    }
    char line[80];
    snprintf(line, sizeof line, "Waiting for a caller on %s", name);
    pf_warn_line(line);
    /* Wait in the event loop as long as it takes; the host's signal ends it. */
    listen_fd = ls;
    accepted_fd = -1;
    accept_errno = 0;
    pf_loop_add(&listen_source);
    sigset_t before;
    pf_end_signals_hold(0, &before);
    while (accepted_fd < 0 && !accept_errno && !pf_end_signal)
        if (pf_loop_turn(LK_LISTEN_SLICE_MS, &before) < 0)
            break;
    sigprocmask(SIG_SETMASK, &before, 0);
    pf_loop_remove(&listen_source);
    int fd = accepted_fd;
    close(ls);
    errno = accept_errno ? accept_errno : EINTR;
    if (fd < 0)
        return lk_fail("no caller on", name);
    lk_keepalive(fd);
    return fd;
}

/* Make the descriptors the door does not own non-blocking for the call,
   remembering their flags so that every ending gives them back.  A socket
   is left as the host made it: it is read and written with MSG_DONTWAIT.
   Flags belong to the open file description, which fd 0 and 1 often
   share: all are read before any is changed, and they go back in reverse
   order. */
static void lk_nonblock_borrowed(int rfd, int wfd, const int found_flags[2])
{
    int fds[2] = {rfd, wfd};
    int sockets[2] = {lk_link.reads_socket, lk_link.is_socket};
    lk_link.flag_count = 0;
    for (int i = 0; i < 2; i++) {
        int fd = fds[i];
        if (sockets[i] || found_flags[i] < 0 ||
            (lk_link.flag_count == 1 && lk_link.flag_fd[0] == fd))
            continue;
        lk_link.flag_fd[lk_link.flag_count] = fd;
        lk_link.saved_flags[lk_link.flag_count] = found_flags[i];
        lk_link.flag_count++;
    }
    if (lk_link.flag_count > 0)
        pf_process_signals(); /* an ending by signal puts the flags back */
    for (int i = 0; i < lk_link.flag_count; i++)
        fcntl(lk_link.flag_fd[i], F_SETFL, lk_link.saved_flags[i] | O_NONBLOCK);
}

/* The filter's own bytes (replies, the opening offer) go out raw. */
static void lk_telnet_send(void *, const uint8_t *bytes, size_t len)
{
    lk_tx_raw(bytes, len);
}

extern "C" {

/* Open the link a spec names into lk_link; 0 when it cannot be opened. */
int lk_open(const lk_spec *spec)
{
    int fd = -1;
    int found_flags[2] = {-1, -1}; /* a borrowed descriptor's flags as handed over */
    lk_link.kind = spec->kind;
    switch (spec->kind) {
    case LK_STDIO:
        found_flags[0] = lk_fd_flags(0);
        found_flags[1] = lk_fd_flags(1);
        if (found_flags[0] < 0 || found_flags[1] < 0) {
            errno = EBADF;
            lk_fail("no standard input or output for", "stdio");
            return 0;
        }
        lk_link.rfd = 0;
        lk_link.wfd = 1;
        break;
    case LK_FD:
        found_flags[0] = found_flags[1] = lk_fd_flags(spec->fd);
        if (found_flags[0] < 0) {
            char name[24];
            snprintf(name, sizeof name, "%d", spec->fd);
            errno = EBADF;
            lk_fail("no open descriptor", name);
            return 0;
        }
        if (!lk_fd_is_line(spec->fd)) {
            lk_refuse("the descriptor is not a socket, terminal or pipe");
            return 0;
        }
        lk_link.rfd = lk_link.wfd = spec->fd;
        break;
    case LK_TCP:
        fd = lk_open_tcp(spec);
        break;
    case LK_UNIX:
        fd = lk_open_unix(spec);
        break;
    case LK_DEVICE:
        fd = lk_open_device(spec);
        break;
    case LK_LISTEN:
        fd = lk_open_listen(spec);
        break;
    default:
        return 0;
    }
    if (spec->kind != LK_STDIO && spec->kind != LK_FD) {
        if (fd < 0)
            return 0;
        lk_link.rfd = lk_link.wfd = fd;
        lk_link.owned = 1;
    }
    /* Each descriptor is asked once what it is. */
    struct stat rst, wst;
    int r_ok = fstat(lk_link.rfd, &rst) == 0;
    int w_ok = lk_link.wfd == lk_link.rfd ? (wst = rst, r_ok) : fstat(lk_link.wfd, &wst) == 0;
    lk_link.reads_socket = r_ok && S_ISSOCK(rst.st_mode);
    lk_link.is_socket = w_ok && S_ISSOCK(wst.st_mode);
    if (!lk_link.owned)
        lk_nonblock_borrowed(lk_link.rfd, lk_link.wfd, found_flags);
    if (r_ok && S_ISCHR(rst.st_mode))
        lk_tty_raw(lk_link.rfd, rst.st_rdev);
    if (lk_link.wfd != lk_link.rfd && w_ok && S_ISCHR(wst.st_mode))
        lk_tty_raw(lk_link.wfd, wst.st_rdev);
    /* A caller who vanishes mid-write is lost carrier, not a signal:
       pf_process_signals, run before any link opens, ignores SIGPIPE. */
    lk_link.open = 1;
    lk_link.carrier = 1;
    if (spec->telnet) {
        lk_link.tn = tn_create(lk_telnet_send, 0);
        if (!lk_link.tn) {
            lk_link.open = 0;
            return 0;
        }
        /* A session the host handed over was negotiated by the host: the
           door answers the client but offers nothing.  Only the door's own
           listener opens the negotiation. */
        if (spec->kind == LK_LISTEN)
            tn_negotiate(lk_link.tn);
    }
    lk_writer_start();
    return 1;
}

/* Open the link WK_LINK and WK_TELNET name, saying why on standard error
   when it cannot be used; 0 then. */
int lk_open_configured(void)
{
    const char *set = getenv("WK_LINK");
    /* The sysop hears when the drop file's descriptor was passed over. */
    if ((!set || !*set) && lk_default_note[0])
        pf_warn_line(lk_default_note);
    const char *link = lk_link_setting(set);
    const char *telnet = getenv("WK_TELNET");
    lk_spec spec;
    if (!lk_parse(link, 0, &spec)) {
        lk_refuse("not a link this door knows: use " LK_FORMS);
        return 0;
    }
    if (!lk_parse(link, telnet, &spec)) {
        char line[300];
        snprintf(line, sizeof line, "WK_TELNET=%.200s: use on or off", telnet);
        pf_warn_line(line);
        return 0;
    }
    return lk_open(&spec);
}
}
