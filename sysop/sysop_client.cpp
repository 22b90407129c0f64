/*
 * sysop_client.cpp - connecting to a door's node socket and reading what
 * it says, for the sysop's programs (sysop_client.h).
 *
 * A connect checks the socket's folder before it touches the socket, waits
 * for a door whose backlog is full no longer than it is told, and checks
 * the process it reached; lines are read a byte at a time up to their end
 * and no further, within a bound and a time limit; numbers are read whole
 * and in range (sysop_proto.cpp), and every text a door sends is filtered
 * to printable characters before anyone prints it.
 */
#include "sysop_client.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

/* Milliseconds of the monotonic clock. */
static long long sc_now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

/* Milliseconds left until deadline, 0 at least. */
static int sc_left(long long deadline)
{
    long long left = deadline - sc_now_ms();
    return left < 0 ? 0 : left > 0x7FFFFFFF ? 0x7FFFFFFF : (int)left;
}

/* The one folder --sockets names, 0 for the usual two. */
static const char *sc_only;

/* Look in this one folder only from now on. */
void sc_only_folder(const char *folder)
{
    sc_only = folder;
}

/* The folders node sockets may be in. */
int sc_folders(char folders[2][SC_PATH_MAX])
{
    if (sc_only)
        return snprintf(folders[0], SC_PATH_MAX, "%s", sc_only) < SC_PATH_MAX;
    int n = 0;
    for (int which = 0; which < 2; which++)
        if (sysop_folder_at(which, folders[n], SC_PATH_MAX))
            n++;
    if (n == 2 && strcmp(folders[0], folders[1]) == 0)
        n = 1;
    return n;
}

/* A path as it may be shown. */
static void sc_shown(const char *path, char *out, size_t size)
{
    sc_printable(path, strlen(path), out, size, sc_terminal_utf8());
}

/* Connect to a door that passes the rules. */
int sc_connect(const char *path, int timeout_ms, int *fd, char *why, size_t size)
{
    char shown[SC_PATH_MAX], folder[SC_PATH_MAX], clause[160];
    struct sockaddr_un addr;
    *fd = -1;
    sc_shown(path, shown, sizeof shown);
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof addr.sun_path || !sysop_path_folder(path, folder, sizeof folder)) {
        snprintf(why, size, "the socket path %s is too long", shown);
        return SC_FAILED;
    }
    memcpy(addr.sun_path, path, strlen(path) + 1);
    int trusted = sysop_folder_trusted(folder, clause, sizeof clause);
    if (trusted < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        snprintf(why, size, "no door is running at %s", shown);
        return SC_NO_DOOR;
    }
    if (trusted != 1) {
        char folder_shown[SC_PATH_MAX];
        sc_shown(folder, folder_shown, sizeof folder_shown);
        snprintf(why, size, "refused %s: its folder %s %s", shown, folder_shown, clause);
        return SC_UNTRUSTED;
    }
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (timeout_ms <= 0 ? SOCK_NONBLOCK : 0), 0);
    if (s < 0) {
        snprintf(why, size, "cannot reach %s: %s", shown, strerror(errno));
        return SC_FAILED;
    }
    /* A blocking connect to a full backlog waits this long, no longer. */
    if (timeout_ms > 0) {
        struct timeval tv = {timeout_ms / 1000, (timeout_ms % 1000) * 1000};
        setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    int rc;
    do
        rc = connect(s, (struct sockaddr *)&addr, sizeof addr);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int err = errno;
        close(s);
        if (err == ENOENT || err == ECONNREFUSED) {
            snprintf(why, size, "no door is running at %s", shown);
            return SC_NO_DOOR;
        }
        if (err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS || err == ETIMEDOUT) {
            snprintf(why, size, "the door at %s does not answer (stopped or stuck)", shown);
            return SC_NOT_ANSWERING;
        }
        snprintf(why, size, "cannot reach %s: %s", shown, strerror(err));
        return SC_FAILED;
    }
    if (!sysop_peer_trusted(s, 0, clause, sizeof clause)) {
        close(s);
        snprintf(why, size, "refused %s: the process listening there %s", shown, clause);
        return SC_UNTRUSTED;
    }
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
    *fd = s;
    return SC_OK;
}

/* Take what the socket has, up to a line's end. */
int sc_take_line(int fd, sc_reader *r, char *line, size_t size)
{
    for (;;) {
        char ch;
        ssize_t n = recv(fd, &ch, 1, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        if (n <= 0)
            return -1;
        if (ch == '\n') {
            size_t len = (size_t)r->len < size ? (size_t)r->len : size - 1;
            memcpy(line, r->buf, len);
            line[len] = 0;
            r->len = 0;
            return 1;
        }
        if (r->len >= SYSOP_LINE_MAX - 1)
            return -2;
        r->buf[r->len++] = ch;
    }
}

/* One line within the time limit. */
int sc_read_line(int fd, char *line, size_t size, int timeout_ms)
{
    sc_reader r;
    r.len = 0;
    long long deadline = sc_now_ms() + timeout_ms;
    for (;;) {
        int got = sc_take_line(fd, &r, line, size);
        if (got != 0)
            return got;
        int left = sc_left(deadline);
        if (left == 0)
            return 0;
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, left) < 0 && errno != EINTR)
            return -1;
    }
}

/* Send everything within the time limit. */
int sc_send(int fd, const void *bytes, size_t len, int timeout_ms)
{
    const char *at = (const char *)bytes;
    long long deadline = sc_now_ms() + timeout_ms;
    while (len > 0) {
        ssize_t n = send(fd, at, len, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            at += n;
            len -= (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return 0;
        int left = sc_left(deadline);
        if (left == 0)
            return 0;
        struct pollfd p = {fd, POLLOUT, 0};
        if (poll(&p, 1, left) < 0 && errno != EINTR)
            return 0;
    }
    return 1;
}

/* The UTF-8 character at t (len bytes there): its length and code point,
   0 when the bytes are not one (overlong forms and surrogates included). */
static int sc_utf8_char(const uint8_t *t, size_t len, uint32_t *cp)
{
    uint8_t b = t[0];
    int n;
    uint32_t c, least;
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    if (b >= 0xC2 && b <= 0xDF)
        n = 2, c = b & 0x1F, least = 0x80;
    else if (b >= 0xE0 && b <= 0xEF)
        n = 3, c = b & 0x0F, least = 0x800;
    else if (b >= 0xF0 && b <= 0xF4)
        n = 4, c = b & 0x07, least = 0x10000;
    else
        return 0;
    if (len < (size_t)n)
        return 0;
    for (int i = 1; i < n; i++) {
        if ((t[i] & 0xC0) != 0x80)
            return 0;
        c = c << 6 | (t[i] & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    *cp = c;
    return n;
}

/* Non-zero for a character a terminal shows as itself: not a control (C0,
   DEL, C1), nor a mark that reorders text or breaks the line. */
static int sc_shows(uint32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return 0;
    if (c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
        (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
        (c >= 0xE0000 && c <= 0xE007F))
        return 0;
    return 1;
}

/* Text from a door, safe to print. */
void sc_printable(const char *text, size_t len, char *out, size_t size, int utf8)
{
    const uint8_t *t = (const uint8_t *)text;
    size_t at = 0, used = 0;
    if (size == 0)
        return;
    while (at < len) {
        uint32_t c = 0;
        int n = sc_utf8_char(t + at, len - at, &c);
        int keep = n > 0 && sc_shows(c) && (utf8 || c < 0x80);
        size_t put = keep ? (size_t)n : 1;
        if (used + put >= size)
            break;
        if (keep)
            memcpy(out + used, t + at, put);
        else
            out[used] = '?';
        used += put;
        at += n > 0 ? (size_t)n : 1;
    }
    out[used] = 0;
}

/* The locale's character type is UTF-8. */
int sc_terminal_utf8(void)
{
    return strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

/* A number in range and a space after it; the text after, 0 when not. */
static const char *sc_field(const char *at, long min, long max, long *value)
{
    size_t n = sysop_number(at, strlen(at), min, max, value);
    return n > 0 && at[n] == ' ' ? at + n + 1 : 0;
}

/* Read an INFO line. */
int sc_parse_info(const char *line, sc_info *info)
{
    if (strncmp(line, "INFO ", 5) != 0)
        return 0;
    const char *at = sc_field(line + 5, 1, 65535, &info->node);
    if (at)
        at = sc_field(at, 1, 0x7FFFFFFF, &info->pid);
    if (at)
        at = sc_field(at, 0, 0xFFFFFFFFL, &info->since);
    if (at)
        at = sc_field(at, -32768, 32767, &info->minutes);
    if (at)
        at = sc_field(at, 0, 1, &info->paging);
    if (!at)
        return 0;
    const char *tab = strchr(at, '\t');
    size_t door_len = tab ? (size_t)(tab - at) : strlen(at);
    const char *caller = tab ? tab + 1 : "";
    if (door_len >= sizeof info->door || strlen(caller) >= sizeof info->caller)
        return 0;
    memcpy(info->door, at, door_len);
    info->door[door_len] = 0;
    memcpy(info->caller, caller, strlen(caller) + 1);
    return 1;
}

/* Read "WORD node [text]". */
int sc_parse_node_line(const char *line, const char *word, long *node, const char **text)
{
    size_t w = strlen(word);
    if (strncmp(line, word, w) != 0 || line[w] != ' ')
        return 0;
    const char *at = line + w + 1;
    size_t n = sysop_number(at, strlen(at), 1, 65535, node);
    if (n == 0 || (at[n] != 0 && at[n] != ' '))
        return 0;
    *text = at[n] ? at + n + 1 : at + n;
    return 1;
}

/* The errorlevel of an END frame. */
int sc_parse_end(const uint8_t *body, int len, int *level)
{
    long value;
    if (len <= 0 || sysop_number((const char *)body, (size_t)len, 0, 255, &value) != (size_t)len)
        return 0;
    *level = (int)value;
    return 1;
}

/* What an errorlevel means, as the doors on the kit use them. */
const char *sc_errorlevel_meaning(int level)
{
    switch (level) {
    case 0:
        return "a start-up error";
    case 1:
        return "the caller's carrier was lost (or the host ended the door)";
    case 2:
        return "the sysop hung up or locked the caller out";
    case 3:
        return "the caller's time ran out";
    case 4:
        return "inactivity timeout";
    case 5:
        return "the sysop dropped the caller back to the BBS";
    case 10:
        return "the door ended normally";
    default:
        return "the door's own ending";
    }
}
