// The caller's descriptor a drop file names (DOOR32.SYS line 2): which
// handles stand in for an unset WK_LINK, why the others are passed over,
// and the terminal made for the call, on real descriptors and sessions.
#include "pf_link.h"
#include "wk_platform.h"
#include "wk_testing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Verdict {
    bool taken;
    std::string why;      // why it was passed over, empty when taken or none
    std::string setting;  // what the link would open with WK_LINK as given
};

// What the platform makes of handle, with WK_LINK as given (0: unset).
Verdict judge(int handle, const char *wk_link = nullptr)
{
    char why[200] = "untouched";
    Verdict v;
    v.taken = pf_link_default_fd(handle, "DOOR32.SYS line 2", why, sizeof why);
    v.why = why;
    const char *s = lk_link_setting(wk_link);
    v.setting = s ? s : "(unset)";
    pf_link_default_fd(-1, nullptr, nullptr, 0);
    return v;
}

// A loopback TCP listener, and a connection to it: (listener, client).
void tcp(int *listener, int *client)
{
    *listener = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(*listener, (struct sockaddr *)&a, sizeof a);
    listen(*listener, 1);
    socklen_t len = sizeof a;
    getsockname(*listener, (struct sockaddr *)&a, &len);
    *client = socket(AF_INET, SOCK_STREAM, 0);
    connect(*client, (struct sockaddr *)&a, sizeof a);
}

TEST(LinkDefault, OnlyAConnectedSocketOrATerminalThatIsNoPtyMasterIsTaken)
{
    int sv[2], master, slave, listener, client, pipefd[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    tcp(&listener, &client);
    int lone = socket(AF_INET, SOCK_STREAM, 0);
    int datagram = socket(AF_INET, SOCK_DGRAM, 0);
    int file = open("/proc/self/exe", O_RDONLY);
    ASSERT_EQ(pipe(pipefd), 0);
    int closed = dup(sv[0]);
    close(closed);

    struct Case {
        const char *what;
        int fd;
        const char *why;  // 0: taken
    } cases[] = {
        {"a socket pair's end", sv[1], nullptr},
        {"a connected TCP socket", client, nullptr},
        {"a pty's terminal side", slave, nullptr},
        {"a listening socket", listener, "is a listening socket"},
        {"a TCP socket never connected", lone, "is a socket with no peer"},
        {"a datagram socket", datagram, "is not a stream socket"},
        {"a pty master", master, "is the master side of a pseudo-terminal"},
        {"a plain file", file, "is neither a socket nor a terminal"},
        {"a pipe", pipefd[0], "is neither a socket nor a terminal"},
        {"a closed descriptor", closed, "is not open"},
    };
    for (const Case &c : cases) {
        Verdict v = judge(c.fd);
        std::string fd = std::to_string(c.fd);
        if (!c.why) {
            EXPECT_TRUE(v.taken) << c.what << ": " << v.why;
            EXPECT_EQ(v.why, "") << c.what;
            EXPECT_EQ(v.setting, "fd:" + fd) << c.what;
        } else {
            EXPECT_FALSE(v.taken) << c.what;
            EXPECT_EQ(v.why, "descriptor " + fd + " " + c.why) << c.what;
            EXPECT_EQ(v.setting, "(unset)") << c.what;
        }
    }
    Verdict none = judge(-1);
    EXPECT_FALSE(none.taken);
    EXPECT_EQ(none.why, "") << "no descriptor named: nothing to tell";

    const std::string sock = "fd:" + std::to_string(sv[1]);
    EXPECT_EQ(judge(sv[1], "").setting, sock) << "an empty WK_LINK is unset";
    EXPECT_EQ(judge(sv[1], "stdio").setting, "stdio") << "WK_LINK wins";
    EXPECT_EQ(judge(sv[1], "fd:9").setting, "fd:9");

    // The caller on standard input: handle 0, or another number for the
    // same socket, is the stdio link, and nothing to tell.
    int saved = dup(0);
    ASSERT_EQ(dup2(sv[1], 0), 0);
    for (int fd : {0, sv[1]}) {
        Verdict v = judge(fd);
        EXPECT_FALSE(v.taken) << fd;
        EXPECT_EQ(v.why, "") << fd;
    }
    EXPECT_TRUE(judge(sv[0]).taken) << "the other end is another socket";
    dup2(saved, 0);
    close(saved);

    for (int fd : {sv[0], sv[1], master, slave, listener, client, lone, datagram, file, pipefd[0],
                   pipefd[1]})
        close(fd);
}

TEST(LinkDefault, APassedOverDescriptorIsToldOnceWhenTheLinkOpens)
{
    int listener, client, sv[2], err[2];
    tcp(&listener, &client);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(pipe(err), 0);
    pf_link_reset_for_test();
    unsetenv("WK_LINK");
    int saved_in = dup(0), saved_out = dup(1), saved_err = dup(2);
    dup2(sv[1], 0);
    dup2(sv[1], 1);
    dup2(err[1], 2);
    EXPECT_FALSE(pf_link_default_fd(listener, "DOOR32.SYS line 2", nullptr, 0));
    uint16_t opened = pf_link_init(0);
    pf_link_release(0);
    // With WK_LINK set the sysop chose: nothing to tell.
    pf_link_default_fd(listener, "DOOR32.SYS line 2", nullptr, 0);
    setenv("WK_LINK", "stdio", 1);
    pf_link_init(0);
    pf_link_release(0);
    unsetenv("WK_LINK");
    pf_link_default_fd(-1, nullptr, nullptr, 0);
    fflush(stderr);
    dup2(saved_in, 0);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    for (int fd : {saved_in, saved_out, saved_err, err[1]})
        close(fd);
    char said[400] = {};
    ssize_t n = read(err[0], said, sizeof said - 1);
    EXPECT_EQ(opened, PF_LINK_PRESENT);
    EXPECT_EQ(std::string(said, n > 0 ? (size_t)n : 0),
              "Caller's link: standard input, not descriptor " + std::to_string(listener) +
                  " (DOOR32.SYS line 2): descriptor " + std::to_string(listener) +
                  " is a listening socket\n");
    for (int fd : {listener, client, sv[0], sv[1], err[0]})
        close(fd);
    pf_link_reset_for_test();
}

// In a child that leads a new session on a pty's terminal side, as a
// forkpty host starts a door (or, with as_job, in a process group of its
// own in that session, as a shell starts a job): the letters report
// checks, 'y' or 'n' each, read back here.
std::string in_session(bool as_job, int sock, int other_tty)
{
    int master, slave, report[2];
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || pipe(report) != 0)
        return "setup failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        if (as_job) {
            pid_t job = fork();
            if (job != 0) {
                int status;
                waitpid(job, &status, 0);
                _exit(0);
            }
            setpgid(0, 0);
        }
        char out[8];
        int n = 0;
        char why[200];
        int taken = pf_link_default_fd(sock, "DOOR32.SYS line 2", why, sizeof why);
        out[n++] = taken ? 'y' : 'n';
        out[n++] =
            strcmp(why, "standard input is the terminal made for this call") == 0 ? 'y' : 'n';
        pf_link_default_fd(-1, nullptr, nullptr, 0);
        // The link on the socket: is the session's terminal the caller's?
        setenv("WK_LINK", ("fd:" + std::to_string(sock)).c_str(), 1);
        out[n++] = pf_link_init(0) == PF_LINK_PRESENT ? 'y' : 'n';
        out[n++] = pf_link_owns_terminal(0) ? 'y' : 'n';
        int tty = open("/dev/tty", O_RDWR);
        out[n++] = tty >= 0 && pf_link_owns_terminal(tty) ? 'y' : 'n';
        out[n++] = pf_link_owns_terminal(other_tty) ? 'y' : 'n';
        ssize_t ignored = write(report[1], out, (size_t)n);
        (void)ignored;
        _exit(0);
    }
    close(report[1]);
    close(slave);
    char got[16] = {};
    ssize_t total = 0, n;
    while ((n = read(report[0], got + total, sizeof got - 1 - (size_t)total)) > 0)
        total += n;
    int status;
    waitpid(pid, &status, 0);
    close(report[0]);
    close(master);
    return std::string(got, (size_t)total);
}

TEST(LinkDefault, TheTerminalMadeForTheCallIsTheCallers)
{
    int sv[2], other_master, other_slave;
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(openpty(&other_master, &other_slave, nullptr, nullptr, nullptr), 0);
    pf_link_reset_for_test();
    // Leading the session on the pty: the drop file's socket is passed
    // over for standard input, and with the link on the socket the pty,
    // as standard input or as /dev/tty, is still the caller's; another
    // terminal is not.
    EXPECT_EQ(in_session(false, sv[1], other_slave), "nyyyyn");
    // A job of a shell on that terminal: the sysop's own, as before.
    EXPECT_EQ(in_session(true, sv[1], other_slave), "ynynnn");
    for (int fd : {sv[0], sv[1], other_master, other_slave})
        close(fd);
}

}  // namespace
