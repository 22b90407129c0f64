/*
 * sysop_client.h - the node's socket as the sysop's programs meet it: find
 * the doors, connect to one only when its folder and its process pass the
 * rules, read its lines and frames with bounds and time limits, and make
 * what it says safe to print.
 *
 * wk-sysop's listing, attach and page watcher stand on these calls, and so
 * may any other program that talks to doors (a web view, a door asking who
 * is on).  Plain functions and caller-owned buffers; nothing here keeps
 * state.  The calls that wait (sc_connect with a timeout, sc_read_line,
 * sc_send) wait alone in poll, which suits a client; a door calls them
 * with a timeout of 0 only.  The words on the socket and the shared rules
 * are in platform/sysop/pf_sysop.h.
 *
 *   int fd;
 *   char why[SC_WHY_MAX], line[SYSOP_LINE_MAX];
 *   if (sc_connect(path, SC_CONNECT_MS, &fd, why, sizeof why) != SC_OK)
 *       fprintf(stderr, "wk-sysop: %s\n", why);
 *   else if (sc_send(fd, "INFO\n", 5, SC_ANSWER_MS) && sc_read_line(fd, line, sizeof line,
 *                                                                   SC_ANSWER_MS) == 1)
 *       ... sc_parse_info(line, &info) ...
 */
#ifndef SYSOP_CLIENT_H
#define SYSOP_CLIENT_H

#include "pf_sysop.h"

#include <stddef.h>
#include <stdint.h>

#define SC_PATH_MAX 256    /* a folder or socket path */
#define SC_WHY_MAX 384     /* one line saying why not */
#define SC_CONNECT_MS 1000 /* a door's backlog stays full this long: not answering */
#define SC_ANSWER_MS 2000  /* a door says nothing this long: not answering */

/* What a connect came to. */
enum {
    SC_OK,            /* connected, and the door passed the rules */
    SC_NO_DOOR,       /* nothing listens there (no socket, or one left by a door that died) */
    SC_NOT_ANSWERING, /* a door is there but took no connection in time (stopped, stuck) */
    SC_UNTRUSTED,     /* the folder or the process failed the rules: refused */
    SC_FAILED         /* anything else (the path too long, no descriptor, ...) */
};

/* The folders node sockets may be in, the runtime directory's first; their
   count (1 or 2; with sc_only_folder, that one, or 0 when its name is too
   long). */
int sc_folders(char folders[2][SC_PATH_MAX]);
/* Look in this one folder only (--sockets DIR), under the same rules. */
void sc_only_folder(const char *folder);

/* Connect to the door at path: its folder must pass the folder rule, the
   door must take the connection within timeout_ms (0: only at once), and
   its process must pass the peer rule.  SC_OK with *fd set (non-blocking,
   close-on-exec), else one of the others with one line in why. */
int sc_connect(const char *path, int timeout_ms, int *fd, char *why, size_t size);

/* A line being read from a non-blocking socket. */
typedef struct sc_reader {
    char buf[SYSOP_LINE_MAX];
    int len;
} sc_reader;

/* Take what the socket has, a byte at a time and never past a line's end
   (frames may follow it), without waiting: 1 with the whole line in line
   (its end removed), 0 while it is not whole, -1 when the door closed or
   reading failed, -2 when the line is longer than SYSOP_LINE_MAX. */
int sc_take_line(int fd, sc_reader *r, char *line, size_t size);
/* One line within timeout_ms in all: 1 with the line, 0 when the time ran
   out, -1 or -2 as sc_take_line. */
int sc_read_line(int fd, char *line, size_t size, int timeout_ms);
/* Send all of bytes within timeout_ms in all; 0 when the door did not take
   them in time or went away. */
int sc_send(int fd, const void *bytes, size_t len, int timeout_ms);

/* Text from a door made safe to print: what is not a printable character
   becomes '?' (C0 and C1 controls, DEL, as bytes or as UTF-8, bad UTF-8,
   and the marks that reorder or break a line); utf8 says whether the
   terminal shows UTF-8 (else only ASCII passes).  out always ends with a
   zero; what does not fit is left out. */
void sc_printable(const char *text, size_t len, char *out, size_t size, int utf8);
/* Non-zero when this process's terminal (its locale's character type)
   shows UTF-8. */
int sc_terminal_utf8(void);

/* The INFO answer, its numbers in range; the texts as the door sent them
   (print them through sc_printable). */
typedef struct sc_info {
    long node, pid, since, minutes, paging;
    char door[SYSOP_LINE_MAX];
    char caller[SYSOP_LINE_MAX];
} sc_info;
/* Read an INFO line; 0 when it is not one. */
int sc_parse_info(const char *line, sc_info *info);
/* Read "WORD node" or "WORD node text" (ATTACHED, WAITING, PAGE): the node
   and the text after it ("" when none); 0 when line is not that. */
int sc_parse_node_line(const char *line, const char *word, long *node, const char **text);
/* The errorlevel of an END frame's body (0 to 255); 0 when it is not one. */
int sc_parse_end(const uint8_t *body, int len, int *level);
/* What an errorlevel means, as the doors on the kit use them. */
const char *sc_errorlevel_meaning(int level);

#endif
