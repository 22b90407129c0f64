/*
 * link.h - inside the caller's link: its state, shared by link.cpp (the
 * serial-driver services, the transmit ring and the status),
 * link_writer.cpp (sending what waits: the door's own sends and the writer
 * thread), link_open.cpp (reading WK_LINK and opening each kind) and
 * link_tty.cpp (raw mode, speed and DTR of a terminal link).
 */
#ifndef PF_LINK_H
#define PF_LINK_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <termios.h>

#include "telnet.h"

#ifdef __cplusplus
extern "C" {
#endif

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

#ifdef __cplusplus
}
#endif

#endif
