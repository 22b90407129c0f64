/*
 * test_process.cpp - the process services: the interpreter run in the
 * sysop's terminal, directories, the door's own lines, the process end and
 * the end signals.  Whatever ends a process runs in a forked child.
 */
#include "pf_console.h"
#include "pf_os.h"
#include "pf_link.h"
#include "wk_platform.h"
#include "wk_testing.h"
#include "pty_drain.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

int owns_nothing(int)
{
    return 0;
}

/* A scratch directory, removed with its files afterwards. */
struct ScratchDir {
    char path[64] = "/tmp/pf_process_XXXXXX";
    ScratchDir() { EXPECT_NE(mkdtemp(path), nullptr); }
    ~ScratchDir()
    {
        std::string cmd = std::string("rm -rf ") + path;
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    std::string file(const char *name) const { return std::string(path) + "/" + name; }
};

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

/* Run fn in a child with standard output and error captured. */
struct ChildRun {
    int status = 0;
    std::string out, err;
};

std::string read_all(int fd)
{
    std::string s;
    char buf[512];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, (size_t)n);
    return s;
}

template <typename Fn> ChildRun run_child(Fn fn)
{
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(err[0]);
        fn();
        _exit(99);
    }
    close(out[1]);
    close(err[1]);
    ChildRun r;
    r.out = read_all(out[0]);
    r.err = read_all(err[0]);
    close(out[0]);
    close(err[0]);
    waitpid(pid, &r.status, 0);
    return r;
}

class ProcessOnTerminal : public ::testing::Test {
  protected:
    int master = -1, slave = -1;

    void SetUp() override
    {
        struct winsize size = {25, 80, 0, 0};
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        setenv("TERM", "xterm", 1);
        unsetenv("WK_CONSOLE");
        pf_grid_reset();
        pf_term_seam(slave, slave, owns_nothing);
        pf_term_present();
        ASSERT_EQ(pf_term_poll_fd(), slave);
        drain();
    }

    void TearDown() override
    {
        pf_term_seam(-1, -1, nullptr);
        close(master);
        close(slave);
        pf_end_signal = 0;
    }

    /* Everything written to the terminal so far. */
    std::string drain() { return pty_drain(master); }
};

/* The interpreter runs on the sysop's terminal: started or not, and the
   view takes the terminal back and paints the whole grid again. */
TEST_F(ProcessOnTerminal, SpawnRunsInTheTerminalAndRepaints)
{
    ScratchDir dir;
    pf_con_puts("door screen");
    pf_term_present();
    drain();

    EXPECT_EQ(pf_spawn("/bin/true"), 1);
    std::string after = drain();
    EXPECT_NE(after.find("door screen"), std::string::npos);
    struct termios modes;
    tcgetattr(slave, &modes);
    EXPECT_EQ(modes.c_lflag & ICANON, 0u) << "view resumed raw";

    EXPECT_EQ(pf_spawn("/nonexistent/interpreter"), 0);
    EXPECT_EQ(pf_spawn("no-such-program-here"), 0);

    std::string mark = dir.file("ran");
    std::string line = "tty -s && echo hi > " + mark;
    EXPECT_EQ(pf_spawn(line.c_str()), 1);
    EXPECT_TRUE(exists(mark)) << "a command line runs through /bin/sh with the terminal as input";
    EXPECT_EQ(pf_spawn(""), 0);
    EXPECT_EQ(pf_spawn(nullptr), 0);
}

/* Ctrl-C in the interpreter does not end the door; afterwards it does. */
TEST_F(ProcessOnTerminal, InterruptIgnoredWhileSpawned)
{
    pf_end_signal = 0;
    EXPECT_EQ(pf_spawn("kill -INT $PPID"), 1);
    EXPECT_EQ(pf_end_signal, 0);
    raise(SIGINT);
    EXPECT_EQ(pf_end_signal, SIGINT);
}

/* Ending the process restores the sysop's terminal and keeps 8 bits of code. */
TEST_F(ProcessOnTerminal, ExitRestoresTerminal)
{
    struct termios found;
    pf_term_seam(-1, -1, nullptr);
    tcgetattr(slave, &found);
    pf_term_seam(slave, slave, owns_nothing);
    pf_term_present();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        pf_exit(256 + 10);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 10);
    struct termios after;
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    EXPECT_NE(drain().find("\x1b[?1049l"), std::string::npos);
}

/* Headless, nothing runs. */
TEST(Process, SpawnHeadlessRunsNothing)
{
    ScratchDir dir;
    setenv("WK_CONSOLE", "none", 1);
    pf_term_seam(-1, -1, owns_nothing);
    std::string line = "touch " + dir.file("ran");
    EXPECT_EQ(pf_spawn(line.c_str()), 0);
    EXPECT_FALSE(exists(dir.file("ran")));
    pf_term_seam(-1, -1, nullptr);
    unsetenv("WK_CONSOLE");
}

TEST(Process, DirectoriesAndEnvironment)
{
    ScratchDir dir;
    char before[PATH_MAX];
    ASSERT_EQ(pf_getcwd(before, sizeof before), 1);
    ASSERT_EQ(pf_chdir(dir.path), 1);
    char now[PATH_MAX];
    ASSERT_EQ(pf_getcwd(now, sizeof now), 1);
    char real[PATH_MAX];
    ASSERT_NE(realpath(dir.path, real), nullptr);
    EXPECT_STREQ(now, real);
    char tiny[4];
    EXPECT_EQ(pf_getcwd(tiny, sizeof tiny), 0);
    EXPECT_EQ(pf_chdir(dir.file("missing").c_str()), 0);
    EXPECT_EQ(pf_chdir(before), 1);

    setenv("WK_TEST_VALUE", "x y", 1);
    EXPECT_STREQ(pf_getenv("WK_TEST_VALUE"), "x y");
    unsetenv("WK_TEST_VALUE");
    EXPECT_EQ(pf_getenv("WK_TEST_VALUE"), nullptr);
}

/* The fatal line goes to the sysop's stream, never to a caller on stdout. */
TEST(Process, FatalAndWarningLines)
{
    ChildRun r = run_child([] {
        pf_fatal_line("Critical Error [Greyfell]: no drop file");
        pf_warn_line("a warning");
        fflush(stdout);
        _exit(0);
    });
    std::string fatal = "Critical Error [Greyfell]: no drop file\n";
    if (pf_link_configured_stdio()) {
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, fatal + "a warning\n");
    } else {
        EXPECT_EQ(r.out, fatal);
        EXPECT_EQ(r.err, "a warning\n");
    }
}

/* SIGTERM, SIGHUP and SIGINT set the end flag; one ending: further end
   signals, of any of the three, change nothing. */
TEST(Process, EndSignalsSetTheFlagOnce)
{
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        ChildRun r = run_child([sig] {
            pf_process_signals();
            raise(sig);
            printf("flag %d\n", pf_end_signal == sig);
            raise(sig);
            raise(SIGHUP);
            printf("still %d\n", pf_end_signal == sig);
            fflush(stdout);
            _exit(7);
        });
        EXPECT_EQ(r.out, "flag 1\nstill 1\n") << sig;
        ASSERT_TRUE(WIFEXITED(r.status)) << sig;
        EXPECT_EQ(WEXITSTATUS(r.status), 7);
    }
}

/* Every other signal whose default ends the process ends it as that signal
   does; the file-size limit's own SIGXFSZ is a failed write instead. */
TEST(Process, EndingSignalsEndAsThemselvesAndFileLimitIsAnError)
{
    for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGRTMIN + 3}) {
        ChildRun r = run_child([sig] {
            pf_process_signals();
            kill(getpid(), sig);
            _exit(0);
        });
        EXPECT_TRUE(WIFSIGNALED(r.status)) << sig;
        if (WIFSIGNALED(r.status)) {
            EXPECT_EQ(WTERMSIG(r.status), sig);
        }
    }
    ScratchDir dir;
    std::string path = dir.file("big");
    ChildRun r = run_child([&] {
        pf_process_signals();
        struct rlimit limit = {100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        char block[300] = {};
        ssize_t first = write(fd, block, sizeof block);
        ssize_t second = write(fd, block, sizeof block);
        printf("%zd %zd %d\n", first, second, errno == EFBIG);
        fflush(stdout);
        _exit(3);
    });
    EXPECT_EQ(r.out, "100 -1 1\n");
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 3);
}

}  // namespace
