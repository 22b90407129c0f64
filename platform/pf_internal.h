/*
 * pf_internal.h - how the rooms of the platform layer meet.
 *
 * The kit sees only wk_platform.h.  Inside the layer, the caller's link
 * (link*.cpp), the sysop's terminal view and key decoding (term_view.cpp,
 * keys.cpp), the event loop (reactor.cpp), the idle waits (idle.cpp), the
 * door's lines (log.cpp) and the signals (signals.cpp) reach each other
 * through these calls.
 */
#ifndef PF_INTERNAL_H
#define PF_INTERNAL_H

#include <signal.h>
#include <stdint.h>

/* A large buffer that a call which only shows screens and waits never
   touches (a write-back's, the shell's, an attached sysop's): kept apart
   from the small state such a call does touch, so that state lies on few
   pages (x86-64 ELF: the large zeroed data after the rest). */
#if defined(__x86_64__) && defined(__ELF__)
#define PF_COLD __attribute__((section(".lbss")))
#else
#define PF_COLD
#endif

#ifdef __cplusplus
extern "C" {
#endif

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

/* ---- The sysop's log (log.cpp) ---------------------------------------- */

/* Append one line to the WK_LOG file, when WK_LOG is set (opened at the
   first line: a plain file only, never through a symbolic link). */
void pf_log_line(const char *text);
/* A text as one line for the sysop, into out: each control byte (C0, DEL,
   C1, a byte of no whole UTF-8 character) as \xNN, a backslash as \\,
   cut with "..." when it does not fit; its own line end (up to two bytes
   of CR and LF at its end) dropped, or with keep_end put back as it was.
   Its length. */
int pf_log_escape(const char *text, char *out, int out_size, int keep_end);
/* Print the warning lines held back while the view painted the terminal. */
void pf_warn_flush_held(void);
/* Hold warnings back while painting() answers non-zero (the view paints
   the terminal that standard error shows). */
void pf_warn_hold_while(int (*painting)(void));

/* ---- Sysop's terminal (term_view.cpp, keys.cpp) ------------------------ */

/* Descriptor to watch for the sysop's keys, -1 when headless. */
int pf_term_poll_fd(void);
/* The loop saw the terminal ready (revents as poll gave them): read and
   decode what is there. */
void pf_term_on_ready(short revents);
/* Milliseconds until the local keyboard's decoder has a key to give: 0
   when one waits or a broken-off sequence is due to be settled, -1 when
   it holds nothing. */
int pf_term_key_wait_ms(void);
/* The local keyboard's next key, 0 when none. */
uint16_t pf_term_key_take(void);
/* Non-zero while the sysop's terminal shows the console. */
int pf_term_visible(void);
/* Paint what changed in the grid since the last paint on the sysop's
   terminal. */
void pf_term_present(void);
/* Give the terminal to another program (the shell), and take it back. */
void pf_term_suspend(void);
void pf_term_resume(void);
/* Put the sysop's terminal back as it was found (exit and signal paths). */
void pf_term_restore(void);

/* ---- Signals (signals.cpp) ------------------------------------------- */

/* Set (to the signal number) by SIGHUP, SIGTERM or SIGINT from the host;
   the link then reports the carrier gone. */
extern volatile int pf_end_signal;
/* Set by SIGIO from a descriptor armed with pf_loop_wake_on: a source is
   ready, and the next kernel pass serves it (pf_serve_while_busy). */
extern volatile sig_atomic_t pf_io_signal;
/* Install the process's signal handlers (end signals; every other signal
   that ends the process, with terminal and flag restore; SIGPIPE ignored);
   once, before the link changes a mode and before curses starts. */
void pf_process_signals(void);
/* Only the handlers a door needs from its start (end signals, SIGPIPE,
   SIGXFSZ); pf_process_signals adds the rest before anything is changed
   that an ending by signal must undo. */
void pf_process_base_signals(void);
/* Hold the end signals (and also, when not 0) back until a loop turn
   that takes before as its mask, so that one coming just before the wait
   ends it; before gets the mask as it was, for sigprocmask(SIG_SETMASK). */
void pf_end_signals_hold(int also, sigset_t *before);
/* Have an ending by signal run restore first (a room's terminal modes,
   descriptor flags or socket name; async-signal-safe calls only): once
   however often it is added, in the order added. */
void pf_signal_restore_add(void (*restore)(void));

/* ---- The event loop (reactor.cpp) -------------------------------------

   Only the loop waits for descriptors on the door's thread, apart from the
   few places that say why they wait alone.  A room that has events to
   offer (the caller's link, the link writer's news, the sysop's terminal,
   the listener, a sysop's connection, the sysop's shell) registers one
   pf_source with pf_loop_add and takes it out with pf_loop_remove before
   its descriptor closes.  Every hook is called on the
   door's main thread; any may be 0.  The loop calls:

     watch(&events)   each turn: the descriptor to watch now, or -1 for none
                      this turn, and the poll events wanted (POLLIN, ...);
     on_ready(revents) when poll saw that descriptor ready: take what is
                      there; answer non-zero when something came that ends
                      an idle wait (input, a hang-up);
     pending()        milliseconds until the source has something for the
                      door without its descriptor becoming ready: 0 now
                      (keys already decoded, bytes already received), -1
                      never (a wait then sleeps to its deadline);
     flush(before_sleep) send or paint what waits: on each fresh look
                      (before_sleep 0, at most once a tick) and before the
                      loop sleeps (before_sleep 1).

   A descriptor watched by two entries in one turn stays with the one
   registered first.  The hooks must not wait and must not re-enter the
   loop.  Example, a sysop's socket:

     static int sock_watch(short *ev) { *ev = POLLIN; return sock_fd; }
     static int sock_ready(short rev) { return sock_read(rev); }
     static const pf_source sock_source = {sock_watch, sock_ready, 0, 0};
     pf_loop_add(&sock_source);  ...  pf_loop_remove(&sock_source);        */

typedef struct pf_source {
    int (*watch)(short *events);
    int (*on_ready)(short revents);
    int (*pending)(void);
    void (*flush)(int before_sleep);
} pf_source;

/* Add a source (once; adding it again keeps one entry); 0 when full. */
int pf_loop_add(const pf_source *source);
/* Take a source out of the loop. */
void pf_loop_remove(const pf_source *source);
/* One turn: wait up to timeout_ms (0: look only) with mask in force while
   waiting (0: the mask as it is), then dispatch; -1 when the host's end
   signal broke the wait, else non-zero when a source said input came. */
int pf_loop_turn(int timeout_ms, const sigset_t *mask);
/* Have readiness of fd (a sysop's socket) raise SIGIO on the door's
   thread, so that a door busy computing or sending serves it at its next
   kernel pass instead of at the next tick; 0 when it cannot (the source
   is then served once a tick, as any other).  Call on the door's thread. */
int pf_loop_wake_on(int fd);
/* Every source's flush hook. */
void pf_loop_flush(int before_sleep);
/* The soonest of the sources' pending answers (0 now, -1 none). */
int pf_loop_pending(void);
/* The questions (link status, keys, lines) answer from the state their
   sources keep and never read; the sources are served by the waits and,
   while the door computes, by pf_serve_while_busy (wk_platform.h), the
   kernel pass's one call that turns the loop. */
/* A wait has just looked: what the loop knows is fresh as of tick now. */
void pf_poll_fresh_mark(uint32_t now);
/* Forget freshness, so that the next question looks again. */
void pf_poll_stale(void);
/* Count one system call of the door's thread in the link or the loop: only
   in the platform tests' build (PF_COUNT_SYS_CALLS), where they see that a
   pass with nothing due makes none; nothing in the library. */
#ifdef PF_COUNT_SYS_CALLS
extern unsigned long pf_sys_calls;
#define PF_SYS_CALL() ((void)pf_sys_calls++)
#else
#define PF_SYS_CALL() ((void)0)
#endif

/* ---- Files (files.cpp) ------------------------------------------------- */

/* Close every open file, dropping created files not committed (process
   end, and between tests). */
void pf_files_close_all(void);

#ifdef __cplusplus
}
#endif

#endif
