/*
 * web_auth.cpp - who may use the web console.
 *
 * On loopback without a password only the sysop's own user (or root) gets
 * in: the TCP peer's socket is looked up in /proc/net/tcp, as identd does,
 * so another user of the machine cannot reach the doors through the
 * console.  With a password file (any other address needs one) a browser
 * logs in once: the password is checked against a salted crypt(3) hash
 * (yescrypt by default, made by --set-password or mkpasswd) with libcrypt,
 * and a random session token goes back in a cookie.  Each failure makes
 * the next check wait longer (1, 2, 4, then 8 seconds), for every browser
 * alike.  Nothing here keeps or logs a password.
 */
#include "web.h"

#include <crypt.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#define SESSIONS 32
#define SESSION_MS (12LL * 3600 * 1000) /* a log-in lasts twelve hours */
#define TOKEN_BYTES 32
#define HASH_MAX 256

static char stored_hash[HASH_MAX];
static int have_hash;
static int failures;
static long long next_try_ms;

static struct {
    char token[2 * TOKEN_BYTES + 1];
    long long until_ms;
} sessions[SESSIONS];

/* Milliseconds of the monotonic clock. */
static long long now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* Equal texts, in a time that does not tell where they differ. */
static int same_secret(const char *a, const char *b)
{
    size_t la = strlen(a), lb = strlen(b);
    unsigned diff = la != lb;
    for (size_t i = 0; i < la && i < lb; i++)
        diff |= (unsigned)(a[i] ^ b[i]);
    return diff == 0;
}

/* A hash made by one of the slow, salted methods. */
static int slow_method(const char *hash)
{
    static const char *const prefixes[] = {"$y$", "$gy$", "$7$", "$2b$", "$2y$", "$6$"};
    for (const char *p : prefixes)
        if (strncmp(hash, p, strlen(p)) == 0)
            return 1;
    return 0;
}

/* Read and check the password file. */
int auth_load(const char *path)
{
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        fprintf(stderr, "wk-sysop: cannot open the password file %s: %s\n", path, strerror(errno));
        return 0;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        fprintf(stderr,
                "wk-sysop: the password file %s must be a plain file of this user's with mode "
                "0600\n",
                path);
        close(fd);
        return 0;
    }
    char buf[HASH_MAX + 2];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n < 0)
        n = 0;
    buf[n] = 0;
    buf[strcspn(buf, "\r\n")] = 0;
    /* A line of mkpasswd or of a shadow-style "name:hash" both do. */
    char *hash = strchr(buf, ':') && buf[0] != '$' ? strchr(buf, ':') + 1 : buf;
    hash[strcspn(hash, ":")] = 0;
    if (!slow_method(hash) || strlen(hash) >= sizeof stored_hash ||
        strspn(hash, "$./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz=") !=
            strlen(hash)) {
        fprintf(stderr,
                "wk-sysop: %s holds no yescrypt, scrypt, bcrypt or SHA-512 crypt hash (make one "
                "with wk-sysop --set-password %s)\n",
                path, path);
        return 0;
    }
    memcpy(stored_hash, hash, strlen(hash) + 1);
    have_hash = 1;
    return 1;
}

/* Non-zero when a password file is in force. */
int auth_required(void)
{
    return have_hash;
}

/* Milliseconds until the next log-in may be checked. */
int auth_wait_ms(void)
{
    long long left = next_try_ms - now_ms();
    return left > 0 ? (int)left : 0;
}

/* A new session: a random token, kept for twelve hours. */
static int new_session(char *token, int size)
{
    uint8_t random_bytes[TOKEN_BYTES];
    if (size < 2 * TOKEN_BYTES + 1 ||
        getrandom(random_bytes, sizeof random_bytes, 0) != (ssize_t)sizeof random_bytes)
        return 0;
    for (int i = 0; i < TOKEN_BYTES; i++)
        snprintf(token + 2 * i, 3, "%02x", random_bytes[i]);
    long long now = now_ms();
    int slot = 0;
    for (int i = 0; i < SESSIONS; i++) {
        if (sessions[i].until_ms < now) {
            slot = i;
            break;
        }
        if (sessions[i].until_ms < sessions[slot].until_ms)
            slot = i;
    }
    memcpy(sessions[slot].token, token, 2 * TOKEN_BYTES + 1);
    sessions[slot].until_ms = now + SESSION_MS;
    return 1;
}

/* Check a password; a failure slows the next check. */
int auth_check(const char *password, char *token, int size)
{
    if (!have_hash)
        return 0;
    struct crypt_data data;
    memset(&data, 0, sizeof data);
    const char *made = crypt_rn(password, stored_hash, &data, (int)sizeof data);
    int ok = made && made[0] == '$' && same_secret(made, stored_hash);
    explicit_bzero(&data, sizeof data);
    if (!ok) {
        failures++;
        int shift = failures - 1 < 3 ? failures - 1 : 3;
        next_try_ms = now_ms() + (1000LL << shift);
        return 0;
    }
    failures = 0;
    next_try_ms = 0;
    return new_session(token, size);
}

/* The session token in a Cookie header, copied into token; 0 when none. */
static int cookie_token(const char *header, char *token, int size)
{
    if (!header)
        return 0;
    for (const char *at = header; (at = strstr(at, "wk_session=")) != 0; at++) {
        if (at != header && at[-1] != ' ' && at[-1] != ';')
            continue;
        at += strlen("wk_session=");
        int n = (int)strspn(at, "0123456789abcdef");
        if (n != 2 * TOKEN_BYTES || n >= size)
            return 0;
        memcpy(token, at, (size_t)n);
        token[n] = 0;
        return 1;
    }
    return 0;
}

/* The session named by a Cookie header is live. */
int auth_session_ok(const char *cookie_header)
{
    char token[2 * TOKEN_BYTES + 1];
    if (!cookie_token(cookie_header, token, (int)sizeof token))
        return 0;
    long long now = now_ms();
    int ok = 0;
    for (auto &s : sessions)
        ok |= s.until_ms > now && same_secret(s.token, token);
    return ok;
}

/* End the session named by a Cookie header. */
void auth_logout(const char *cookie_header)
{
    char token[2 * TOKEN_BYTES + 1];
    if (!cookie_token(cookie_header, token, (int)sizeof token))
        return;
    for (auto &s : sessions)
        if (same_secret(s.token, token))
            s.until_ms = 0;
}

/* An address and port as /proc/net/tcp and tcp6 print them. */
static void proc_address(const struct sockaddr_storage *sa, char *buf, int size)
{
    if (sa->ss_family == AF_INET) {
        const struct sockaddr_in *in = (const struct sockaddr_in *)sa;
        snprintf(buf, (size_t)size, "%08X:%04X", (unsigned)in->sin_addr.s_addr,
                 (unsigned)ntohs(in->sin_port));
        return;
    }
    const struct sockaddr_in6 *in6 = (const struct sockaddr_in6 *)sa;
    uint32_t words[4];
    memcpy(words, &in6->sin6_addr, sizeof words);
    snprintf(buf, (size_t)size, "%08X%08X%08X%08X:%04X", (unsigned)words[0], (unsigned)words[1],
             (unsigned)words[2], (unsigned)words[3], (unsigned)ntohs(in6->sin6_port));
}

/* An IPv4 address an IPv6 socket shows as ::ffff:a.b.c.d, as IPv4. */
static void unmap(struct sockaddr_storage *sa)
{
    if (sa->ss_family != AF_INET6)
        return;
    struct sockaddr_in6 in6;
    memcpy(&in6, sa, sizeof in6);
    if (!IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr))
        return;
    struct sockaddr_in in;
    memset(&in, 0, sizeof in);
    in.sin_family = AF_INET;
    in.sin_port = in6.sin6_port;
    memcpy(&in.sin_addr, in6.sin6_addr.s6_addr + 12, 4);
    memset(sa, 0, sizeof *sa);
    memcpy(sa, &in, sizeof in);
}

/* The user owning the other end of a loopback TCP connection: the line of
   /proc/net/tcp whose local address is the peer's and whose remote
   address is ours. */
long auth_peer_uid(int fd)
{
    struct sockaddr_storage ours, theirs;
    socklen_t len = sizeof ours;
    if (getsockname(fd, (struct sockaddr *)&ours, &len) != 0)
        return -1;
    len = sizeof theirs;
    if (getpeername(fd, (struct sockaddr *)&theirs, &len) != 0)
        return -1;
    unmap(&ours);
    unmap(&theirs);
    if (ours.ss_family != theirs.ss_family)
        return -1;
    char local[64], remote[64];
    proc_address(&theirs, local, sizeof local);
    proc_address(&ours, remote, sizeof remote);
    FILE *table = fopen(ours.ss_family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6", "re");
    if (!table)
        return -1;
    char line[512];
    long uid = -1;
    while (fgets(line, sizeof line, table)) {
        char l[64], r[64];
        unsigned long owner;
        if (sscanf(line, " %*s %63s %63s %*s %*s %*s %*s %lu", l, r, &owner) == 3 &&
            strcmp(l, local) == 0 && strcmp(r, remote) == 0) {
            uid = (long)owner;
            break;
        }
    }
    fclose(table);
    return uid;
}

/* Read one line without echo from the terminal (or standard input). */
static int read_secret(const char *prompt, char *buf, int size)
{
    int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
    int in = tty >= 0 ? tty : STDIN_FILENO;
    struct termios before, quiet;
    int quieted = 0;
    if (tcgetattr(in, &before) == 0) {
        quiet = before;
        quiet.c_lflag &= ~(tcflag_t)ECHO;
        quiet.c_lflag |= ECHONL;
        quieted = tcsetattr(in, TCSAFLUSH, &quiet) == 0;
    }
    if (isatty(in)) {
        ssize_t ignored = write(tty >= 0 ? tty : STDERR_FILENO, prompt, strlen(prompt));
        (void)ignored;
    }
    int len = 0;
    char ch;
    while (len < size - 1 && read(in, &ch, 1) == 1 && ch != '\n')
        if (ch != '\r')
            buf[len++] = ch;
    buf[len] = 0;
    if (quieted)
        tcsetattr(in, TCSAFLUSH, &before);
    if (tty >= 0)
        close(tty);
    return len;
}

/* wk-sysop --set-password FILE: the hash of a new password, mode 0600. */
int auth_set_password(const char *path)
{
    char first[256], second[256];
    read_secret("New web console password: ", first, sizeof first);
    int interactive = isatty(STDIN_FILENO);
    if (interactive)
        read_secret("The same again: ", second, sizeof second);
    if (interactive && strcmp(first, second) != 0) {
        fprintf(stderr, "wk-sysop: the two passwords differ; nothing written\n");
        return 1;
    }
    if (strlen(first) < 8) {
        fprintf(stderr, "wk-sysop: a password of 8 characters at least, please\n");
        return 1;
    }
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    struct crypt_data data;
    memset(&data, 0, sizeof data);
    const char *hash = 0;
    if (crypt_gensalt_rn("$y$", 0, 0, 0, salt, (int)sizeof salt))
        hash = crypt_rn(first, salt, &data, (int)sizeof data);
    explicit_bzero(first, sizeof first);
    explicit_bzero(second, sizeof second);
    if (!hash || hash[0] != '$') {
        fprintf(stderr, "wk-sysop: libcrypt could not make a yescrypt hash\n");
        return 1;
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        fchmod(fd, 0600) != 0) {
        fprintf(stderr, "wk-sysop: cannot write %s: %s\n", path,
                fd < 0 ? strerror(errno) : "not a plain file of this user's");
        if (fd >= 0)
            close(fd);
        return 1;
    }
    char line[HASH_MAX + 2];
    int n = snprintf(line, sizeof line, "%s\n", hash);
    explicit_bzero(&data, sizeof data);
    int ok = write(fd, line, (size_t)n) == n;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        fprintf(stderr, "wk-sysop: cannot write %s\n", path);
        return 1;
    }
    printf("The web console's password hash is in %s (mode 0600).\n", path);
    return 0;
}
