/*
 * sysop_proto.h - what a door and the wk-sysop client say on the node's
 * socket, and where that socket lives.  Shared by both sides.
 *
 * The client's first line names what it wants:
 *   INFO                                 one line about the door, then close:
 *                                        "INFO node pid since minutes paging door\tcaller"
 *   WAIT                                 "WAITING node", then "PAGE node caller"
 *                                        at each page and "END errorlevel" at the end
 *   ATTACH rows cols utf8 term           "ATTACHED node", then frames both ways;
 *                                        "BUSY text" when a sysop is attached
 *   WATCH                                "WATCHING node", then the screen as
 *                                        cells (the web console's stream)
 *   LINE                                 then one client frame of type SYSOP_LINE
 *                                        (node_send.cpp): a line for the door's
 *                                        caller from another node or the sysop;
 *                                        no answer, the sender closes
 * A peer that is neither the door's own user nor root gets "REFUSED text".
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
 */
#ifndef PF_SYSOP_PROTO_H
#define PF_SYSOP_PROTO_H

#define SYSOP_LINE_MAX 160     /* a request or answer line, its end included */

/* Door to client. */
#define SYSOP_OUT 'O'          /* bytes for the sysop's terminal */
#define SYSOP_END 'E'          /* the door ended: the errorlevel in decimal */
#define SYSOP_RESTORE 'R'      /* what puts the terminal back if the door vanishes */

/* Door to watcher (and SYSOP_OUT, SYSOP_END as above). */
#define SYSOP_CELLS 'C'        /* runs: row 0-24, column 0-79, count 1-80,
                                  then count pairs of CP437 byte and attribute */
#define SYSOP_CURSOR 'U'       /* column 1-80 and row 1-25, a byte each */
#define SYSOP_FACTS 'I'        /* "node pid since minutes paging chatting door\tcaller" */
#define SYSOP_GRANTED 'G'      /* the console is the watcher's (no payload) */
#define SYSOP_BUSY 'B'         /* someone else has the console: who, as text */
#define SYSOP_SHELL 'S'        /* "1": the shell runs for the watcher; "0": it ended */

/* Client to door. */
#define SYSOP_KEYS 'K'         /* bytes the sysop's terminal sent */
#define SYSOP_SIZE 'W'         /* rows and columns, 16 bits each, big-endian */
#define SYSOP_DETACH 'Q'       /* the sysop leaves; the door goes on */
#define SYSOP_TAKE 'T'         /* a watcher asks for the console: who it is, as text */
#define SYSOP_LETGO 'L'        /* the watcher gives the console back and goes on watching */
#define SYSOP_LINE 'N'         /* after LINE: the line (node_send.cpp) */

#define SYSOP_CELLS_MS 50      /* a watcher's updates are at least this far apart */
#define SYSOP_WHO_MAX 80       /* who holds the console, as told to a second sysop */

#define SYSOP_DETACH_KEY 0x1D  /* Ctrl-] in the client */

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

#endif
