/*
 * pf_sysop.h - the node's socket and the doors of other nodes, as their
 * rooms, the rooms above and the wk-sysop client meet them: what both ends
 * say and check (sysop_proto.cpp), the list of running doors
 * (node_registry.cpp), a line sent to another node (node_send.cpp), the
 * door's place among the nodes (node_door.cpp) and the node's socket
 * (sysop_door.cpp).  The client links the first three alone.
 */
#ifndef PF_SYSOP_H
#define PF_SYSOP_H

#include "wk_platform.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Both ends of the node's socket (sysop_proto.cpp) -------------------- */

/*
 * What a door and the wk-sysop client say on the node's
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

/* ---- The running doors (node_registry.cpp) ------------------------------- */

/*
 * The list of a user's running doors (node_registry.cpp),
 * shared by the doors and the wk-sysop client.
 *
 * Each folder that may hold a user's node sockets (pf_sysop.h) also
 * holds one registry file, "nodes", of fixed slots.  A door takes a free
 * slot (an open file description lock makes it its own), writes what it is
 * into it and holds the slot's robust mutex while it runs; a slot whose
 * mutex no living thread holds belongs to no living door, whatever it
 * still says.  Reading the list wakes no door and asks none.  Only the C
 * library is used, so the client links this room too.
 */

#define NR_FILE "nodes" /* the registry's name in the socket folder */
#define NR_SLOTS 1024   /* doors one user may run at once */
#define NR_PATH_MAX 108 /* a socket path, its end included */

/* One running door. */
typedef struct nr_entry {
    int node;
    int pid;
    uint32_t since; /* calendar seconds at the door's start */
    int paging;
    int self;               /* the reading process's own entry */
    char door[32];          /* program name */
    char name[36];          /* caller's name */
    char handle[36];        /* caller's handle, often empty */
    char path[NR_PATH_MAX]; /* the door's node socket */
} nr_entry;

/* The registry of a checked socket folder (the user's own, closed to
   others), opened for reading and, with create, writing; -1 when the
   folder or the file is not the user's or cannot be opened. */
int nr_open(const char *folder, int create);
/* Take a free slot in an open registry, trying the node's own first; the
   slot, or -1 when every slot is held. */
int nr_take(int fd, int node);
/* Claim a slot taken with nr_take for this process's door: its entry
   written and its mutex held until the process ends (or nr_release); one
   slot per process.  0 when it failed. */
int nr_claim(int fd, int slot, const nr_entry *entry);
/* Rewrite the claimed slot's entry in place. */
void nr_update(const nr_entry *entry);
/* Let go of the claimed slot. */
void nr_release(void);
/* Called with each living door, and the context given. */
typedef void (*nr_visit)(const nr_entry *entry, void *ctx);
/* Visit each living door of an open registry, in slot order. */
void nr_each_in(int fd, nr_visit visit, void *ctx);
/* Visit each living door of this user in every socket folder; own_fd, when
   not -1, is the registry of own_folder already open (read through it). */
void nr_each(int own_fd, const char *own_folder, nr_visit visit, void *ctx);

/* ---- A line for another node (node_send.cpp) ----------------------------- */

/*
 * A line for the caller on another node, on the wire
 * (node_send.cpp); shared by the doors and the wk-sysop client.
 *
 * A sender connects to the receiving door's node socket, sends the word
 * LINE and one frame holding the line (pf_sysop.h), and closes; the
 * receiver parses the frame with ns_parse.  Nothing here waits.
 */

/* Room for the request: the word, the frame's head and its payload. */
#define NS_REQUEST_MAX (5 + 2 + 255)

/* The request carrying line (LINE, then the frame); its length. */
int ns_request(const pf_line *line, uint8_t *out);
/* Read a frame's payload into line (lost left 0); 0 when it is not a line. */
int ns_parse(const uint8_t *payload, int len, pf_line *line);
/* Send a request to the door listening at path: connect without waiting,
   the socket's folder and the listener must pass the folder and peer rules
   (pf_sysop.h), send, close.  1 when the door's socket took it; 0 when
   no door listens there, either fails its rule, or its backlog is full (a
   stopped or busy door). */
int ns_send(const char *path, const uint8_t *request, int len);

/* ---- The door among the nodes (node_door.cpp) ---------------------------- */

/*
 * The door's own place among the doors of other nodes
 * (node_door.cpp), as the node socket's room (sysop_door.cpp) meets it.
 */

/* Before a listing or a send, listen_due is called: the door's own socket
   is made then if it is still to be made. */
void nd_on_first_ask(void (*listen_due)(void));
/* The door's socket listens at path: enter it in the registry. */
void nd_join(const char *path, int node, const char *door, uint32_t since, const char *name,
             const char *handle, int paging);
/* Rewrite the door's entry when the caller's name, handle or page differ
   from what it says (no system call when nothing does). */
void nd_refresh(const char *name, const char *handle, int paging);
/* Let go of the registry slot (the socket closes). */
void nd_leave(void);
/* Lines the queue still has room for. */
int nd_room(void);
/* Milliseconds for which new lines are to wait in the socket's backlog
   (the queue is full, but the kit is emptying it); 0: take them now. */
int nd_hold_ms(int64_t now_ms);
/* A line frame's payload came on the socket: queue it for the kit, the
   oldest dropped when the queue is full; 0 when it is not a line. */
int nd_line_frame(const uint8_t *payload, int len);

/* ---- The node's socket (sysop_door.cpp) ---------------------------------- */

/*
 * The node's socket for the sysop's client, as the rest of
 * the platform meets it (sysop_door.cpp).
 *
 * A headless door listens on a Unix socket named for its node; the listener
 * and each connection are entries of the platform's event loop.  This room
 * drives a second view of the console (pf_console.h: open, paint, resize,
 * close) for the attached sysop's terminal, and keeps that sysop's keys,
 * which the console's questions (console.cpp) take after the local ones;
 * the terminal view never calls this room.
 */

/* Run the interpreter on a pseudo-terminal of its own shown on the
   attached sysop's terminal; the door's screen comes back after.  0 when
   no sysop is attached or it could not start. */
int pf_sysop_spawn(const char *command);
/* Non-zero while a sysop is attached (a terminal, or a watcher that took
   the console). */
int pf_sysop_attached(void);
/* Non-zero while a watcher sees the screen as cells. */
int pf_sysop_watched(void);
/* Milliseconds until the attached sysop's decoder has a key: 0 when one
   waits, -1 when it holds nothing (no clock read with nobody attached). */
int pf_sysop_key_wait_ms(void);
/* The attached sysop's next key, 0 when none. */
uint16_t pf_sysop_key_take(void);
/* The door ends with this errorlevel: tell the client, close, remove the socket. */
void pf_sysop_end(int errorlevel);
/* Close everything and remove the socket (normal exit paths). */
void pf_sysop_close(void);
/* Make the node's socket now when it is still to be made (the door asks
   who is on, or sends a line). */
void pf_sysop_listen_due(void);
/* Remove the socket's name with async-signal-safe calls (fatal signals). */
void pf_sysop_unlink_signal(void);

#ifdef __cplusplus
}
#endif

#endif
