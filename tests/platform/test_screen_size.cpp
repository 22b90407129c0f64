/*
 * test_screen_size.cpp - the caller's screen size from a telnet client's
 * NAWS and from a pseudo-terminal's window, through the real link; and the
 * record files' seek that the file sender reads a SAUCE record with.
 */
#include "link_fixture.h"
#include "telnet.h"

#include <pty.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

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

}  // namespace

TEST_F(SizeTest, TelnetClientTellsItsWindowAndEachChange)
{
    SocketPair s;
    ASSERT_TRUE(open_link("fd:" + std::to_string(s.door), "on"));
    pf_link_flush();
    EXPECT_EQ(peer_read(s.host, 1, 200), "") << "a handed-over session: nothing offered";
    EXPECT_EQ(size_of_link(), "unknown");

    // WILL NAWS, then the size amid the caller's typing.
    peer_write(s.host, std::string("a\xff\xfb\x1f\xff\xfa\x1f\x00\x84\x00\x32\xff\xf0" "b", 14));
    EXPECT_EQ(link_read(2), "ab") << "none of the subnegotiation is typing";
    EXPECT_EQ(size_of_link(), "132x50");

    // A width of 255 comes with its FFh doubled.
    peer_write(s.host, std::string("\xff\xfa\x1f\x00\xff\xff\x00\x28\xff\xf0" "c", 11));
    EXPECT_EQ(link_read(1), "c");
    EXPECT_EQ(size_of_link(), "255x40");

    // A short or long subnegotiation is not a size.
    peer_write(s.host, std::string("\xff\xfa\x1f\x00\x50\xff\xf0" "d", 8));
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
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &ws), 0);   // the caller's window grows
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
