/*
 * pf_link.h - inside the caller's link, as its rooms and the rooms above
 * meet it: the link's state and kinds (link*.cpp), the telnet filter
 * (telnet.cpp, naws.cpp), the caller's character set (charset*.cpp) and
 * CP437 (cp437.cpp).  The link stands on the clock, the loop and the
 * signals (pf_os.h) and calls nothing above it.
 */
#ifndef PF_LINK_H
#define PF_LINK_H

#include "pf_os.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <termios.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- CP437 (cp437.cpp) --------------------------------------------------- */

/*
 * CP437, the PC's character set, to Unicode and back.
 */

/* The Unicode glyph of a CP437 byte (00h shows as a blank). */
uint32_t pf_cp437_to_unicode(uint8_t ch);
/* The CP437 byte showing a Unicode character, -1 when none does. */
int pf_cp437_from_unicode(uint32_t code);
/* The plain ASCII character standing in for a CP437 byte. */
uint8_t pf_cp437_to_ascii(uint8_t ch);

/* ---- The telnet filter (telnet.cpp, naws.cpp) ---------------------------- */

/*
 * The telnet filter between the caller's link and the kit.
 *
 * The link reads and writes descriptors; on a telnet link it feeds what it
 * read through tn_decode, which takes out the client's commands and
 * negotiations, folds CR LF and CR NUL into CR and leaves the caller's data
 * bytes.  Replies the protocol needs (and the opening negotiation) come back
 * through the send callback, to be queued as raw bytes.  The filter knows no
 * descriptor, so it can be tested and fuzzed on its own.
 */

#define TN_IAC 0xFF
/* Bytes of one subnegotiation that reach the protocol engine; the rest of
   a longer one is swallowed up to its end. */
#define TN_SB_KEEP 1024

typedef struct tn_filter tn_filter;

/* Where the filter's own protocol bytes go (already escaped, sent as is). */
typedef void (*tn_send_fn)(void *ctx, const uint8_t *bytes, size_t len);

/* A new filter; 0 when it cannot be made. */
tn_filter *tn_create(tn_send_fn send, void *ctx);
/* Offer a binary, character-at-a-time session with the door's echo. */
void tn_negotiate(tn_filter *f);
/* Hand data bytes on for sending with each FFh doubled, in whole runs. */
void tn_escape(const uint8_t *bytes, size_t len, tn_send_fn put, void *ctx);
/* Decode received bytes into out (room for len bytes); the count written.
   The output is never longer than the input. */
size_t tn_decode(tn_filter *f, const uint8_t *in, size_t len, uint8_t *out);
/* Non-zero once the protocol engine has failed beyond repair. */
int tn_failed(const tn_filter *f);
/* Free a filter (0 is allowed). */
void tn_destroy(tn_filter *f);

/* naws.cpp: a client's subnegotiation, whose NAWS window size is kept;
   a client's WONT, a refusal when it is for NAWS; that size (0 when none
   was told); whether the client told one or refused; the count of new
   sizes told. */
void tn_naws_record(int option, const uint8_t *data, size_t len);
void tn_naws_refuse(int option);
int tn_naws_size(int *cols, int *rows);
int tn_naws_answered(void);
uint32_t tn_naws_changes(void);

/* ---- The caller's character set (charset.cpp, charset_probe.cpp) --------- */

/*
 * The caller's character set on the link.
 *
 * The kit speaks CP437.  A caller whose terminal speaks UTF-8 gets each
 * byte 80h-FFh as its CP437 character in UTF-8, and what such a caller
 * types comes back as CP437 where the character is in the set; a caller
 * with plain ASCII gets a stand-in for each byte of the upper half and
 * types ASCII.  The set is WK_CHARSET's when the sysop names one, else
 * the drop file's (pf_link_terminal), else, with WK_CHARSET=auto, what
 * the terminal shows itself to be when asked (charset_probe.cpp), else
 * CP437.  The link calls cs_open when it opens, cs_translates and
 * cs_translate in its transmit step (so translation comes before telnet
 * escaping) and cs_rx on what it has just received (after telnet
 * decoding), which also takes the terminal's answers to the question out.
 */

/* The sets a caller's terminal may speak, and WK_CHARSET=auto. */
enum cs_set { CS_CP437 = 0, CS_UTF8 = 1, CS_ASCII = 2, CS_AUTO = 3 };

/* Parse a WK_CHARSET value (CS_CP437 for unset); -1 when it names no set. */
int cs_parse(const char *value);
/* Take the set for the link being opened and forget any half-read
   character; 0, with the reason on standard error, for a bad value. */
int cs_open(const char *value);
/* The set in force now. */
int cs_current(void);
/* Use a set from now on (the probe's finding). */
void cs_use(int set);
/* Non-zero when the terminal is to be asked what it speaks (WK_CHARSET=auto,
   no set from the drop file, an ANSI terminal). */
int cs_probe_wanted(void);
/* Ask the open link's terminal what it speaks and use what it shows; a
   terminal that does not answer in time keeps CP437 (charset_probe.cpp). */
void cs_probe(void);

/* Bytes translated in one go on the way out (cs_translate writes up to 3
   bytes for each). */
#define CS_CHUNK 512
/* Non-zero when bytes must go out translated (a UTF-8 or ASCII caller, a
   byte of the upper half among them). */
int cs_translates(const uint8_t *bytes, int len);
/* Translate CP437 bytes for the caller's set into out (room for 3 bytes
   each); the count written. */
size_t cs_translate(const uint8_t *in, size_t len, uint8_t *out);
/* Take the received bytes buf[from..*tail) in place: the terminal's
   answers to the probe out, then the caller's set into CP437, setting
   *tail to the end; size is the buffer's room (a possible answer cut
   between reads is held back, and put back when it is none). */
void cs_rx(uint8_t *buf, int from, int *tail, int size);
/* Forget a character whose first bytes came and whose rest has not (the
   link dropped what was received). */
void cs_rx_forget(void);

/* The answers to cursor-position requests to take out of the input: up to
   count more of them until the monotonic clock reads until_ms; while hold
   is set, one cut between reads is held back until its rest comes (or,
   once hold is cleared, the next cs_rx puts it back as input). */
void cs_expect_answers(int count, int64_t until_ms, int hold);
/* Answers taken out so far (at most 2 kept), and the column and row of
   answer i. */
int cs_answers(int *col, int *row, int max);

/* Encode CP437 bytes as UTF-8 into out (room for 3 bytes each); the count
   written. */
size_t cs_encode(const uint8_t *in, size_t len, uint8_t *out);
/* Decode UTF-8 in place into CP437, carrying a split character over in
   the link's state; the count kept. */
size_t cs_decode(uint8_t *bytes, size_t len);

/* ---- The link's state (link.cpp, link_writer.cpp, link_open.cpp, link_tty.cpp) --- */

/*
 * Inside the caller's link: its state, shared by link.cpp (the
 * serial-driver services, the transmit ring and the status),
 * link_writer.cpp (sending what waits: the door's own sends and the writer
 * thread), link_open.cpp (reading WK_LINK and opening each kind) and
 * link_tty.cpp (raw mode, speed and DTR of a terminal link).
 */

/* Kinds of link that WK_LINK names. */
enum lk_kind { LK_STDIO, LK_FD, LK_TCP, LK_UNIX, LK_DEVICE, LK_LISTEN };

#define LK_RX_SIZE 4096
#define LK_TX_SIZE 65536 /* a power of two: the ring's counts wrap */
#define LK_HOST_SIZE 256
#define LK_PATH_SIZE 108 /* sun_path */

/* A parsed WK_LINK and WK_TELNET. */
typedef struct lk_spec {
    int kind;
    int fd;                  /* LK_FD */
    char host[LK_HOST_SIZE]; /* LK_TCP */
    int port;                /* LK_TCP, LK_LISTEN */
    char path[LK_PATH_SIZE]; /* LK_UNIX, LK_DEVICE */
    int telnet;
} lk_spec;

/* A terminal whose modes the link changed, and what they were. */
typedef struct lk_tty {
    int fd;
    dev_t rdev;
    struct termios saved;
} lk_tty;

/* The one link of the process.  The transmit ring is shared with the
   writer thread: the door's thread alone adds at tx_in, tx_out advances
   only under the send lock (the writer's and the door's own sends; free-
   running counts, read and written atomically), and carrier is read and
   cleared by both. */
typedef struct lk_state {
    int open;    /* opened and not yet released */
    int carrier; /* the caller is still there (atomic) */
    int hung;    /* lower DTR was done */
    int kind;
    int rfd, wfd;     /* read and write descriptors (often the same) */
    int owned;        /* the door opened them itself: close at release */
    int is_socket;    /* write with send(MSG_NOSIGNAL | MSG_DONTWAIT) */
    int reads_socket; /* read with recv(MSG_DONTWAIT) */
    tn_filter *tn;    /* telnet filter, or 0 */
    lk_tty tty[2];    /* terminals put in raw mode */
    int tty_count;
    int flag_fd[2]; /* descriptors made non-blocking (no socket ever is), and their flags */
    int saved_flags[2];
    int flag_count;
    /* The counts before the buffers, and the ring's start right after
       them, so that a call that shows a screen and waits touches one
       page of it all until a key comes. */
    int rx_head, rx_tail;
    uint32_t tx_in, tx_out; /* bytes ever queued, ever sent or dropped */
    uint8_t tx[LK_TX_SIZE]; /* waiting to be sent (a ring) */
    uint8_t rx[LK_RX_SIZE]; /* received, decoded, not yet taken */
} lk_state;

extern lk_state lk_link;

/* Parse WK_LINK and WK_TELNET values (0 for unset); 0 when malformed. */
int lk_parse(const char *link, const char *telnet, lk_spec *spec);
/* WK_LINK as given, or fd:HANDLE for the drop file's handle when unset. */
const char *lk_link_setting(const char *link);
/* Open the link a spec names into lk_link; 0 when it cannot be opened. */
int lk_open(const lk_spec *spec);
/* Open the link WK_LINK and WK_TELNET name, saying why on standard error
   when it cannot be used; 0 then. */
int lk_open_configured(void);

/* Put a terminal descriptor in raw mode, remembering its modes. */
void lk_tty_raw(int fd, dev_t rdev);
/* Put every terminal the link changed back as it was. */
void lk_tty_restore(void);
/* Set the line speed of a terminal from a line code. */
void lk_tty_set_rate(int fd, uint8_t code);
/* Drop DTR of a terminal (speed 0 and the modem line). */
void lk_tty_drop_dtr(int fd);
/* Non-zero when fd is the controlling terminal of a session made for the
   door (a host's pty for this call), which is the caller's. */
int lk_tty_made_for_call(int fd);
/* Non-zero when fd is the master side of a pseudo-terminal. */
int lk_pty_master(int fd);

/* Queue bytes exactly as given (no telnet escaping). */
void lk_tx_raw(const uint8_t *bytes, size_t len);
/* Non-zero while the caller is there. */
int lk_has_carrier(void);
/* The caller has gone: nothing more is sent, and a door asleep in the
   event loop hears it. */
void lk_lose(void);
/* Non-zero once a status question has reported the carrier gone. */
int lk_loss_reported(void);

/* Bytes queued in the transmit ring and not yet sent. */
static inline uint32_t lk_tx_queued(void)
{
    return __atomic_load_n(&lk_link.tx_in, __ATOMIC_SEQ_CST) -
           __atomic_load_n(&lk_link.tx_out, __ATOMIC_SEQ_CST);
}

/* ---- Sending what waits (link_writer.cpp) ---------------------------- */

/* Output calls the door's thread sends itself before the writer starts: a
   door that writes a screen and waits for a key never needs the thread. */
#define LK_DIRECT_SENDS 16
/* Let an opened link have its writer thread, started the first time bytes
   would wait; until then the door's thread sends. */
void lk_writer_start(void);
/* Stop the writer (what waits is dropped); the link wants none after. */
void lk_writer_stop(void);
/* Non-zero while the writer thread runs. */
int lk_writer_running(void);
/* Bytes were queued: a sleeping writer wakes to send them. */
void lk_writer_queued(void);
/* An output call has ended: send now, or start the writer. */
void lk_writer_after_output(void);
/* The door's thread goes to sleep: what waits goes out, or to the writer. */
void lk_writer_before_sleep(void);
/* Tell a door asleep in the event loop that the writer has news. */
void lk_writer_news(void);
/* Wait until at most keep bytes wait in the ring or the caller has gone. */
void lk_wait_sent(uint32_t keep);

/* ---- Link (link*.cpp) -------------------------------------------------- */

/* The caller's line descriptor (read side), -1 when no link is open. */
int pf_link_fd(void);
/* Send what waits in the transmit buffer, waiting until it is out. */
void pf_link_flush(void);
/* Non-zero when bytes wait in the transmit buffer. */
int pf_link_tx_pending(void);
/* Non-zero when received bytes wait for the kit, and it can take them. */
int pf_link_rx_waiting(void);
/* Non-zero when the open link is the door's standard input and output, or
   the terminal device given (by descriptor), or that terminal is the one
   made for this call; such a terminal is the caller's, never the sysop's. */
int pf_link_owns_terminal(int tty_fd);
/* Non-zero when the configured link is standard input and output, whether
   or not it is open (fatal lines then go to standard error). */
int pf_link_configured_stdio(void);
/* Restore a terminal link's modes and the host's descriptor flags (exit
   and signal paths; async-signal-safe). */
void pf_link_restore(void);
/* The link has opened: start following its screen size (screen_size.cpp). */
void pf_size_watch_start(void);

#ifdef __cplusplus
}
#endif

#endif
