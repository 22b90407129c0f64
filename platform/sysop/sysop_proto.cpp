/*
 * sysop_proto.cpp - the rules both ends of the node's socket apply: the
 * folder rule, the peer rule, numbers read whole and in range, and the
 * parsers of what the other end sends.
 *
 * The door (sysop_door.cpp) and the sysop's client (sysop/) link this one
 * room, so that a door and a client can never disagree about whom to trust
 * or what a line or frame says.  Nothing here keeps state or waits; the
 * parsers take any bytes at all (the fuzz targets feed them so).
 */
#include "pf_sysop.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>

/* The folder rule: a real folder of this user's, closed to others. */
int sysop_folder_trusted(const char *folder, char *why, size_t size)
{
    struct stat st;
    if (lstat(folder, &st) != 0) {
        int err = errno;
        snprintf(why, size, "cannot be examined (%s)", strerror(err));
        errno = err;
        return -1;
    }
    if (S_ISLNK(st.st_mode)) {
        snprintf(why, size, "is a symbolic link");
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        snprintf(why, size, "is not a folder");
        return 0;
    }
    if (st.st_uid != geteuid()) {
        snprintf(why, size, "belongs to user %u, not to user %u", (unsigned)st.st_uid,
                 (unsigned)geteuid());
        return 0;
    }
    if ((st.st_mode & 077) != 0) {
        snprintf(why, size, "is open to others (mode %04o)", (unsigned)(st.st_mode & 07777));
        return 0;
    }
    return 1;
}

/* The folder part of a socket path. */
int sysop_path_folder(const char *path, char *folder, size_t size)
{
    const char *slash = strrchr(path, '/');
    size_t len = !slash ? 1 : slash == path ? 1 : (size_t)(slash - path);
    if (len >= size)
        return 0;
    memcpy(folder, !slash ? "." : path, len);
    folder[len] = 0;
    return 1;
}

/* The peer rule: this user or root at the other end. */
int sysop_peer_trusted(int fd, int *pid, char *why, size_t size)
{
    struct ucred peer;
    socklen_t len = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || len != sizeof peer) {
        snprintf(why, size, "cannot be identified (%s)", strerror(errno));
        return 0;
    }
    if (pid)
        *pid = (int)peer.pid;
    if (peer.uid == geteuid() || peer.uid == 0)
        return 1;
    snprintf(why, size, "runs as user %u", (unsigned)peer.uid);
    return 0;
}

/* A decimal number in range at the start of text; the bytes it takes. */
size_t sysop_number(const char *text, size_t len, long min, long max, long *value)
{
    size_t at = 0;
    int negative = 0;
    if (at < len && text[at] == '-' && min < 0) {
        negative = 1;
        at++;
    }
    size_t first = at;
    long long n = 0;
    while (at < len && text[at] >= '0' && text[at] <= '9') {
        if (at - first >= 18)
            return 0;
        n = n * 10 + (text[at] - '0');
        at++;
    }
    if (at == first)
        return 0;
    if (negative)
        n = -n;
    if (n < min || n > max)
        return 0;
    *value = (long)n;
    return at;
}

/* A number in range followed by a space (or, when last, by the end); the
   text after the space, 0 when there is none. */
static const char *proto_field(const char *at, long min, long max, long *value, int last)
{
    size_t n = sysop_number(at, strlen(at), min, max, value);
    if (n == 0)
        return 0;
    if (last && at[n] == 0)
        return at + n;
    return at[n] == ' ' ? at + n + 1 : 0;
}

/* A terminal type: 1 to 63 letters, digits and ".+-_". */
static int proto_term_ok(const char *type)
{
    size_t n = strlen(type);
    return n > 0 && n < sizeof(((sysop_request *)0)->term) &&
           strspn(type, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.+-_") == n;
}

/* What the client's first line asks for. */
void sysop_parse_request(const char *line, sysop_request *req)
{
    memset(req, 0, sizeof *req);
    if (strcmp(line, "INFO") == 0) {
        req->ask = SYSOP_ASK_INFO;
        return;
    }
    if (strcmp(line, "WAIT") == 0) {
        req->ask = SYSOP_ASK_WAIT;
        return;
    }
    if (strcmp(line, "WATCH") == 0) {
        req->ask = SYSOP_ASK_WATCH;
        return;
    }
    if (strcmp(line, "LINE") == 0) {
        req->ask = SYSOP_ASK_LINE;
        return;
    }
    if (strncmp(line, "ATTACH ", 7) != 0) {
        req->ask = SYSOP_ASK_UNKNOWN;
        return;
    }
    req->ask = SYSOP_ASK_BAD;
    long rows, cols, utf8;
    const char *at = proto_field(line + 7, 1, 65535, &rows, 0);
    if (at)
        at = proto_field(at, 1, 65535, &cols, 0);
    if (at)
        at = proto_field(at, 0, 1, &utf8, 1);
    if (!at || (*at && !proto_term_ok(at)))
        return;
    req->ask = SYSOP_ASK_ATTACH;
    req->rows = (int)rows;
    req->cols = (int)cols;
    req->utf8 = (int)utf8;
    memcpy(req->term, at, strlen(at) + 1);
}

/* Split the first whole frame off a stream. */
int sysop_frame_split(const uint8_t *bytes, int len, int wide, sysop_frame *frame)
{
    int head = wide ? 3 : 2;
    if (len < head)
        return 0;
    int body = wide ? bytes[1] << 8 | bytes[2] : bytes[1];
    if (len - head < body)
        return 0;
    frame->type = bytes[0];
    frame->body = bytes + head;
    frame->len = body;
    return head + body;
}

/* The rows and columns of a SIZE frame. */
int sysop_size_frame(const sysop_frame *frame, int *rows, int *cols)
{
    if (frame->len != 4)
        return 0;
    *rows = frame->body[0] << 8 | frame->body[1];
    *cols = frame->body[2] << 8 | frame->body[3];
    return 1;
}
