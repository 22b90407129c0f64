/*
 * log.cpp - the door's own lines for the sysop: the log file that WK_LOG
 * names, the form of every line, and the warnings on standard error (held
 * back while a view paints the terminal standard error shows, and written
 * when it lets go: the view says when, through pf_warn_hold_while).
 *
 * Under a real host the door's own lines seldom reach the sysop: standard
 * error is the caller's terminal, or a terminal the host throws away.  When
 * WK_LOG is set, every fatal start-up line and every line on standard error
 * is also appended to that file with the date, the time, the node and the
 * process id, one write a line, so the doors of many nodes can share one
 * log.  The file is opened once, at the first line, without following a
 * symbolic link and without waiting (a FIFO nobody reads is refused at
 * once), and used only when it is a plain file; else nothing is logged and
 * one line on standard error says why.  Unset, nothing is written.
 *
 * A text for the sysop may hold a caller's bytes or a host's path, so each
 * is written as one line: its own line end dropped, every control byte
 * (below 20h, 7Fh, a C1 control and any byte that is no part of a whole
 * UTF-8 character) shown as \xNN and a backslash as \\.
 */
#include "pf_os.h"
#include "wk_platform.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define LOG_TEXT 3000 /* characters of one text, escapes included */
#define HELD_LINES 16
#define HELD_WIDTH 256

/* Warnings kept while the view paints the terminal that stderr shows. */
PF_COLD static char held_lines[HELD_LINES][HELD_WIDTH];
static int held_count;
/* Non-zero while a view paints the terminal standard error shows. */
static int (*warn_painting)(void);

enum { LOG_UNOPENED, LOG_OPEN, LOG_OFF };

static int log_node;
static int log_state = LOG_UNOPENED;
static int log_fd = -1;

/* The length of the UTF-8 character at s (n bytes left) when it is whole
   and printable: not a C1 control, not a line or paragraph separator; 0
   otherwise. */
static int log_utf8_length(const unsigned char *s, size_t n)
{
    unsigned c = s[0], code, least;
    int len;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2, code = c & 0x1F, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, code = c & 0x0F, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, code = c & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if ((size_t)len > n)
        return 0;
    for (int i = 1; i < len; i++) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (s[i] & 0x3F);
    }
    if (code < least || code < 0xA0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
        code == 0x2028 || code == 0x2029)
        return 0;
    return len;
}

extern "C" {

/* A text as one line for the sysop, into out: each control byte as \xNN,
   a backslash as \\, cut with "..." when it does not fit; its own line
   end dropped, or (keep_end) put back as it was after the rest.  Its
   length. */
int pf_log_escape(const char *text, char *out, int out_size, int keep_end)
{
    if (out_size < 8) {
        if (out_size > 0)
            out[0] = 0;
        return 0;
    }
    const unsigned char *s = (const unsigned char *)(text ? text : "");
    size_t n = strlen((const char *)s), whole = n;
    while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r'))
        n--;
    int end = keep_end ? (int)(whole - n) : 0;
    if (end > 2)
        end = 2;
    int at = 0, room = out_size - 4 - end; /* "...", the line end, the zero byte */
    for (size_t i = 0; i < n;) {
        char unit[8];
        int len = log_utf8_length(s + i, n - i), take = len;
        if (len > 0) {
            memcpy(unit, s + i, (size_t)len);
        } else if (s[i] == '\\') {
            memcpy(unit, "\\\\", 2), len = 2, take = 1;
        } else if (s[i] >= 0x20 && s[i] < 0x7F) {
            unit[0] = (char)s[i], len = 1, take = 1;
        } else {
            snprintf(unit, sizeof unit, "\\x%02x", s[i]), len = 4, take = 1;
        }
        if (at + len > room) {
            memcpy(out + at, "...", 3);
            at += 3;
            break;
        }
        memcpy(out + at, unit, (size_t)len);
        at += len;
        i += (size_t)take;
    }
    memcpy(out + at, s + whole - end, (size_t)end);
    at += end;
    out[at] = 0;
    return at;
}

/* The node that later log lines name. */
void pf_log_node(int node)
{
    log_node = node;
}

/* Open the WK_LOG file path for appending, once: a plain file, reached
   without a symbolic link and without waiting.  Else logging is off and
   standard error says why. */
static void log_open(const char *path)
{
    log_state = LOG_OFF;
    int fd = open(
        path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0640);
    int err = fd < 0 ? errno : 0;
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        log_fd = fd;
        log_state = LOG_OPEN;
        return;
    }
    if (fd >= 0)
        close(fd);
    char why[120];
    if (err == ELOOP)
        snprintf(why, sizeof why, "is a symbolic link");
    else if (err == ENXIO || fd >= 0)
        snprintf(why, sizeof why, "is not a plain file");
    else
        snprintf(why, sizeof why, "cannot be opened (%s)", strerror(err));
    char shown[600], line[800];
    pf_log_escape(path, shown, sizeof shown, 0);
    snprintf(line, sizeof line, "WK_LOG: %s %s; nothing is logged", shown, why);
    /* Logging is off by now: the warning is not logged itself. */
    pf_warn_line(line);
}

/* Append one line to the WK_LOG file, when there is one. */
void pf_log_line(const char *text)
{
    if (log_state == LOG_OFF)
        return;
    if (log_state == LOG_UNOPENED) {
        const char *path = getenv("WK_LOG");
        if (!path || !*path) {
            log_state = LOG_OFF;
            return;
        }
        log_open(path);
        if (log_state != LOG_OPEN)
            return;
    }
    char node[12];
    if (log_node > 0)
        snprintf(node, sizeof node, "%d", log_node);
    else
        snprintf(node, sizeof node, "-");
    time_t now = time(0);
    struct tm tm;
    localtime_r(&now, &tm);
    char shown[LOG_TEXT + 4];
    pf_log_escape(text, shown, sizeof shown, 0);
    char line[LOG_TEXT + 100];
    int n = snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d node %s pid %ld: %s\n",
                     tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                     node, (long)getpid(), shown);
    if (n <= 0)
        return;
    if (n >= (int)sizeof line)
        n = (int)sizeof line - 1;
    ssize_t w = write(log_fd, line, (size_t)n);
    (void)w;
}

/* Write the warnings held back while the screen was painted. */
void pf_warn_flush_held(void)
{
    for (int i = 0; i < held_count; i++)
        fprintf(stderr, "%s\n", held_lines[i]);
    held_count = 0;
    fflush(stderr);
}

/* One warning on standard error, held while it would spoil the screen;
   one line, its controls shown as escapes. */
void pf_warn_line(const char *text)
{
    char line[1024];
    pf_log_escape(text, line, sizeof line, 1);
    pf_log_line(text);
    /* Written now it would land in the middle of the painted screen. */
    if (warn_painting && warn_painting() && isatty(STDERR_FILENO)) {
        if (held_count < HELD_LINES)
            pf_log_escape(text, held_lines[held_count++], HELD_WIDTH, 1);
        return;
    }
    fprintf(stderr, "%s\n", line);
    fflush(stderr);
}

/* Hold warnings while painting() says the terminal standard error shows
   is being painted (the sysop's view). */
void pf_warn_hold_while(int (*painting)(void))
{
    warn_painting = painting;
}
}
