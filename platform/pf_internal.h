/*
 * pf_internal.h - how the rooms of the platform layer meet.
 *
 * The kit sees only wk_platform.h.  Inside the layer, the caller's link
 * (link*.cpp), the sysop's terminal view and key decoding (term_view.cpp,
 * keys.cpp), the idle wait and readiness poller (idle.cpp) and the process
 * services (process.cpp) reach each other through these calls.
 */
#ifndef PF_INTERNAL_H
#define PF_INTERNAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Link (link*.cpp) -------------------------------------------------- */

/* Descriptor to poll for the caller's input, -1 when no link is open. */
int pf_link_poll_fd(void);
/* The poller saw the link descriptor ready (poll revents): take what is there. */
void pf_link_on_ready(int revents);
/* Send what waits in the transmit buffer. */
void pf_link_flush(void);
/* Non-zero when bytes wait in the transmit buffer. */
int pf_link_tx_pending(void);
/* Non-zero when the open link is the door's standard input and output, or
   the terminal device given (by descriptor); such a terminal is the
   caller's, never the sysop's. */
int pf_link_owns_terminal(int tty_fd);
/* Non-zero when the configured link is standard input and output, whether
   or not it is open (fatal lines then go to standard error). */
int pf_link_configured_stdio(void);
/* Restore a terminal link's modes (exit and signal paths). */
void pf_link_restore(void);

/* ---- The sysop's log (log.cpp) ---------------------------------------- */

/* Append one line to the WK_LOG file, when WK_LOG is set. */
void pf_log_line(const char *text);

/* ---- Sysop's terminal (term_view.cpp, keys.cpp) ------------------------ */

/* Descriptor to poll for the sysop's keys, -1 when headless. */
int pf_term_poll_fd(void);
/* The poller saw the terminal ready: read and decode what is there. */
void pf_term_on_ready(void);
/* Milliseconds until the key decoder has a key to give: 0 when one waits
   or a broken-off sequence is due to be settled, -1 when it holds nothing. */
int pf_term_key_wait_ms(void);
/* Paint what changed in the grid since the last paint. */
void pf_term_present(void);
/* Give the terminal to another program (the shell), and take it back. */
void pf_term_suspend(void);
void pf_term_resume(void);
/* Put the sysop's terminal back as it was found (exit and signal paths). */
void pf_term_restore(void);

/* ---- Process (process.cpp) ------------------------------------------- */

/* Set (to the signal number) by SIGHUP, SIGTERM or SIGINT from the host;
   the link then reports the carrier gone. */
extern volatile int pf_end_signal;
/* Install the process's signal handlers (end signals, fatal signals with
   terminal restore, SIGPIPE ignored); once, before curses starts. */
void pf_process_signals(void);

/* ---- Poller (idle.cpp) ------------------------------------------------- */

/* Poll link and terminal without blocking when their state is older than
   the current tick; cheap (no system call) when it is fresh. */
void pf_poll_fresh(void);
/* The same, given the tick count the caller has just read. */
void pf_poll_fresh_at(uint32_t now);
/* Forget freshness, so that the next question polls again. */
void pf_poll_stale(void);

/* ---- Files (files.cpp) ------------------------------------------------- */

/* Close every open file, dropping created files not committed (process
   end, and between tests). */
void pf_files_close_all(void);

#ifdef __cplusplus
}
#endif

#endif
