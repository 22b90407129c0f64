/*
 * test_term.cpp - the sysop's terminal view on a pseudo-terminal: it never
 * takes the caller's terminal, decodes the sysop's keys, paints what
 * changed and puts the terminal back on every way out.
 */
#include "pf_console.h"
#include "pf_os.h"
#include "wk_platform.h"
#include "wk_testing.h"
#include "pty_drain.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

int owned_fd = -1;

/* The link's answer in these tests: it owns owned_fd. */
int owns_it(int fd)
{
    return owned_fd >= 0 && fd == owned_fd;
}

class TermView : public ::testing::Test {
  protected:
    int master = -1, slave = -1;
    struct termios found;

    void SetUp() override
    {
        struct winsize size = {25, 80, 0, 0};
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        ASSERT_EQ(tcgetattr(slave, &found), 0);
        setenv("TERM", "xterm", 1);
        unsetenv("WK_CONSOLE");
        owned_fd = -1;
        pf_grid_reset();
    }

    void TearDown() override
    {
        pf_term_seam(-1, -1, nullptr);
        owned_fd = -1;
        unsetenv("WK_CONSOLE");
        close(master);
        close(slave);
    }

    /* Everything written to the terminal so far. */
    std::string drain() { return pty_drain(master); }

    /* Type bytes at the terminal, as a person at its keyboard would. */
    void type(const std::string &bytes)
    {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), (ssize_t)bytes.size());
        struct pollfd p = {slave, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 1000), 1);
    }

    /* The terminal as a link that owns it would set it: no echo, bytes at once. */
    void make_raw()
    {
        struct termios raw = found;
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
    }

    int pending_on_slave()
    {
        int n = 0;
        ioctl(slave, FIONREAD, &n);
        return n;
    }

    std::vector<uint16_t> keys()
    {
        pf_term_on_ready(POLLIN);
        std::vector<uint16_t> out;
        while (pf_key_waiting())
            out.push_back(pf_key_read());
        return out;
    }
};

/* The caller's terminal is never the sysop's: whatever the setting, no key
   is taken from it, nothing is painted on it and its bytes stay for the link. */
TEST_F(TermView, TerminalOfTheLinkIsNeverTheConsole)
{
    make_raw();
    for (const char *setting : {(const char *)nullptr, "terminal", "auto"}) {
        if (setting)
            setenv("WK_CONSOLE", setting, 1);
        else
            unsetenv("WK_CONSOLE");
        owned_fd = slave;
        pf_term_seam(slave, slave, owns_it);
        type("abc\x1b[A\r");
        pf_term_present();
        pf_term_on_ready(POLLIN);
        EXPECT_EQ(pf_key_waiting(), 0) << (setting ? setting : "default");
        EXPECT_EQ(pf_key_read(), 0);
        EXPECT_EQ(pf_term_poll_fd(), -1);
        EXPECT_EQ(pf_spawn("/bin/true"), 0);
        EXPECT_EQ(pending_on_slave(), 7);
        EXPECT_EQ(drain(), "");
        tcflush(slave, TCIFLUSH);
    }
}

/* When the link takes the terminal after the view chose it, the view lets
   go at once and reads none of the caller's bytes. */
TEST_F(TermView, LinkTakingTheTerminalLaterSilencesTheView)
{
    pf_term_seam(slave, slave, owns_it);
    pf_term_present();
    ASSERT_EQ(pf_term_poll_fd(), slave);
    EXPECT_EQ(pf_con_visible(), 1);
    drain();
    owned_fd = slave;
    type("x\x1b"
         "c");
    pf_term_on_ready(POLLIN);
    EXPECT_EQ(pf_key_waiting(), 0);
    EXPECT_EQ(pf_con_visible(), 0) << "nobody sees the console now";
    EXPECT_EQ(pending_on_slave(), 3);
    EXPECT_EQ(pf_term_poll_fd(), -1);
    pf_con_puts("more");
    pf_term_present();
    EXPECT_EQ(drain(), "");
}

/* The key questions answer from what the loop has read and make no system
   call: a key typed is there once a pass has looked, not before. */
TEST_F(TermView, KeyQuestionsAnswerFromWhatTheLoopRead)
{
    pf_term_seam(slave, slave, owns_it);
    pf_term_present();
    ASSERT_EQ(pf_term_poll_fd(), slave);
    pf_serve_while_busy(pf_ticks());
    type("q");
    pf_poll_stale();  // even a loop that knows nothing fresh is not run by a question
    unsigned long calls = pf_sys_calls;
    EXPECT_EQ(pf_key_waiting(), 0) << "the question read the terminal";
    EXPECT_EQ(pf_key_read(), 0);
    EXPECT_EQ(pf_sys_calls, calls);
    EXPECT_EQ(pending_on_slave(), 1);
    pf_serve_while_busy(pf_ticks());
    EXPECT_EQ(pf_key_waiting(), 1);
    EXPECT_EQ(pf_key_read(), 0x1071);
}

/* The sysop's keys arrive as PC key codes; a lone ESC after the timeout. */
TEST_F(TermView, SysopKeysDecode)
{
    pf_term_seam(slave, slave, owns_it);
    pf_term_present();
    ASSERT_EQ(pf_term_poll_fd(), slave);
    type("\x1bOP\x1b[Aq\x1bh\r");
    EXPECT_EQ(keys(), (std::vector<uint16_t>{0x3B00, 0x4800, 0x1071, 0x2300, 0x1C0D}));
    type("\x1b");
    EXPECT_EQ(keys(), std::vector<uint16_t>{});
    usleep((PF_KEYS_ESC_MS + 30) * 1000);
    EXPECT_EQ(keys(), std::vector<uint16_t>{0x011B});
}

/* A long idle wait ends when the key decoder has a key to give: at once
   for a decoded key still waiting, and for a lone ESC when it settles. */
TEST_F(TermView, KeyDecoderEndsALongIdleWait)
{
    pf_term_seam(slave, slave, owns_it);
    pf_term_present();
    ASSERT_EQ(pf_term_poll_fd(), slave);
    const uint32_t minute = 18 * 60;
    type("ab");
    pf_term_on_ready(POLLIN);
    ASSERT_EQ(pf_key_read(), 0x1E61);
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pf_idle_wait_until(pf_ticks() + minute);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    EXPECT_LT(t1.tv_sec - t0.tv_sec, 2) << "a key waits: no sleep";
    EXPECT_EQ(pf_key_read(), 0x3062);

    type("\x1b");
    pf_term_on_ready(POLLIN);
    EXPECT_EQ(pf_key_waiting(), 0);
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pf_idle_wait_until(pf_ticks() + minute);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    long long ms = (t1.tv_sec - t0.tv_sec) * 1000LL + (t1.tv_nsec - t0.tv_nsec) / 1000000;
    EXPECT_GE(ms, PF_KEYS_ESC_MS - 10);
    EXPECT_LT(ms, 5000);
    EXPECT_EQ(pf_key_read(), 0x011B);
}

/* WK_CONSOLE=none keeps a free terminal untouched. */
TEST_F(TermView, NoneIsHeadless)
{
    make_raw();
    setenv("WK_CONSOLE", "none", 1);
    pf_term_seam(slave, slave, owns_it);
    type("q");
    pf_term_present();
    EXPECT_EQ(pf_key_waiting(), 0);
    EXPECT_EQ(pf_con_visible(), 0);
    EXPECT_EQ(pf_term_poll_fd(), -1);
    EXPECT_EQ(drain(), "");
    EXPECT_EQ(pending_on_slave(), 1);
}

/* CP437 shows as Unicode glyphs in the attribute's colours; only changed
   rows are painted again; the bell rings. */
TEST_F(TermView, PaintsGlyphsColoursAndOnlyChanges)
{
    pf_term_seam(slave, slave, owns_it);
    pf_con_set_attr(0x1E);
    pf_con_puts("\xC9\xCD\xBB Hi \x01\xDB\xB1");
    pf_term_present();
    std::string first = drain();
    EXPECT_NE(first.find("\u2554\u2550\u2557 Hi \u263A\u2588\u2592"), std::string::npos) << first;
    EXPECT_NE(first.find("\x1b[33m"), std::string::npos);
    EXPECT_NE(first.find("\x1b[44m"), std::string::npos);

    pf_con_goto(1, 5);
    pf_con_set_attr(0x07);
    pf_con_puts("row five");
    pf_con_putc(0x07);
    pf_term_present();
    std::string second = drain();
    EXPECT_NE(second.find("row five"), std::string::npos);
    EXPECT_EQ(second.find("Hi"), std::string::npos);
    EXPECT_NE(second.find('\a'), std::string::npos);

    pf_term_present();
    EXPECT_EQ(drain(), "");
}

/* Restoring gives the terminal back its modes and main screen. */
TEST_F(TermView, RestorePutsModesBack)
{
    pf_term_seam(slave, slave, owns_it);
    pf_term_present();
    struct termios during;
    tcgetattr(slave, &during);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    drain();
    pf_term_restore();
    struct termios after;
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    EXPECT_EQ(after.c_iflag, found.c_iflag);
    EXPECT_NE(drain().find("\x1b[?1049l"), std::string::npos);
    EXPECT_EQ(pf_term_poll_fd(), -1);
}

/* A fatal signal restores the terminal before the process dies of it. */
TEST_F(TermView, FatalSignalRestoresTerminal)
{
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        pf_term_seam(slave, slave, owns_it);
        pf_term_present();
        raise(SIGABRT);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    struct termios after;
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    EXPECT_NE(drain().find("\x1b[?1049l"), std::string::npos);
}

}  // namespace
