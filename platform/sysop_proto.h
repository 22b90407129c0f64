/*
 * sysop_proto.h - what a door and the wk-sysop client say on the node's
 * socket, where that socket lives, and what both ends check before they
 * trust each other.  Shared by both sides; the checks and the parsers are
 * in sysop_proto.cpp, which the client links without the rest of the kit.
 *
 * The client's first line names what it wants:
 *   INFO                                 one line about the door, then close:
 *                                        "INFO node pid since minutes paging door\tcaller"
 *   WAIT                                 "WAITING node", then "PAGE node caller"
 *                                        at each page and "END errorlevel" at the end
 *   ATTACH rows cols utf8 [term]         "ATTACHED node", then frames both ways
 *   WATCH                                "WATCHING node", then the screen as
 *                                        cells (the web console's stream)
 *   LINE                                 then one client frame of type SYSOP_LINE
 *                                        (node_send.cpp): a line for the door's
 *                                        caller from another node or the sysop;
 *                                        no answer, the sender closes
 * A request the door will not serve gets "BUSY text" (what holds the place
 * it would take) or "REFUSED text" (why not), then a close.  A peer that is
 * neither the door's own user nor root gets "REFUSED text" at once.
 * Every line ends with a line feed.  After ATTACHED or WATCHING the door
 * sends frames of a type byte, a 16-bit big-endian length and the payload;
 * the client sends frames of a type byte, an 8-bit length and the payload.
 *
 * A watcher first gets the whole screen and the door's facts, then only
 * what changed, at most one update each SYSOP_CELLS_MS.  It may ask for
 * the console (SYSOP_TAKE): the door answers SYSOP_GRANTED, or SYSOP_BUSY
 * naming who has it; one attached terminal or one watcher has it at a
 * time.  While it has it, its SYSOP_KEYS count as the sysop's keys (the
 * bytes a terminal sends), and the shell key runs the shell for it: the
 * shell's terminal output comes as SYSOP_OUT between SYSOP_SHELL "1" and
 * SYSOP_SHELL "0".
 *
 * Trust, on both ends: the socket's folder must be a real folder (not a
 * symbolic link), belong to this user and be closed to others, and the
 * process at the other end of a connection must run as this user or as
 * root (SO_PEERCRED).  Every number read from the other end is read whole
 * and within its range, or the line or frame is refused.
 */
#ifndef PF_SYSOP_PROTO_H
#define PF_SYSOP_PROTO_H

#define SYSOP_LINE_MAX 160 /* a request or answer line, its end included */

/* Door to client. */
#define SYSOP_OUT 'O'     /* bytes for the sysop's terminal */
#define SYSOP_END 'E'     /* the door ended: the errorlevel in decimal */
#define SYSOP_RESTORE 'R' /* what puts the terminal back if the door vanishes */

/* Door to watcher (and SYSOP_OUT, SYSOP_END as above). */
#define SYSOP_CELLS                                                                                \
    'C'                   /* runs: row 0-24, column 0-79, count 1-80,
                                  then count pairs of CP437 byte and attribute */
#define SYSOP_CURSOR 'U'  /* column 1-80 and row 1-25, a byte each */
#define SYSOP_FACTS 'I'   /* "node pid since minutes paging chatting door\tcaller" */
#define SYSOP_GRANTED 'G' /* the console is the watcher's (no payload) */
#define SYSOP_BUSY 'B'    /* someone else has the console: who, as text */
#define SYSOP_SHELL 'S'   /* "1": the shell runs for the watcher; "0": it ended */

/* Client to door. */
#define SYSOP_KEYS 'K'   /* bytes the sysop's terminal sent */
#define SYSOP_SIZE 'W'   /* rows and columns, 16 bits each, big-endian */
#define SYSOP_DETACH 'Q' /* the sysop leaves; the door goes on */
#define SYSOP_TAKE 'T'   /* a watcher asks for the console: who it is, as text */
#define SYSOP_LETGO 'L'  /* the watcher gives the console back and goes on watching */
#define SYSOP_LINE 'N'   /* after LINE: the line (node_send.cpp) */

#define SYSOP_CELLS_MS 50 /* a watcher's updates are at least this far apart */
#define SYSOP_WHO_MAX 80  /* who holds the console, as told to a second sysop */

#define SYSOP_DETACH_KEY 0x1D /* Ctrl-] in the client */

/* The most page watchers (WAIT) and screen watchers (WATCH) a door keeps
   at once; one sysop at a time holds the console (ATTACH, or a watcher's
   TAKE). */
#define SYSOP_WATCHERS_MAX 4
#define SYSOP_SCREEN_WATCHERS_MAX 2

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* The folders a user's node sockets may be in: which 0 is
   $XDG_RUNTIME_DIR/wk (only when the runtime directory is set), which 1 is
   /tmp/wk-UID (as tmux does).  0 when that one does not apply or its name
   does not fit. */
static inline int sysop_folder_at(int which, char *buf, size_t size)
{
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    int n;
    if (which == 0 && !(runtime && runtime[0] == '/'))
        return 0;
    if (which == 0)
        n = snprintf(buf, size, "%s/wk", runtime);
    else
        n = snprintf(buf, size, "/tmp/wk-%u", (unsigned)geteuid());
    return n > 0 && (size_t)n < size;
}

/* The folder a door puts its socket in: the runtime directory's when it is
   set, else the one under /tmp.  A client looks in both, since a door
   started by a daemon often has no runtime directory while the sysop's
   login has one. */
static inline int sysop_folder(char *buf, size_t size)
{
    return sysop_folder_at(0, buf, size) || sysop_folder_at(1, buf, size);
}

/* The socket of a node in the folder; 0 when the name does not fit. */
static inline int sysop_node_path(char *buf, size_t size, const char *folder, int node)
{
    int n = snprintf(buf, size, "%s/node%d.sock", folder, node);
    return n > 0 && (size_t)n < size;
}

/* ---- Trust (sysop_proto.cpp) ------------------------------------------ */

/* The folder rule: 1 when folder is a real folder (not a symbolic link),
   belongs to this user and is closed to others; else 0, and why says
   what is wrong ("belongs to user 1001, not to user 1000", "is open to
   others (mode 0755)", ...), a clause to follow the folder's name; -1
   (errno set, why said too) when it cannot be examined (it is not there). */
int sysop_folder_trusted(const char *folder, char *why, size_t size);
/* The folder a socket path is in ("." for a bare name); 0 when it does not
   fit. */
int sysop_path_folder(const char *path, char *folder, size_t size);
/* The peer rule: 1 when the process at the other end of the connected Unix
   socket fd runs as this user or as root (its process id in *pid when pid
   is given); else 0, and why says who it is ("runs as user 1001"). */
int sysop_peer_trusted(int fd, int *pid, char *why, size_t size);

/* ---- Numbers and messages (sysop_proto.cpp) --------------------------- */

/* A decimal number at the start of text (len bytes at most): digits, with
   a '-' first only when min is below 0, no more than 18 digits.  The count
   of bytes it takes when it lies in [min, max] (value set), else 0. */
size_t sysop_number(const char *text, size_t len, long min, long max, long *value);

/* What a client asks for in its first line. */
enum {
    SYSOP_ASK_UNKNOWN,
    SYSOP_ASK_BAD,
    SYSOP_ASK_INFO,
    SYSOP_ASK_WAIT,
    SYSOP_ASK_ATTACH,
    SYSOP_ASK_WATCH,
    SYSOP_ASK_LINE
};

typedef struct sysop_request {
    int ask;        /* SYSOP_ASK_* */
    int rows, cols; /* ATTACH: the terminal's size, 1 to 65535 each */
    int utf8;       /* ATTACH: 1 when it shows UTF-8 */
    char term[64];  /* ATTACH: its type ("" when not given) */
} sysop_request;

/* Read a client's first line (its end removed): what it asks for, and
   for ATTACH its terminal; SYSOP_ASK_BAD when an ATTACH cannot be read. */
void sysop_parse_request(const char *line, sysop_request *req);

/* One frame split off a stream: its type, body and the body's length. */
typedef struct sysop_frame {
    uint8_t type;
    const uint8_t *body;
    int len;
} sysop_frame;

/* Split the first frame off len bytes: wide for the door's frames (16-bit
   length), else the client's (8-bit).  The bytes it takes, head included;
   0 while it is not whole. */
int sysop_frame_split(const uint8_t *bytes, int len, int wide, sysop_frame *frame);
/* A SIZE frame's rows and columns (0 to 65535); 0 when its length is not 4. */
int sysop_size_frame(const sysop_frame *frame, int *rows, int *cols);

#endif
