/*
 * wk_platform.h - what the kit asks of the machine it runs on.
 *
 * The kit asks for a serial driver's calls over the caller's link
 * (pf_link_*), the sysop's local console as an 80x25 grid of cells with
 * an optional terminal view (pf_con_*, pf_key_*), files (pf_find_first,
 * pf_text_*, pf_rec_*), clock ticks, the idle wait and the process
 * services; the platform layer provides them on Linux.
 *
 * The kit includes no system header for I/O; everything goes through here,
 * so tests link the kit against a fake of this interface.
 */
#ifndef WK_PLATFORM_H
#define WK_PLATFORM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Serial-driver services over the caller's link -------------------- */

#define PF_LINK_PRESENT 0x1954   /* answer of pf_link_init when the link opened */
#define PF_STATUS_CARRIER 0x0080 /* status word: carrier present */
#define PF_STATUS_RXREADY 0x0100 /* status word: a received byte is waiting */

/* A descriptor a drop file names for the caller (where: the file and its
   line, for the sysop's line), before pf_link_init.  1 when it is
   certainly the caller's, a connected stream socket or a terminal that is
   no pty master, other than standard input, while standard input is not
   the terminal made for this call: it then stands for an unset WK_LINK as
   fd:HANDLE.  0 otherwise, the link staying standard input; why (may be
   0) is then empty when handle names nothing (negative) or standard input
   itself, else it says why the descriptor was passed over, and the sysop
   is told so in one line when the link opens with WK_LINK unset. */
int pf_link_default_fd(int handle, const char *where, char *why, int why_size);
/* The character sets of a caller's terminal, as a drop file names them. */
#define PF_CHARSET_NONE 0 /* the drop file names none */
#define PF_CHARSET_CP437 1
#define PF_CHARSET_UTF8 2
#define PF_CHARSET_ASCII 3 /* plain ASCII: CP437's lines and blocks as + - | # */
/* What the drop file says of the caller's terminal, before pf_link_init:
   its character set (used unless WK_CHARSET names one) and whether it
   speaks ANSI (WK_CHARSET=auto asks only such a terminal what it is). */
void pf_link_terminal(int charset, int ansi);
/* Open the configured link; PF_LINK_PRESENT when it is there. */
uint16_t pf_link_init(int port);
/* Set the line rate from a line code (8N1, rate in the top three bits). */
void pf_link_set_rate(int port, uint8_t code);
/* Put one byte in the transmit buffer, waiting while it is full. */
void pf_link_tx(int port, uint8_t byte);
/* Put bytes in the transmit buffer, as pf_link_tx of each. */
void pf_link_tx_block(int port, const uint8_t *bytes, int len);
/* Hold (non-zero) or let go of the output of one kit call made of several
   blocks, so that it leaves in one piece; holds nest. */
void pf_link_hold(int on);
/* Carrier and receive status, as PF_STATUS_* bits: what the platform has
   gathered by its last look (pf_serve_while_busy, an idle wait); asking
   reads nothing. */
uint16_t pf_link_status(int port);
/* Take one received byte; call only when the status says one waits. */
uint8_t pf_link_rx(int port);
/* Discard received bytes not yet taken. */
void pf_link_purge(int port);
/* The kit's own input buffer is full (non-zero) or has room again: while
   it is full, received bytes wait in the link's buffer (the link reads no
   more once that is full too) and wake no idle wait. */
void pf_link_rx_hold(int port, int full);
/* Hang the caller up. */
void pf_link_lower_dtr(int port);
/* The caller's screen in columns and rows when the link knows it (telnet
   window size, a terminal's window size); 0 when it does not. */
int pf_link_screen_size(int port, int *cols, int *rows);
/* A count that moves on whenever the caller's screen may have changed size
   (a telnet client told a new window size, the host's pseudo-terminal that
   is the door's controlling terminal changed its window); no system call.
   A change also ends an idle wait. */
uint32_t pf_link_size_changes(int port);
/* Milliseconds the first screen size may still be awaited: the door's
   listener asked the telnet client for its window size and it has neither
   told it nor refused; 0 when nothing is awaited. */
int pf_link_size_wait(int port);
/* Flush and let go of the link, leaving the connection to the host. */
void pf_link_release(int port);

/* ---- Local console: an 80x25 grid, 1-based coordinates ---------------- */

#define PF_COLS 80
#define PF_ROWS 25

/* The console's window, attribute and cursor (cursor relative to window).
   In the caller window on the caller's screen (pf_con_caller_screen) the
   window is that whole screen, in its own coordinates, and caller is the
   screen row where the caller window ends; 0 in any other window. */
typedef struct pf_con_state {
    uint8_t left, top, right, bottom;
    uint8_t attr;
    uint8_t curx, cury;
    uint8_t caller;
} pf_con_state;

/* Attribute for later output and clearing. */
void pf_con_set_attr(uint8_t attr);
/* Confine output to a window (screen coordinates); cursor to its top left. */
void pf_con_window(int left, int top, int right, int bottom);
/* The caller's screen that the caller window shows, cols by rows (each
   cut to 255): output there wraps and scrolls where the caller's does (the
   last column wraps when the next character comes), and the window shows
   the part of it around the cursor.  It starts with what the caller-shaped
   window held.  0 by 0: the window is the screen's own again. */
void pf_con_caller_screen(int cols, int rows);
/* Make screen rows 1 to bottom the caller window: on the caller's screen,
   its cursor where it was, when there is one; else pf_con_window(1, 1, 80,
   bottom). */
void pf_con_caller_window(int bottom);
/* Fill the window with blanks in the current attribute; cursor home. */
void pf_con_clear(void);
/* Blank the cursor's row from the cursor to the window's right edge in the
   current attribute; the cursor stays. */
void pf_con_clear_eol(void);
/* Move the cursor to a column and row within the window. */
void pf_con_goto(int col, int row);
/* Write one byte at the cursor; bell, backspace, LF and CR act. */
void pf_con_putc(uint8_t ch);
/* Write bytes at the cursor, exactly as pf_con_putc of each. */
void pf_con_write(const uint8_t *bytes, int len);
/* Write a terminated text byte by byte. */
void pf_con_puts(const char *text);
/* Copy cells (character, attribute) of a rectangle into buf. */
void pf_con_save_rect(int left, int top, int right, int bottom, uint8_t *buf);
/* Write cells of a rectangle back from buf; the cursor stays. */
void pf_con_restore_rect(int left, int top, int right, int bottom, const uint8_t *buf);
/* Copy a rectangle so that its top left lands at (dleft, dtop). */
void pf_con_move_rect(int left, int top, int right, int bottom, int dleft, int dtop);
/* Current window, attribute and cursor. */
void pf_con_query(pf_con_state *state);
/* Non-zero while someone sees the console (the sysop's terminal, or an
   attached sysop); the kit keeps the status line fresh only then. */
int pf_con_visible(void);
/* The drop file wants no local display: the console is headless unless
   WK_CONSOLE says otherwise; before the first console call. */
void pf_con_no_local_display(void);
/* The CP437 byte that shows a Unicode character, -1 when none does. */
int pf_cp437_from_unicode(uint32_t code);

/* ---- Local keyboard ---------------------------------------------------- */

/* Non-zero when a sysop key is waiting (from what the platform has read
   by its last look; asking reads nothing). */
int pf_key_waiting(void);
/* The next sysop key: scan code high, character low; 0 when none. */
uint16_t pf_key_read(void);

/* ---- Clock and idle ---------------------------------------------------- */

/* Ticks, 1,573,040 a day, from a monotonic clock; never restarts. */
uint32_t pf_ticks(void);
/* Local time of day. */
void pf_time_of_day(int *hours, int *minutes);
/* Calendar time in seconds. */
uint32_t pf_calendar_time(void);
/* Serve the platform's event sources while the door computes (each kernel
   pass, given the tick it has just read): a look without waiting when what
   the platform knows is older than tick now, or at once when a sysop's
   socket has become ready; no system call otherwise. */
void pf_serve_while_busy(uint32_t now);
/* Block until link or keyboard input arrives or one tick has passed. */
void pf_idle_wait(void);
/* Block until link or keyboard input arrives, the host's end signal comes
   or the tick count reaches tick (at once when it has); the platform may
   wake earlier for deadlines of its own. */
void pf_idle_wait_until(uint32_t tick);
/* Non-zero once the host has asked the door to end (SIGHUP, SIGTERM, SIGINT). */
int pf_end_requested(void);

/* ---- Files ------------------------------------------------------------- */

/* Find a plain file (case-blind); its modification stamp in nanoseconds
   since 1970, as the file system keeps it. */
int pf_find_first(const char *path, int64_t *stamp);
/* Look for up to 32 names in folder dir at once, as pf_find_first does
   for each; bit i set when names[i] is there, its stamp in stamps[i]. */
uint32_t pf_find_names(const char *dir, const char *const *names, int count, int64_t *stamps);
/* Non-zero when path names a folder (a start-up error says which it was). */
int pf_is_folder(const char *path);

/* Text file for reading line by line (a Ctrl-Z ends the text); -1 when
   it fails. */
int pf_text_open(const char *path);
/* The next line's bytes as they stand (CR kept, through the line feed;
   a Ctrl-Z ends the text): at most size-1 stored and terminated, the rest
   of the line passed over.  The line's full length; 0 at the text's end. */
int32_t pf_text_read_line(int handle, char *buf, int size);
/* Every byte left in the file, a Ctrl-Z and what follows it included: at
   most size stored; the number of bytes that were left. */
int32_t pf_text_read_rest(int handle, char *buf, int size);
/* Close a text file. */
void pf_text_close(int handle);

/* Which file an open handle reads and how it stood: its device and inode,
   its size, and its modification and change stamps (ns since 1970). */
typedef struct pf_file_id {
    uint64_t dev;
    uint64_t ino;
    int64_t size;
    int64_t mtime_ns;
    int64_t ctime_ns;
} pf_file_id;
/* The identity of an open text or record file; 0 when unknown. */
int pf_file_identity(int handle, pf_file_id *id);
/* Replace the file at path (found case-blind) whole with len bytes, built
   beside it with its mode, group and (as root) owner under a temporary
   name that carries the writer's process id, and renamed over it (no
   fsync: readers see the old file or the new one, never a part).  Refused
   when the name is a symbolic link or not a plain file.  With expect
   given, the file there must still be that file as it stood (same inode,
   size and stamps), checked before the new file is made and again just
   before the rename.  1 when done; 0 with the old file as it
   was and the reason in why; PF_REPLACE_CHANGED when the file changed under
   the door, the file there then left as it is. */
#define PF_REPLACE_CHANGED (-1)
int pf_file_replace(const char *path, const void *bytes, int32_t len, const pf_file_id *expect,
                    char *why, int why_size);
/* The name path has on disk, its last part found case-blind, into out;
   path as given when nothing matches. */
void pf_file_disk_name(const char *path, char *out, int out_size);
/* Remove, in folder dir only, the temporaries that a write-back of one of
   the count files names[] left when its writer was killed: only names of
   that kind, owned by this user, whose writer no longer runs.  The number
   removed. */
int pf_file_sweep(const char *dir, const char *const *names, int count);

/* Existing record file, untranslated, never created; -1 when it fails. */
int pf_rec_open(const char *path, int writable);
/* Length in bytes. */
int32_t pf_rec_length(int handle);
/* Move the position to offset bytes from the start; 0 when it cannot. */
int pf_rec_seek(int handle, int32_t offset);
/* Read up to n bytes at the current position; the count read. */
int pf_rec_read(int handle, void *buf, int n);
/* Write n bytes at the current position; the count written. */
int pf_rec_write(int handle, const void *buf, int n);
/* Close a record file. */
void pf_rec_close(int handle);

/* ---- The sysop's socket ------------------------------------------------ */

/* A headless door opens its node's socket so that the sysop can attach from
   another terminal (wk-sysop) and the doors of other nodes find it.
   Nothing when the console is a terminal or WK_SYSOP=off. */
void pf_sysop_open(int node);
/* The call's facts for those who look through the socket (a listing, page
   and screen watchers): the caller's name and handle, minutes left, and
   whether the caller pages and the sysop chats.  The kit tells them as they
   change; the platform keeps copies, no pointers. */
void pf_sysop_facts(const char *caller, const char *handle, int minutes_left, int paging,
                    int chatting);

/* ---- Doors on other nodes ---------------------------------------------- */

/* One running door of this user (its node socket's registry entry). */
typedef struct pf_node {
    int16_t node;
    uint8_t self; /* the asking door */
    uint8_t paging;
    uint32_t since; /* calendar seconds at the door's start */
    char door[32];  /* program name */
    char name[36];
    char handle[36];
} pf_node;
/* The doors running now, by node, at most max (this door's own once its
   socket is open: asking opens it); the count stored. */
int pf_nodes_list(pf_node *out, int max);

#define PF_LINE_MAX 160 /* bytes of text in a line between nodes */
/* A line between nodes. */
typedef struct pf_line {
    int16_t from_node; /* 0: the sysop */
    uint8_t cut;       /* the text was longer and is cut */
    int16_t lost;      /* lines dropped just before this one */
    char from_name[36];
    char from_door[32]; /* filled in by the sender's platform */
    char text[PF_LINE_MAX + 1];
} pf_line;
/* Send a line to the door on node to (1-32767), or with to 0 to every
   other running door (only those of this program when same_door is set).
   Never waits; the number of doors whose socket took it. */
int pf_nodes_send(int to, int same_door, const pf_line *line);
/* Take the oldest line received from another node; 0 when none waits.
   Answers from what the event loop has received, reads nothing itself. */
int pf_line_take(pf_line *line);

/* ---- Shared data files ------------------------------------------------- */

/* Try once to lock the shared file path for this process against every
   other (an open file description lock on path.lock, made when missing);
   a handle 0 or more when locked, -1 when another holds it, -2 when the
   lock file cannot be made or opened. */
int pf_lock_try(const char *path);
/* Let go of a lock. */
void pf_unlock(int handle);
/* Replace the file at path whole with len bytes, so that any reader and
   any crash sees the old or the new file entire: written beside it, made
   durable, renamed over it; the mode of the old file kept.  Never through
   a symbolic link.  1 when done; 0 with the old file untouched. */
int pf_replace_file(const char *path, const void *bytes, int32_t len);
/* Sleep, serving the event loop, until the tick count reaches tick or the
   host's end signal comes; input does not end it. */
void pf_idle_sleep_until(uint32_t tick);

/* ---- Process ----------------------------------------------------------- */

/* An environment value, or 0. */
const char *pf_getenv(const char *name);
/* Run a command line through the command interpreter in the sysop's
   terminal; 0 when the interpreter could not be started. */
int pf_spawn(const char *command);
/* The current directory into buf; 0 when it does not fit. */
int pf_getcwd(char *buf, int size);
/* Change the current directory; 0 on failure. */
int pf_chdir(const char *path);
/* One line for the sysop's log, never to the caller (the line end added). */
void pf_fatal_line(const char *text);
/* One diagnostic line on standard error (the line end added). */
void pf_warn_line(const char *text);
/* The node that the lines of the WK_LOG file name (0: not known yet). */
void pf_log_node(int node);
/* Restore the sysop's terminal and end the process. */
void pf_exit(int code)
#if defined(__GNUC__)
    __attribute__((noreturn))
#endif
    ;

#ifdef __cplusplus
}
#endif

#endif
