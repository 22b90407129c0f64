/*
 * test_serve.cpp - serving while the door computes: a kernel pass turns
 * the loop once a tick and otherwise makes no system call, except that a
 * sysop's socket that has become ready is served at the next pass, so a
 * door busy sending answers an attach at once instead of at the next tick.
 * The tick is given to the serving call by hand, so that nothing here
 * depends on how fast the machine is.
 */
#include "pf_os.h"
#include "pf_sysop.h"
#include "wk_platform.h"
#include "wk_testing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

// A headless door with its node socket made, in a runtime folder of the
// test's own.
struct ServeTest : ::testing::Test {
    std::string runtime, sock;
    void SetUp() override
    {
        char tmpl[] = "/tmp/wk-serve-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        runtime = tmpl;
        ASSERT_EQ(mkdir((runtime + "/wk").c_str(), 0700), 0);
        sock = runtime + "/wk/node7.sock";
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("WK_CONSOLE", "none", 1);
        unsetenv("WK_SYSOP");
        pf_term_seam(-1, -1, nullptr);
        pf_sysop_open(7);
        pf_sysop_facts("Ann Caller", "ann", 30, 0, 0);
        pf_sysop_listen_due();
        struct stat st;
        ASSERT_EQ(stat(sock.c_str(), &st), 0) << "no node socket";
    }
    void TearDown() override
    {
        pf_sysop_close();
        pf_term_seam(-1, -1, nullptr);
        unsetenv("WK_CONSOLE");
        unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(runtime);
    }
    int connect_sysop()
    {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
        EXPECT_EQ(connect(fd, (struct sockaddr *)&addr, sizeof addr), 0);
        return fd;
    }
};

// Until the armed descriptor's SIGIO has come (2 s at most); the sleep is
// where the kernel hands the signal to this thread.
bool signalled()
{
    for (int i = 0; i < 200 && !pf_io_signal; i++)
        usleep(10000);
    return pf_io_signal != 0;
}

// What the client holds now, without waiting.
std::string client_has(int fd)
{
    std::string got;
    char buf[8192];
    struct pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0)
            break;
        got.append(buf, (size_t)n);
    }
    return got;
}

// An attach to a door whose loop is fresh for this tick is answered, with
// the first screen, by the next passes of the same tick; between them, a
// pass with nothing signalled makes no system call.
TEST_F(ServeTest, AttachIsServedWithinTheTickItCameIn)
{
    uint32_t now = pf_ticks();
    pf_serve_while_busy(now);
    pf_io_signal = 0;
    unsigned long calls = pf_sys_calls;
    for (int i = 0; i < 1000; i++)
        pf_serve_while_busy(now);
    EXPECT_EQ(pf_sys_calls, calls) << "a fresh pass with nothing ready looked";

    int client = connect_sysop();
    ASSERT_TRUE(signalled()) << "the listener did not signal the connection";
    pf_serve_while_busy(now);  // accepted: nothing said yet
    EXPECT_EQ(client_has(client), "");

    const char ask[] = "ATTACH 25 80 0 ansi\n";
    ASSERT_EQ(send(client, ask, sizeof ask - 1, 0), (ssize_t)sizeof ask - 1);
    ASSERT_TRUE(signalled()) << "the connection did not signal its request";
    pf_serve_while_busy(now);
    std::string got = client_has(client);
    ASSERT_EQ(got.compare(0, 11, "ATTACHED 7\n"), 0) << got.substr(0, 40);
    // After the answer: the restore frame, then the first screen's output.
    size_t at = 11;
    bool screen = false;
    while (!screen && at + 3 <= got.size()) {
        screen = got[at] == SYSOP_OUT;
        at += 3 + ((uint8_t)got[at + 1] << 8 | (uint8_t)got[at + 2]);
    }
    EXPECT_TRUE(screen) << "no first screen in " << got.size() << " bytes";
    close(client);
}

// A place freed in the same turn as a newcomer asks for it: the hang-ups
// of both screen watchers wait beside a third's request (the loop serves
// the listener first), and the third is let in, not told the place is held.
TEST_F(ServeTest, WatchersGoneInTheSameTurnFreeTheirPlaces)
{
    int first = connect_sysop(), second = connect_sysop();
    for (int fd : {first, second})
        ASSERT_EQ(send(fd, "WATCH\n", 6, 0), 6);
    std::string a, b;
    for (int i = 0; i < 100 && (a.empty() || b.empty()); i++) {
        pf_loop_turn(10, nullptr);
        a += client_has(first);
        b += client_has(second);
    }
    ASSERT_EQ(a.compare(0, 11, "WATCHING 7\n"), 0) << a.substr(0, 40);
    ASSERT_EQ(b.compare(0, 11, "WATCHING 7\n"), 0) << b.substr(0, 40);
    close(first);
    close(second);
    int third = connect_sysop();
    ASSERT_EQ(send(third, "WATCH\n", 6, 0), 6);
    usleep(20000);
    pf_loop_turn(0, nullptr);  // one turn sees the two hang-ups and the newcomer
    std::string got = client_has(third);
    EXPECT_EQ(got.compare(0, 11, "WATCHING 7\n"), 0) << got.substr(0, 60);
    close(third);
}

// A SIGIO sent to the door by anyone (not a descriptor's news) still ends
// it as that signal does; a handler the door set before the kit's hears a
// descriptor's news as well.
volatile sig_atomic_t door_heard;
void door_handler(int)
{
    door_heard = door_heard + 1;
}

// In a child: arm a socket, make it ready, wait for the news; then the
// exit code says what was seen (0: news, and the door's handler heard it
// when it had one), or the sent SIGIO ends the child.
int arm_and_signal(bool door_has_handler, bool send_sigio)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (door_has_handler)
            signal(SIGIO, door_handler);
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0 || !pf_loop_wake_on(fds[0]))
            _exit(2);
        if (write(fds[1], "x", 1) != 1)
            _exit(2);
        for (int i = 0; i < 200 && !pf_io_signal; i++)
            usleep(10000);
        if (!pf_io_signal)
            _exit(3);
        if (door_has_handler && !door_heard)
            _exit(4);
        if (send_sigio)
            kill(getpid(), SIGIO);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(ServeSignal, DescriptorNewsIsTheLoopsAndASentSigioStillEndsTheDoor)
{
    int status = arm_and_signal(false, false);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    status = arm_and_signal(true, false);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    status = arm_and_signal(false, true);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), SIGIO);
}

}  // namespace
