/*
 * process.cpp - the environment, the command interpreter, directories,
 * the start-up error line and the process end.
 *
 * Every way out puts the terminals and the host's descriptor flags back:
 * pf_exit tells the sysop's socket, flushes and releases the caller's link,
 * restores the sysop's view and closes the door's files; an ending by
 * signal does the same through the signals room (signals.cpp).  This room
 * is the platform's top: it calls the link, the view and the socket, and
 * none of them calls it.
 */
#include "pf_os.h"
#include "pf_link.h"
#include "pf_console.h"
#include "pf_sysop.h"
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

/* The start-up error line, on the sysop's side of the streams. */
void pf_fatal_line(const char *text)
{
    char line[1024];
    pf_log_escape(text, line, sizeof line, 1);
    pf_log_line(text);
    pf_sysop_close();
    pf_term_restore();
    pf_warn_flush_held();
    /* Standard output may be the caller's link; the line is the sysop's. */
    FILE *out = pf_link_configured_stdio() ? stderr : stdout;
    fprintf(out, "%s\n", line);
    fflush(out);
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
