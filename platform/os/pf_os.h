/*
 * pf_os.h - the platform's lowest rooms, as the rooms above meet them: the
 * clock, the one event loop, the signals, the door's lines for the sysop
 * and the files.  Nothing here calls a room of another folder: the rooms
 * above hand these what they must run (a loop entry, a restore hook, a
 * painter to hold the warnings for).
 */
#ifndef PF_OS_H
#define PF_OS_H

#include <signal.h>
#include <stdint.h>
#include <time.h>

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

/* ---- The tick count's arithmetic (clock.cpp) ----------------------------- */

/*
 * The tick count's arithmetic, for the clock room, the idle wait
 * and their tests.
 */

#define PF_TICKS_PER_DAY 1573040u /* as the PC's timer counted them */
/* The clock the tick count is read from (the idle wait times its poll on it). */
#define PF_TICK_CLOCK CLOCK_MONOTONIC_COARSE

/* Ticks in a span of monotonic time, 1,573,040 a day, rounded down. */
uint64_t pf_ticks_in(int64_t seconds, long nanoseconds);
/* Milliseconds of the monotonic clock (the platform's one reading of it
   in milliseconds: waits, stall limits, the key decoder). */
int64_t pf_now_ms(void);
/* Milliseconds until pf_ticks() reaches tick, rounded up and with one step
   of the coarse clock added (a poll's timer may run ahead of it); 0 when
   it has. */
long long pf_ms_until_tick(uint32_t tick);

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
