/*
 * test_screen_size.cpp - the caller's screen size from a telnet client's
 * NAWS and from a pseudo-terminal's window, through the real link: the
 * listener's wait for a first size, the count of size news, SIGWINCH of
 * the door's controlling terminal waking an idle wait; and the record
 * files' seek that the file sender reads a SAUCE record with.
 */
#include "pf_os.h"
#include "link_fixture.h"
#include "pf_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <thread>

using namespace link_test;

namespace {

struct SizeTest : LinkTest {
    void SetUp() override
    {
        LinkTest::SetUp();
        tn_naws_forget();
    }
    void TearDown() override
    {
        LinkTest::TearDown();
        tn_naws_forget();
    }
};

std::string size_of_link()
{
    int cols = 0, rows = 0;
    if (!pf_link_screen_size(0, &cols, &rows))
        return "unknown";
    return std::to_string(cols) + "x" + std::to_string(rows);
}

// A string literal's bytes, NULs included.
template <size_t N> std::string bytes(const char (&text)[N])
{
    return std::string(text, N - 1);
}

// Open WK_LINK=listen on a free port with a client that connects to it;
// the client's socket (-1 when it did not connect).
int listener_with_client(SizeTest &t)
{
    int port = free_port(), client = socket(AF_INET, SOCK_STREAM, 0);
    std::thread caller([&] {
        struct sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < 300; i++) {
            if (connect(client, (struct sockaddr *)&a, sizeof a) == 0)
                return;
            usleep(10000);
        }
    });
    bool opened = t.open_link("listen:" + std::to_string(port));
    caller.join();
    if (!opened) {
        close(client);
        return -1;
    }
    return client;
}

// Wait in the link as the kit does, until input comes or ticks pass.
void idle_ticks(uint32_t ticks)
{
    pf_idle_wait_until(pf_ticks() + ticks);
}

}  // namespace

// The listener asks for the window size: the first answer may wait up to
// half a second for it, and no longer once the client has told it.
TEST_F(SizeTest, ListenerAwaitsTheClientsFirstWindowSize)
{
    int client = listener_with_client(*this);
    ASSERT_GE(client, 0);
    int left = pf_link_size_wait(0);
    EXPECT_GT(left, 0);
    EXPECT_LE(left, 500);
    pf_link_flush();
    EXPECT_NE(peer_read(client, 18).find("\xff\xfd\x1f"), std::string::npos) << "DO NAWS";
    uint32_t news = pf_link_size_changes(0);
    peer_write(client, bytes("\xff\xfb\x1f\xff\xfa\x1f\x00\x64\x00\x1e\xff\xf0"));
    for (int i = 0; i < 20 && pf_link_size_wait(0) > 0; i++)
        idle_ticks(20);  // woken by the answer
    EXPECT_EQ(pf_link_size_wait(0), 0);
    EXPECT_EQ(size_of_link(), "100x30");
    EXPECT_EQ(pf_link_size_changes(0), news + 1);

    // The same size again is no news; a new one is.
    peer_write(client, bytes("\xff\xfa\x1f\x00\x64\x00\x1e\xff\xf0x"));
    EXPECT_EQ(link_read(1), "x");
    EXPECT_EQ(pf_link_size_changes(0), news + 1);
    peer_write(client, bytes("\xff\xfa\x1f\x00\x78\x00\x28\xff\xf0y"));
    EXPECT_EQ(link_read(1), "y");
    EXPECT_EQ(pf_link_size_changes(0), news + 2);
    EXPECT_EQ(size_of_link(), "120x40");
    close(client);
}

TEST_F(SizeTest, ClientThatRefusesOrSaysNothingIsNotAwaited)
{
    int client = listener_with_client(*this);
    ASSERT_GE(client, 0);
    EXPECT_GT(pf_link_size_wait(0), 0);
    peer_write(client, bytes("\xff\xfc\x1fz"));  // WONT NAWS
    EXPECT_EQ(link_read(1), "z");
    EXPECT_EQ(pf_link_size_wait(0), 0);
    EXPECT_EQ(size_of_link(), "unknown");
    close(client);
    pf_link_reset_for_test();
    tn_naws_forget();

    client = listener_with_client(*this);
    ASSERT_GE(client, 0);
    EXPECT_GT(pf_link_size_wait(0), 0);
    usleep(600 * 1000);  // past the half second
    EXPECT_EQ(pf_link_size_wait(0), 0) << "a client that says nothing is waited for no longer";
    close(client);
}

// On the door's controlling terminal (a forkpty host) a window change is
// news at once: it moves the count and ends an idle wait.
TEST_F(SizeTest, WindowChangeOfTheControllingTerminalWakesTheDoor)
{
    int master = -1, slave = -1;
    struct winsize ws = {};
    ws.ws_col = 80;
    ws.ws_row = 24;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    pid_t door = fork();
    ASSERT_GE(door, 0);
    if (door == 0) {
        // The door: a session of its own whose controlling terminal is the pty.
        setsid();
        if (ioctl(slave, TIOCSCTTY, 0) != 0)
            _exit(10);
        if (!open_link("fd:" + std::to_string(slave)))
            _exit(11);
        uint32_t news = pf_link_size_changes(0);
        pid_t resizer = fork();
        if (resizer == 0) {
            usleep(200 * 1000);
            struct winsize big = {};
            big.ws_col = 132;
            big.ws_row = 43;
            ioctl(master, TIOCSWINSZ, &big);
            _exit(0);
        }
        int64_t start = pf_now_ms();
        idle_ticks(200);  // 11 seconds unless woken
        int64_t slept = pf_now_ms() - start;
        waitpid(resizer, nullptr, 0);
        int cols = 0, rows = 0;
        pf_link_screen_size(0, &cols, &rows);
        if (pf_link_size_changes(0) == news)
            _exit(12);
        if (slept > 5000)
            _exit(13);
        _exit(cols == 132 && rows == 43 ? 0 : 14);
    }
    int status = 0;
    ASSERT_EQ(waitpid(door, &status, 0), door);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "10 no controlling terminal, 11 no link, 12 no news, 13 slept on, 14 wrong size";
    close(master);
    close(slave);
}

TEST_F(SizeTest, TelnetClientTellsItsWindowAndEachChange)
{
    SocketPair s;
    ASSERT_TRUE(open_link("fd:" + std::to_string(s.door), "on"));
    pf_link_flush();
    EXPECT_EQ(peer_read(s.host, 1, 200), "") << "a handed-over session: nothing offered";
    EXPECT_EQ(size_of_link(), "unknown");
    EXPECT_EQ(pf_link_size_wait(0), 0) << "nor awaited";

    // WILL NAWS, then the size amid the caller's typing.
    peer_write(s.host, std::string("a\xff\xfb\x1f\xff\xfa\x1f\x00\x84\x00\x32\xff\xf0"
                                   "b",
                                   14));
    EXPECT_EQ(link_read(2), "ab") << "none of the subnegotiation is typing";
    EXPECT_EQ(size_of_link(), "132x50");

    // A width of 255 comes with its FFh doubled.
    peer_write(s.host, std::string("\xff\xfa\x1f\x00\xff\xff\x00\x28\xff\xf0"
                                   "c",
                                   11));
    EXPECT_EQ(link_read(1), "c");
    EXPECT_EQ(size_of_link(), "255x40");

    // A short or long subnegotiation is not a size.
    peer_write(s.host, std::string("\xff\xfa\x1f\x00\x50\xff\xf0"
                                   "d",
                                   8));
    EXPECT_EQ(link_read(1), "d");
    EXPECT_EQ(size_of_link(), "255x40");
}

TEST_F(SizeTest, PlainSocketKnowsNothing)
{
    SocketPair s;
    ASSERT_TRUE(open_link("fd:" + std::to_string(s.door)));
    EXPECT_EQ(size_of_link(), "unknown");
    pf_link_release(0);
    EXPECT_EQ(size_of_link(), "unknown") << "no link, no size";
}

TEST_F(SizeTest, PseudoTerminalLinkHasItsWindowSize)
{
    int master = -1, slave = -1;
    struct winsize ws = {};
    ws.ws_col = 100;
    ws.ws_row = 30;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    ASSERT_TRUE(open_link("fd:" + std::to_string(slave)));
    EXPECT_EQ(size_of_link(), "100x30");
    ws.ws_col = 132;
    ws.ws_row = 43;
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &ws), 0);  // the caller's window grows
    EXPECT_EQ(size_of_link(), "132x43");
    pf_link_release(0);
    close(master);
    close(slave);
}

TEST(RecordFile, SeekMovesTheReadPosition)
{
    char path[] = "/tmp/wkseek-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "0123456789", 10), 10);
    close(fd);
    int h = pf_rec_open(path, 0);
    ASSERT_GE(h, 0);
    char buf[4] = {0};
    EXPECT_EQ(pf_rec_seek(h, 6), 1);
    EXPECT_EQ(pf_rec_read(h, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "678");
    EXPECT_EQ(pf_rec_seek(h, 0), 1);
    EXPECT_EQ(pf_rec_read(h, buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "01");
    EXPECT_EQ(pf_rec_seek(h, -1), 0);
    pf_rec_close(h);
    EXPECT_EQ(pf_rec_seek(h, 0), 0) << "a closed handle";
    unlink(path);
}
