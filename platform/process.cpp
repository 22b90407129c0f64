/*
 * process.cpp - the environment, the command interpreter, directories,
 * the door's own lines, the process end and signals.
 *
 * Every way out puts the terminals and the host's descriptor flags back:
 * pf_exit flushes and releases the caller's link, restores the sysop's view
 * and closes the door's files; SIGHUP, SIGTERM and SIGINT only set
 * pf_end_signal, and the link then reports the carrier gone so the kit ends
 * the call its own way (one ending: later end signals change nothing);
 * every other catchable signal whose default ends the process restores both
 * terminals first and then takes its usual course (its handler is set once
 * the door has something to put back: until then its default is that).  SIGXFSZ from the
 * door's own file-size limit is not death: the write that passed the limit
 * fails with EFBIG and the file room's error path keeps the old file.
 * SIGIO that a descriptor armed by the loop raises (si_code > 0) only sets
 * pf_io_signal; one sent by kill ends the door like the others.
 */
#include "process.h"

#include "pf_internal.h"
#include "sysop_door.h"
#include "term_view.h"
#include "wk_platform.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#define HELD_LINES 16
#define HELD_WIDTH 256

/* Warnings kept while the view paints the terminal that stderr shows. */
PF_COLD static char held_lines[HELD_LINES][HELD_WIDTH];
static int held_count;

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

/* Give standard input, output and error that the host closed (a socket
   door) /dev/null before anything opens a file, so that no drop file or
   log takes their numbers and a line meant for standard error never lands
   in a file. */
__attribute__((constructor)) static void process_fill_std_fds(void)
{
    /* One look at all three, at load before any loop: a closed one comes
       back POLLNVAL. */
    struct pollfd std_fds[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    if (poll(std_fds, 3, 0) < 0)
        return;
    for (int fd = 0; fd <= 2; fd++) {
        if (!(std_fds[fd].revents & POLLNVAL))
            continue;
        int got = open("/dev/null", O_RDWR);
        if (got >= 0 && got != fd)
            close(got);
    }
}

extern "C" {

volatile int pf_end_signal;
volatile sig_atomic_t pf_io_signal;

/* Non-zero once the host has asked the door to end. */
int pf_end_requested(void)
{
    return pf_end_signal != 0;
}

/* Put both terminals back with async-signal-safe calls. */
static void restore_terminals_from_signal(void)
{
    pf_term_restore_signal();
    pf_link_restore();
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

/* One environment variable, or null when it is not set. */
const char *pf_getenv(const char *name)
{
    return getenv(name);
}

/* Interpreter argument vector: a bare program runs interactively with no
   arguments; a command line with blanks goes through /bin/sh -c. */
static void spawn_args(const char *command, const char *argv[4])
{
    if (strpbrk(command, " \t\n") == 0) {
        argv[0] = command;
        argv[1] = 0;
        return;
    }
    argv[0] = "/bin/sh";
    argv[1] = "-c";
    argv[2] = command;
    argv[3] = 0;
}

/* In the child: the terminal as standard streams, plain signals, exec. */
static void spawn_child(const char *command, int in_fd, int out_fd, int report_fd)
{
    /* The caller's line never reaches the sysop's shell. */
    int link_fd = pf_link_fd();
    if (link_fd > STDERR_FILENO && link_fd != in_fd && link_fd != out_fd)
        close(link_fd);
    if (in_fd != STDIN_FILENO)
        dup2(in_fd, STDIN_FILENO);
    if (out_fd != STDOUT_FILENO)
        dup2(out_fd, STDOUT_FILENO);
    if (out_fd != STDERR_FILENO)
        dup2(out_fd, STDERR_FILENO);
    for (int sig = 1; sig < NSIG; sig++)
        signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, 0);
    const char *argv[4];
    spawn_args(command, argv);
    execvp(argv[0], (char *const *)argv);
    int err = errno;
    ssize_t ignored = write(report_fd, &err, sizeof err);
    (void)ignored;
    _exit(127);
}

/* Wait for the child; tell whether its exec failed. */
static int spawn_wait(pid_t pid, int report_fd)
{
    int err = 0;
    ssize_t got;
    /* Waits alone: the shell has the sysop's terminal, and the door stops
       for it as a DOS door did. */
    do
        got = read(report_fd, &err, sizeof err);
    while (got < 0 && errno == EINTR);
    close(report_fd);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        ;
    return got == (ssize_t)sizeof err;
}

/* Give the terminal's foreground back to the door if the program kept it. */
static void take_foreground(int fd, pid_t group)
{
    if (tcgetpgrp(fd) == group)
        return;
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &before);
    tcsetpgrp(fd, group);
    sigprocmask(SIG_SETMASK, &before, 0);
}

/* Run the sysop's command in the sysop's terminal and wait for it; 1 when it ran. */
int pf_spawn(const char *command)
{
    int in_fd, out_fd;
    /* Headless, the attached sysop's terminal is the interpreter's. */
    if (!pf_term_has_terminal() && pf_sysop_attached())
        return pf_sysop_spawn(command);
    /* Headless there is no terminal for the interpreter to talk to. */
    if (!command || !command[0] || !pf_term_has_terminal() || !pf_term_fds(&in_fd, &out_fd))
        return 0;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return 0;
    int foreground = tcgetpgrp(in_fd) == getpgrp();
    /* The caller sees what was sent before the sysop left ("Please wait"). */
    pf_link_flush();
    pf_term_suspend();
    struct sigaction ignore, old_int, old_quit;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        spawn_child(command, in_fd, out_fd, report[1]);
    }
    close(report[1]);
    int failed = 1;
    if (pid > 0)
        failed = spawn_wait(pid, report[0]);
    else
        close(report[0]);
    sigaction(SIGINT, &old_int, 0);
    sigaction(SIGQUIT, &old_quit, 0);
    if (foreground)
        take_foreground(in_fd, getpgrp());
    pf_term_resume();
    return !failed;
}

/* The current folder into buf; 0 when it does not fit or cannot be read. */
int pf_getcwd(char *buf, int size)
{
    if (size <= 0)
        return 0;
    return getcwd(buf, (size_t)size) != 0;
}

/* Make path the current folder; 1 when it is. */
int pf_chdir(const char *path)
{
    return path && chdir(path) == 0;
}

/* Write the warnings held back while the screen was painted. */
void pf_warn_flush_held(void)
{
    for (int i = 0; i < held_count; i++)
        fprintf(stderr, "%s\n", held_lines[i]);
    held_count = 0;
    fflush(stderr);
}

/* The start-up error line, on the sysop's side of the streams. */
void pf_fatal_line(const char *text)
{
    char line[1024];
    pf_log_escape(text, line, sizeof line, 1);
    pf_log_line(text);
    pf_term_restore();
    pf_warn_flush_held();
    /* Standard output may be the caller's link; the line is the sysop's. */
    FILE *out = pf_link_configured_stdio() ? stderr : stdout;
    fprintf(out, "%s\n", line);
    fflush(out);
}

/* One warning on standard error, held while it would spoil the screen;
   one line, its controls shown as escapes. */
void pf_warn_line(const char *text)
{
    char line[1024];
    pf_log_escape(text, line, sizeof line, 1);
    pf_log_line(text);
    /* Written now it would land in the middle of the painted screen. */
    if (pf_term_active() && isatty(STDERR_FILENO)) {
        if (held_count < HELD_LINES)
            pf_log_escape(text, held_lines[held_count++], HELD_WIDTH, 1);
        return;
    }
    fprintf(stderr, "%s\n", line);
    fflush(stderr);
}

/* Flush the link, put the terminals back, close files, end with code. */
void pf_exit(int code)
{
    pf_sysop_end(code);
    /* The rest goes out, the writer stops, the host's descriptors and
       terminal modes go back as they came. */
    pf_link_release(0);
    pf_term_restore();
    pf_warn_flush_held();
    pf_files_close_all();
    fflush(stdout);
    exit(code & 0xFF);
}
}
