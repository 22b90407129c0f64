/*
 * signals.cpp - the process's signals.
 *
 * SIGHUP, SIGTERM and SIGINT only set pf_end_signal, and the link then
 * reports the carrier gone so the kit ends the call its own way (one
 * ending: later end signals change nothing); every other catchable signal
 * whose default ends the process first runs the restore hooks the rooms
 * registered (the sysop's terminal, the caller's link, the socket's name:
 * async-signal-safe calls only) and then takes its usual course (its
 * handler is set once the door has something to put back: until then its
 * default is that).  SIGXFSZ from the door's own file-size limit is not
 * death: the write that passed the limit fails with EFBIG and the file
 * room's error path keeps the old file.  SIGIO that a descriptor armed by
 * the loop raises (si_code > 0) only sets pf_io_signal; one sent by kill
 * ends the door like the others.  This room calls no other: the rooms
 * hand it what it must run.
 */
#include "pf_os.h"
#include "wk_platform.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#define SIGNALS_RESTORE_MAX 4

static const int end_signals[] = {SIGHUP, SIGTERM, SIGINT};
/* Signals whose default ends the process, besides the end signals and the
   real-time ones (SIGKILL and SIGSTOP cannot be caught; SIGPIPE is
   ignored: a caller gone mid-write is an error on the write). */
static const int fatal_signals[] = {
    SIGSEGV,   SIGBUS,  SIGFPE,  SIGILL,  SIGABRT,   SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU,
    SIGXFSZ,   SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
/* What each signal did before ours, taken up again after restoring.  Only
   what was not the default is stored: an entry left as it is (all zero)
   is the default action, and the table's untouched pages cost no memory. */
PF_COLD static struct sigaction fatal_before[NSIG];

/* What an ending by signal runs first, in the order registered. */
static void (*restore_hooks[SIGNALS_RESTORE_MAX])(void);
static int restore_count;

extern "C" {

volatile int pf_end_signal;
volatile sig_atomic_t pf_io_signal;

/* Non-zero once the host has asked the door to end. */
int pf_end_requested(void)
{
    return pf_end_signal != 0;
}

/* Run every registered restore hook (async-signal-safe calls only). */
static void restore_terminals_from_signal(void)
{
    for (int i = 0; i < restore_count; i++)
        restore_hooks[i]();
}

/* Have an ending by signal run restore first (once, however often it is
   registered); restore makes async-signal-safe calls only. */
void pf_signal_restore_add(void (*restore)(void))
{
    for (int i = 0; i < restore_count; i++)
        if (restore_hooks[i] == restore)
            return;
    if (restore_count < SIGNALS_RESTORE_MAX)
        restore_hooks[restore_count++] = restore;
}

/* A signal that ends the process: restore, then let the signal do what it
   did before.  A fault comes again on return; any other is sent anew. */
static void on_fatal_signal(int sig, siginfo_t *info, void *context)
{
    /* The kernel's file-size limit names the door itself as sender; the
       write fails with EFBIG and the door carries on. */
    if (sig == SIGXFSZ && info->si_code == SI_USER && info->si_pid == getpid())
        return;
    /* SIGIO from a descriptor the loop armed (the kernel's, si_code > 0) is
       news for the loop; a handler the door had before still hears it. */
    if (sig == SIGIO && info->si_code > 0) {
        pf_io_signal = 1;
        const struct sigaction &before = fatal_before[SIGIO];
        if (before.sa_flags & SA_SIGINFO)
            before.sa_sigaction(sig, info, context);
        else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN)
            before.sa_handler(sig);
        return;
    }
    restore_terminals_from_signal();
    sigaction(sig, &fatal_before[sig], 0);
    int fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
    if (!fault || info->si_code <= 0)
        raise(sig);
}

/* The host wants the call ended.  One ending: a second request (a host
   sends SIGHUP again when the door closes its side) changes nothing. */
static void on_end_signal(int sig)
{
    if (!pf_end_signal)
        pf_end_signal = sig;
}

/* Catch sig with the fatal handler, unless the host handed it over
   ignored (a signal that does not fault stays ignored then, and nothing
   of it is kept). */
static void catch_fatal(int sig, int faults)
{
    struct sigaction act, before;
    memset(&act, 0, sizeof act);
    sigemptyset(&act.sa_mask);
    act.sa_sigaction = on_fatal_signal;
    act.sa_flags = SA_SIGINFO | SA_NODEFER | SA_RESTART;
    if (sigaction(sig, &act, &before) != 0)
        return;
    if (!faults && before.sa_handler == SIG_IGN && !(before.sa_flags & SA_SIGINFO)) {
        sigaction(sig, &before, 0);
        return;
    }
    if (before.sa_handler != SIG_DFL || (before.sa_flags & SA_SIGINFO))
        fatal_before[sig] = before;
}

/* The handlers every door needs from its start, once: the end signals,
   SIGPIPE ignored, and SIGXFSZ, which a write-back's file-size limit
   turns into a failed write. */
void pf_process_base_signals(void)
{
    static int installed;
    if (installed)
        return;
    installed = 1;
    struct sigaction act;
    memset(&act, 0, sizeof act);
    sigemptyset(&act.sa_mask);
    act.sa_handler = on_end_signal;
    act.sa_flags = SA_RESTART;
    for (int sig : end_signals)
        sigaction(sig, &act, 0);
    catch_fatal(SIGXFSZ, 0);
    /* A caller gone mid-write is an error on the write, not death. */
    signal(SIGPIPE, SIG_IGN);
}

/* Hold the host's end signals (and also, when not 0) back until a wait
   that takes before as its mask: one that comes just before the wait then
   ends it instead of being missed.  before gets the mask as it was. */
void pf_end_signals_hold(int also, sigset_t *before)
{
    sigset_t held;
    sigemptyset(&held);
    for (int sig : end_signals)
        sigaddset(&held, sig);
    if (also)
        sigaddset(&held, also);
    sigprocmask(SIG_BLOCK, &held, before);
}

/* Install every handler, once: the base ones and every other signal that
   ends the process, so that the terminals are put back first.  Called
   before anything is changed that such an ending must undo (a terminal's
   modes, a host descriptor's flags, the sysop socket's name): until then
   a signal's own ending leaves nothing behind, so its default stays. */
void pf_process_signals(void)
{
    static int installed;
    if (installed)
        return;
    installed = 1;
    pf_process_base_signals();
    for (int sig : fatal_signals) {
        if (sig == SIGXFSZ)
            continue;
        int faults = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL ||
                     sig == SIGABRT || sig == SIGTRAP || sig == SIGSYS;
        catch_fatal(sig, faults);
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
        catch_fatal(sig, 0);
}
}
