/*
 * test_link.cpp - the caller's link on real descriptors: socket pairs, TCP
 * on loopback, a Unix socket, pseudo-terminals, pipes on standard input and
 * output, and the loopback listener.  Bytes go through unchanged (telnet
 * aside), carrier follows the peer, and the host's descriptors are handed
 * back as they were found.
 */
#include "link_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>

#include <atomic>
#include <fstream>
#include <thread>

using namespace link_test;

namespace {

// A byte string literal whole, NULs and all.
template <size_t N> std::string bytes(const char (&lit)[N])
{
    // N counts the NUL that ends the literal, so N - 1 is the length as written. Built from a bare
    // pointer, a string would stop at the first NUL: bytes("\xff\xfb\x00") would come out two
    // bytes long instead of three.
    return std::string(lit, N - 1);
}

// A pseudo-terminal pair, closed when the test ends. The tests use master as the host's side and
// give slave, or its path in name, to the link. A test that closes an end itself must set it to
// -1, or the destructor closes that number a second time, by when it may belong to something else.
struct Pty {
    int master = -1, slave = -1;
    char name[64] = {0};
    Pty() { openpty(&master, &slave, name, nullptr, nullptr); }
    ~Pty()
    {
        if (master >= 0)
            close(master);
        if (slave >= 0)
            close(slave);
    }
};

// A listening TCP socket on loopback, and its port.
int tcp_listener(int *port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still zero, so the kernel picks a free port; getsockname below reads back which
    // one.
    bind(s, (struct sockaddr *)&a, sizeof a);
    // With a backlog the kernel completes a connection before accept is called. The tests rely on
    // this: they open the link and then accept, in one thread.
    listen(s, 1);
    socklen_t len = sizeof a;
    getsockname(s, (struct sockaddr *)&a, &len);
    *port = ntohs(a.sin_port);
    return s;
}

// The settings are only parsed here, nothing is opened. With the telnet setting unset it is off
// for every kind but listen, where it is on; "on" and "off" override that, and other values, the
// empty string included, fail the whole parse.
TEST(LinkParse, KindsAndMalformedSettings)
{
    struct Case {
        const char *link, *telnet;
        int ok, kind, tel;
    } cases[] = {
        {nullptr, nullptr, 1, LK_STDIO, 0},
        {"", nullptr, 1, LK_STDIO, 0},
        {"stdio", "on", 1, LK_STDIO, 1},
        {"fd:7", nullptr, 1, LK_FD, 0},
        {"connect:127.0.0.1:6001", nullptr, 1, LK_TCP, 0},
        {"connect:[::1]:23", nullptr, 1, LK_TCP, 0},
        {"connect:bbs.example:23", "on", 1, LK_TCP, 1},
        {"connect:/run/bbs/node1.sock", nullptr, 1, LK_UNIX, 0},
        {"device:/dev/ttyS0", nullptr, 1, LK_DEVICE, 0},
        {"listen:2323", nullptr, 1, LK_LISTEN, 1},
        {"listen:2323", "off", 1, LK_LISTEN, 0},
        {"stdio:", nullptr, 0, 0, 0},
        {"bogus", nullptr, 0, 0, 0},
        {"fd:", nullptr, 0, 0, 0},
        {"fd:x", nullptr, 0, 0, 0},
        {"fd:-1", nullptr, 0, 0, 0},
        {"fd:3x", nullptr, 0, 0, 0},
        {"connect:", nullptr, 0, 0, 0},
        {"connect:localhost", nullptr, 0, 0, 0},
        {"connect::23", nullptr, 0, 0, 0},
        {"connect:host:0", nullptr, 0, 0, 0},
        {"connect:host:65536", nullptr, 0, 0, 0},
        {"connect:host:telnet", nullptr, 0, 0, 0},
        {"device:", nullptr, 0, 0, 0},
        {"listen:", nullptr, 0, 0, 0},
        {"listen:0", nullptr, 0, 0, 0},
        {"listen:99999", nullptr, 0, 0, 0},
        {"LISTEN:23", nullptr, 0, 0, 0},
        {"stdio", "yes", 0, 0, 0},
        {"stdio", "", 0, 0, 0},
    };
    for (const Case &c : cases) {
        lk_spec spec;
        int ok = lk_parse(c.link, c.telnet, &spec);
        EXPECT_EQ(ok, c.ok) << (c.link ? c.link : "(unset)");
        // The kind and telnet columns of a malformed row are fillers; the result is compared only
        // where the parse succeeds and should.
        if (ok && c.ok) {
            EXPECT_EQ(spec.kind, c.kind) << c.link;
            EXPECT_EQ(spec.telnet, c.tel) << c.link;
        }
    }
    lk_spec spec;
    // The brackets keep the colons of an IPv6 address apart from the one before the port; the host
    // comes out without them.
    ASSERT_TRUE(lk_parse("connect:[::1]:23", nullptr, &spec));
    EXPECT_STREQ(spec.host, "::1");
    EXPECT_EQ(spec.port, 23);
    // The path is 201 characters with its slash, while sun_path in a Unix socket address holds 108
    // bytes on Linux. It has to be refused, not cut short.
    std::string long_path = "connect:/" + std::string(200, 'a');
    EXPECT_FALSE(lk_parse(long_path.c_str(), nullptr, &spec));
}

TEST_F(LinkTest, UnopenableOrMalformedLinkIsNoDriver)
{
    // Duplicating a descriptor and closing the copy yields a number that is valid in form but not
    // open.
    int closed_fd = dup(0);
    close(closed_fd);
    int refused_port = free_port();
    std::string links[] = {
        "bogus",
        "fd:" + std::to_string(closed_fd),
        "connect:127.0.0.1:" + std::to_string(refused_port),
        "connect:/nonexistent/door.sock",
        "device:/nonexistent/tty",
    };
    for (const std::string &l : links) {
        EXPECT_FALSE(open_link(l)) << l;
        // A link that failed to open reports no status bits at all, so carrier cannot be read from
        // it.
        EXPECT_EQ(pf_link_status(0), 0) << l;
        pf_link_reset_for_test();
    }
    EXPECT_FALSE(open_link("stdio", "maybe"));
}

TEST_F(LinkTest, SocketBytesThroughUnchangedBothWays)
{
    SocketPair sp;
    ASSERT_TRUE(open_link(sp.fd_link()));
    link_send(all_bytes());
    pf_link_flush();
    EXPECT_EQ(peer_read(sp.host, 256), all_bytes());
    // CR LF and CR NUL are the pairs a telnet link folds into a lone CR. Here telnet is off, so
    // all 256 + 2 + 2 = 260 bytes must arrive. The explicit length keeps the NUL in the string.
    peer_write(sp.host, all_bytes() + "\r\n" + std::string("\r\0", 2));
    EXPECT_EQ(link_read(260), all_bytes() + "\r\n" + std::string("\r\0", 2));
    EXPECT_NE(pf_link_status(0) & PF_STATUS_CARRIER, 0);
}

TEST_F(LinkTest, ReleaseLeavesTheHostsSocketAsFound)
{
    SocketPair sp;
    // O_NONBLOCK belongs to the open file description, which a host shares with the door it
    // starts. Left set, it would make the host's own reads and writes fail with EAGAIN later.
    int flags = fcntl(sp.door, F_GETFL);
    ASSERT_TRUE(open_link(sp.fd_link()));
    link_send("bye\n\r");
    // No flush comes before this, so release itself has to send what is still queued.
    pf_link_release(0);
    EXPECT_EQ(peer_read(sp.host, 5), "bye\n\r");
    EXPECT_EQ(fcntl(sp.door, F_GETFL), flags);  // blocking again, as the host left it
    // The host goes on using the connection after the door.
    peer_write(sp.door, "host again");
    EXPECT_EQ(peer_read(sp.host, 10), "host again");
    peer_write(sp.host, "caller");
    EXPECT_EQ(peer_read(sp.door, 6), "caller");
    EXPECT_EQ(pf_link_status(0), 0);
}

TEST_F(LinkTest, TelnetEscapesStripsAndFolds)
{
    SocketPair sp;
    ASSERT_TRUE(open_link(sp.fd_link(), "on"));
    pf_link_flush();
    // A session the host handed over is the host's: the door offers nothing.
    EXPECT_EQ(peer_read(sp.host, 1, 200), "");
    // The literal is split because a hex escape takes every hex digit that follows: "\xffb" would
    // be one oversized escape, not FFh and then b.
    link_send("a\xff"
              "b");
    pf_link_flush();
    EXPECT_EQ(peer_read(sp.host, 4), "a\xff\xff"
                                     "b");
    // Traced through: x; DO TTYPE, removed; y; FF FF, one FFh; CR LF, one CR; z; CR NUL, one CR;
    // FF F1 (NOP), removed; and the exclamation mark. Seven bytes of data are left.
    peer_write(sp.host, "x\xff\xfd\x18y\xff\xff\r\nz" + std::string("\r\0", 2) + "\xff\xf1!");
    EXPECT_EQ(link_read(7), "xy\xff\rz\r!");
    pf_link_flush();
    EXPECT_EQ(peer_read(sp.host, 3, 500), "\xff\xfc\x18");  // DO TTYPE refused
    // It answers what the client asks: echo and binary yes, linemode no.
    peer_write(sp.host, bytes("\xff\xfd\x01\xff\xfb\x00\xff\xfd\x22"));
    // Commands are not data, so the read comes back empty after its 300 ms, but it is the reading
    // that takes them in and queues the answers flushed next.
    EXPECT_EQ(link_read(1, 300), "");
    pf_link_flush();
    EXPECT_EQ(peer_read(sp.host, 9, 1000), bytes("\xff\xfb\x01\xff\xfd\x00\xff\xfc\x22"));
}

// A block goes out as its bytes one by one would: unchanged on a plain
// link, FFh doubled on telnet, and blocks longer than the transmit buffer
// wait for room as single bytes do.
TEST_F(LinkTest, BlockSendIsByteSendInALoop)
{
    // 200 times 256 is 51200 bytes with 200 FFh among them, so the telnet pass expects 51400.
    std::string block;
    for (int i = 0; i < 200; i++)
        block += all_bytes();
    for (const char *telnet : {"off", "on"}) {
        SCOPED_TRACE(telnet);
        // Both passes run in one test, so the link of the first has to be gone before the second
        // is opened.
        pf_link_reset_for_test();
        SocketPair sp;
        ASSERT_TRUE(open_link(sp.fd_link(), telnet));
        bool tn = strcmp(telnet, "on") == 0;
        std::string want;
        for (char ch : block) {
            want += ch;
            if (tn && ch == '\xff')
                want += ch;
        }
        // Two FFh bytes follow the big block, one sent as a block of length 1 and one by
        // link_send. Telnet doubles each, making four. The block of length 0 must add nothing,
        // whatever its pointer holds.
        std::string tail = tn ? "\xff\xff\xff\xff"
                                "end"
                              : "\xff\xff"
                                "end";
        std::string got;
        // The peer has to read while the block is being sent: with nobody reading, a sender that
        // waits for room could wait for good. The thread writes got, which is not touched here
        // until after the join.
        std::thread caller([&] { got = peer_read(sp.host, want.size() + tail.size()); });
        pf_link_tx_block(0, (const uint8_t *)block.data(), (int)block.size());
        pf_link_tx_block(0, (const uint8_t *)"\xff", 1);
        pf_link_tx_block(0, (const uint8_t *)"none", 0);
        link_send("\xff"
                  "end");
        pf_link_flush();
        caller.join();
        got += peer_read(sp.host, 1, 50);  // nothing more
        // Compared as a bool, so that a failure prints two sizes and not some 50 KB of binary.
        EXPECT_TRUE(got == want + tail)
            << got.size() << " bytes, " << want.size() + tail.size() << " wanted";
    }
}

TEST_F(LinkTest, PlainLinkHasNoTelnetByDefault)
{
    SocketPair sp;
    ASSERT_TRUE(open_link(sp.fd_link()));
    link_send("\xff");
    pf_link_flush();
    // Two bytes are asked for though one is expected: the read waits out its 300 ms, and a doubled
    // FFh would show.
    EXPECT_EQ(peer_read(sp.host, 2, 300), "\xff");
}

TEST_F(LinkTest, PeerClosingLosesCarrier)
{
    SocketPair sp;
    ASSERT_TRUE(open_link(sp.fd_link()));
    EXPECT_NE(pf_link_status(0) & PF_STATUS_CARRIER, 0);
    close(sp.host);
    sp.host = -1;
    EXPECT_TRUE(carrier_lost_within(1000));
    link_send("nobody there");  // no signal, no block
    pf_link_flush();
    // Output for a caller who is gone must be thrown away. If it stayed pending, code waiting for
    // the buffer to drain would never finish.
    EXPECT_FALSE(pf_link_tx_pending());
}

TEST_F(LinkTest, PeerThatStopsReadingThenClosesEndsInLostCarrier)
{
    SocketPair sp;
    ASSERT_TRUE(open_link(sp.fd_link()));
    std::atomic<long long> closed_at{0};
    std::thread peer([&] {
        usleep(300000);
        closed_at = now_ms();
        close(sp.host);
    });
    // Far more than the socket buffers hold: the door waits in poll.
    std::string block(4096, 'q');
    // Up to 2048 blocks of 4096 bytes, 8 MiB in all. The loop is meant to end early, when the
    // close turns a blocked send into lost carrier; the bound keeps a link that never reports it
    // from looping for good.
    for (int i = 0; i < 2048 && (pf_link_status(0) & PF_STATUS_CARRIER); i++)
        link_send(block);
    long long done = now_ms();
    peer.join();
    sp.host = -1;
    EXPECT_FALSE(pf_link_status(0) & PF_STATUS_CARRIER);
    ASSERT_GT(closed_at.load(), 0);
    EXPECT_LT(done - closed_at.load(), 1000);
}

TEST_F(LinkTest, LowerDtrShutsTheSocketDown)
{
    SocketPair sp;
    ASSERT_TRUE(open_link(sp.fd_link()));
    link_send("goodbye");
    // Again without a flush: the seven bytes must reach the peer ahead of the end of file.
    pf_link_lower_dtr(0);
    pf_link_release(0);
    EXPECT_EQ(peer_read(sp.host, 100, 1000), "goodbye");  // then end of file
    char c;
    // A shutdown reaches the peer even while other descriptors of the same socket are open, such
    // as a host's own copy. Closing just one of them would not.
    EXPECT_EQ(read(sp.host, &c, 1), 0);
}

TEST_F(LinkTest, EndSignalReadsAsLostCarrier)
{
    SocketPair sp;
    ASSERT_TRUE(open_link(sp.fd_link()));
    EXPECT_NE(pf_link_status(0) & PF_STATUS_CARRIER, 0);
    // The flag is set directly and the peer is still connected, so the signal alone has to account
    // for the lost carrier.
    pf_end_signal = SIGHUP;
    EXPECT_EQ(pf_link_status(0) & PF_STATUS_CARRIER, 0);
}

TEST_F(LinkTest, PurgeDropsWhatWasReceived)
{
    SocketPair sp;
    ASSERT_TRUE(open_link(sp.fd_link()));
    peer_write(sp.host, "abc");
    EXPECT_EQ(link_read(1), "a");
    peer_write(sp.host, "def");
    // Gives "def" time to arrive. By now "bc" may already be in the link's own buffer while "def"
    // waits in the socket, and the purge has to empty both; reading "g" next proves it.
    usleep(20000);
    pf_link_purge(0);
    EXPECT_FALSE(pf_link_status(0) & PF_STATUS_RXREADY);
    peer_write(sp.host, "g");
    EXPECT_EQ(link_read(1), "g");
}

TEST_F(LinkTest, InitTwiceKeepsTheLink)
{
    SocketPair sp;
    ASSERT_TRUE(open_link(sp.fd_link()));
    // A second init reports the driver as present and leaves the open link alone; the bytes sent
    // afterwards still reach the same peer.
    EXPECT_EQ(pf_link_init(0), PF_LINK_PRESENT);
    link_send("once");
    pf_link_flush();
    EXPECT_EQ(peer_read(sp.host, 4), "once");
}

TEST_F(LinkTest, TcpConnectBackCarriesBytesAndHangsUp)
{
    int port;
    int ls = tcp_listener(&port);
    ASSERT_TRUE(open_link("connect:127.0.0.1:" + std::to_string(port)));
    int host = accept(ls, nullptr, nullptr);
    ASSERT_GE(host, 0);
    link_send("hello\n\r");
    pf_link_flush();
    EXPECT_EQ(peer_read(host, 7), "hello\n\r");
    peer_write(host, "k");
    EXPECT_EQ(link_read(1), "k");
    pf_link_lower_dtr(0);
    pf_link_release(0);
    EXPECT_EQ(peer_read(host, 1, 1000), "");  // end of file
    close(host);
    close(ls);
}

// The host to connect back to is an address or localhost; a name is not
// looked up (the door may be linked statically, without a resolver).
TEST_F(LinkTest, TcpHostIsAnAddressOrLocalhost)
{
    int port;
    int ls = tcp_listener(&port);
    ASSERT_TRUE(open_link("connect:localhost:" + std::to_string(port)));
    int host = accept(ls, nullptr, nullptr);
    ASSERT_GE(host, 0);
    link_send("v4");
    pf_link_flush();
    EXPECT_EQ(peer_read(host, 2), "v4");
    close(host);
    close(ls);
    pf_link_reset_for_test();

    int ls6 = socket(AF_INET6, SOCK_STREAM, 0);
    struct sockaddr_in6 a = {};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    socklen_t len = sizeof a;
    // A machine without IPv6 fails one of these calls, and the part for ::1 is then passed over
    // without failing the test.
    if (ls6 >= 0 && bind(ls6, (struct sockaddr *)&a, sizeof a) == 0 && listen(ls6, 1) == 0 &&
        getsockname(ls6, (struct sockaddr *)&a, &len) == 0) {
        ASSERT_TRUE(open_link("connect:[::1]:" + std::to_string(ntohs(a.sin6_port))));
        host = accept(ls6, nullptr, nullptr);
        ASSERT_GE(host, 0);
        link_send("v6");
        pf_link_flush();
        EXPECT_EQ(peer_read(host, 2), "v6");
        close(host);
        pf_link_reset_for_test();
    }
    if (ls6 >= 0)
        close(ls6);

    // lk_parse accepts this setting, as the table in KindsAndMalformedSettings shows; it is
    // opening the link that refuses a name.
    EXPECT_FALSE(open_link("connect:bbs.example:23"));
    // Three parts are a shorthand inet_aton would take as an address. The link wants all four.
    EXPECT_FALSE(open_link("connect:127.0.0:23"));
}

TEST_F(LinkTest, UnixSocketConnectBack)
{
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
    // X's.
    char path[] = "/tmp/link-test-XXXXXX";
    ASSERT_NE(mkdtemp(path), nullptr);
    std::string sock = std::string(path) + "/node1.sock";
    int ls = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    // Fits with room to spare: the directory is 21 characters and the socket name with its slash
    // 11, against the 108 of sun_path.
    strcpy(a.sun_path, sock.c_str());
    ASSERT_EQ(bind(ls, (struct sockaddr *)&a, sizeof a), 0);
    listen(ls, 1);
    ASSERT_TRUE(open_link("connect:" + sock));
    int host = accept(ls, nullptr, nullptr);
    ASSERT_GE(host, 0);
    link_send(all_bytes());
    pf_link_flush();
    EXPECT_EQ(peer_read(host, 256), all_bytes());
    peer_write(host, "\x03");
    EXPECT_EQ(link_read(1), "\x03");
    close(host);
    EXPECT_TRUE(carrier_lost_within(1000));
    close(ls);
    unlink(sock.c_str());
    rmdir(path);
}

// Is a TCP socket listening on port, and on which address (from /proc)?
std::string listening_address(int port)
{
    std::ifstream f("/proc/net/tcp");
    std::string line;
    char want[8];
    // The kernel prints the port as four upper-case hex digits: 2323 is looked for as ":0913".
    snprintf(want, sizeof want, ":%04X", port);
    while (std::getline(f, line)) {
        char local[64] = {0}, remote[64] = {0};
        unsigned state = 0;
        // The table's heading line does not start with a number, so the scan fails on it and it is
        // skipped.
        if (sscanf(line.c_str(), "%*d: %63s %63s %x", local, remote, &state) != 3)
            continue;
        std::string l = local;
        // State 0A is LISTEN; connections on the same port have other states and do not count.
        // Cutting off the five characters of ":0913" leaves the address in hex.
        if (state == 0x0A && l.size() > 5 && l.substr(l.size() - 5) == want)
            return l.substr(0, l.size() - 5);
    }
    return "";
}

TEST_F(LinkTest, ListenerTakesOneLoopbackCallerWithTelnet)
{
    int port = free_port();
    std::string seen_address;
    int client = -1;
    // Opening a listen link blocks until someone calls, so the call has to come from another
    // thread. It first polls for up to about 3 s (300 times 10 ms) until the listener shows up,
    // since connecting too early would be refused.
    std::thread caller([&] {
        for (int i = 0; i < 300 && seen_address.empty(); i++) {
            seen_address = listening_address(port);
            usleep(10000);
        }
        client = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(client, (struct sockaddr *)&a, sizeof a);
    });
    bool opened = open_link("listen:" + std::to_string(port));
    // The thread writes client and seen_address; neither may be read before this join.
    caller.join();
    ASSERT_TRUE(opened);
    // The address is printed as a machine word holding network-order bytes, so on a little-endian
    // machine 7F 00 00 01 reads backwards.
    EXPECT_EQ(seen_address, "0100007F");     // 127.0.0.1, never every address
    EXPECT_EQ(listening_address(port), "");  // one caller: the listener is gone
    pf_link_flush();
    // Here the door is the telnet server and speaks first, beginning with WILL ECHO, unlike on a
    // descriptor handed over by a host.
    EXPECT_EQ(peer_read(client, 18).substr(0, 3), "\xff\xfb\x01");
    // Five commands of three bytes each vanish from the data, and the CR LF after "hi" folds to a
    // CR, which leaves three bytes.
    peer_write(client, bytes("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03\xff\xfd\x00\xff\xfb\x00hi\r\n"));
    EXPECT_EQ(link_read(3), "hi\r");
    close(client);
    EXPECT_TRUE(carrier_lost_within(1000));
}

TEST_F(LinkTest, PseudoTerminalIsRawForTheCallAndRestoredAfter)
{
    Pty pty;
    ASSERT_GE(pty.master, 0);
    struct termios before;
    tcgetattr(pty.slave, &before);
    ASSERT_TRUE(open_link("fd:" + std::to_string(pty.slave)));
    struct termios during;
    tcgetattr(pty.slave, &during);
    // With ISIG left on, 03h would become a signal instead of a byte; ICANON would hold input back
    // until a line ends, and ECHO would send the caller's keys back.
    EXPECT_FALSE(during.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
    EXPECT_FALSE(during.c_oflag & OPOST);
    // ICRNL, INLCR and IGNCR alter or drop line ends, IXON swallows 11h and 13h, and ISTRIP clears
    // the eighth bit. The bytes written to the master below would show each of these.
    EXPECT_FALSE(during.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP));
    EXPECT_EQ(during.c_cflag & CSIZE, (tcflag_t)CS8);
    link_send("line\n\r" + all_bytes());
    pf_link_flush();
    // Six characters and the 256 byte values make 262. With OPOST on, the LF would have come out
    // as CR LF.
    EXPECT_EQ(peer_read(pty.master, 262), "line\n\r" + all_bytes());
    peer_write(pty.master, "\x03\r\x11\x13\x1a\x7f" + all_bytes());
    EXPECT_EQ(link_read(262), "\x03\r\x11\x13\x1a\x7f" + all_bytes());
    EXPECT_EQ(peer_read(pty.master, 1, 200), "");  // no echo
    pf_link_release(0);
    struct termios after;
    tcgetattr(pty.slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST_F(LinkTest, DeviceByPathSetsTheRateAndLosesCarrierOnHangUp)
{
    Pty pty;
    ASSERT_GE(pty.master, 0);
    ASSERT_TRUE(open_link(std::string("device:") + pty.name));
    // The codes differ only in their top three bits: 2 to 7 go with 300 to 9600, and 0 and 1 with
    // 19200 and 38400. The low five bits are 03h throughout.
    struct {
        uint8_t code;
        speed_t speed;
    } rates[] = {{0x43, B300},  {0x63, B600},  {0x83, B1200},  {0xA3, B2400},
                 {0xC3, B4800}, {0xE3, B9600}, {0x03, B19200}, {0x23, B38400}};
    for (auto r : rates) {
        pf_link_set_rate(0, r.code);
        struct termios t;
        tcgetattr(pty.slave, &t);
        EXPECT_EQ(cfgetospeed(&t), r.speed) << int(r.code);
        EXPECT_EQ(cfgetispeed(&t), r.speed) << int(r.code);
    }
    // The low five bits of 12h are not 03h. The rate must stay at 38400, which the last row of the
    // table set.
    pf_link_set_rate(0, 0x12);  // not a line code: the rate stays
    struct termios t;
    tcgetattr(pty.slave, &t);
    EXPECT_EQ(cfgetospeed(&t), (speed_t)B38400);
    link_send("\n\r");
    pf_link_flush();
    EXPECT_EQ(peer_read(pty.master, 2), "\n\r");
    // The link opened the device by its path, so pty.slave is a different descriptor on the same
    // terminal. Ownership goes by the device, not by the number.
    EXPECT_TRUE(pf_link_owns_terminal(pty.slave));
    close(pty.master);
    // Keeps the destructor of Pty from closing the number again.
    pty.master = -1;
    EXPECT_TRUE(carrier_lost_within(1000));
}

TEST_F(LinkTest, LowerDtrOnATerminalDropsTheLine)
{
    Pty pty;
    ASSERT_TRUE(open_link(std::string("device:") + pty.name));
    link_send("NO CARRIER?");
    pf_link_lower_dtr(0);
    EXPECT_EQ(peer_read(pty.master, 11), "NO CARRIER?");  // sent before the drop
    struct termios t;
    tcgetattr(pty.slave, &t);
    // Speed B0 is how termios asks for a hang-up; on a real line it drops the modem control lines.
    EXPECT_EQ(cfgetospeed(&t), (speed_t)B0);
    // The master is still open, so this loss comes from lowering DTR and not from a peer that went
    // away.
    EXPECT_FALSE(pf_link_status(0) & PF_STATUS_CARRIER);
    pf_link_release(0);
}

TEST_F(LinkTest, OwnsTerminalOnlyForItsOwnDevice)
{
    Pty mine, other;
    ASSERT_TRUE(open_link("fd:" + std::to_string(mine.slave)));
    // O_NOCTTY keeps this open from making the pseudo-terminal the controlling terminal of the
    // test process.
    int again = open(mine.name, O_RDWR | O_NOCTTY);
    EXPECT_TRUE(pf_link_owns_terminal(again));
    EXPECT_FALSE(pf_link_owns_terminal(other.slave));
    close(again);
    pf_link_reset_for_test();
    EXPECT_FALSE(pf_link_owns_terminal(mine.slave));  // no link open
}

// The setting is read afresh at each call: the answer changes within one process as WK_LINK
// changes, and no link has to be open.
TEST_F(LinkTest, ConfiguredStdio)
{
    EXPECT_TRUE(pf_link_configured_stdio());
    setenv("WK_LINK", "stdio", 1);
    EXPECT_TRUE(pf_link_configured_stdio());
    setenv("WK_LINK", "fd:3", 1);
    EXPECT_FALSE(pf_link_configured_stdio());
}

// Standard input and output swapped for the test's descriptors, and back.
struct StdioSwap {
    int saved_in, saved_out;
    StdioSwap(int in, int out)
    {
        // Text still buffered in stdout would otherwise be written later into the test's
        // descriptor and mix with the link's bytes.
        fflush(stdout);
        saved_in = dup(0);
        saved_out = dup(1);
        dup2(in, 0);
        dup2(out, 1);
    }
    ~StdioSwap()
    {
        dup2(saved_in, 0);
        dup2(saved_out, 1);
        close(saved_in);
        close(saved_out);
    }
};

TEST_F(LinkTest, StdioPipePairAndVanishingReaderIsNoSignal)
{
    int to_door[2], from_door[2];
    ASSERT_EQ(pipe(to_door), 0);
    ASSERT_EQ(pipe(from_door), 0);
    // Results are collected here and checked after the swap is undone: googletest reports failures
    // on standard output, which is the test's pipe until then.
    bool opened, owns, lost;
    std::string got_by_door, got_by_host;
    {
        StdioSwap swap(to_door[0], from_door[1]);
        opened = open_link("stdio");
        // A link on stdio claims the terminal even when asked about -1, which is no descriptor at
        // all.
        owns = pf_link_owns_terminal(-1);
        link_send("prompt> ");
        pf_link_flush();
        got_by_host = peer_read(from_door[0], 8);
        peer_write(to_door[1], "y\r");
        got_by_door = link_read(2);
        close(from_door[0]);  // the host stops listening
        // At most 64 times 8192 bytes, 512 KiB. With its reader gone the pipe fails a write with
        // EPIPE, which also raises SIGPIPE and ends the process unless that is prevented.
        std::string block(8192, 'z');
        for (int i = 0; i < 64 && (pf_link_status(0) & PF_STATUS_CARRIER); i++)
            link_send(block);
        pf_link_flush();
        lost = !(pf_link_status(0) & PF_STATUS_CARRIER);
        pf_link_release(0);
    }
    EXPECT_TRUE(opened);
    EXPECT_TRUE(owns);
    EXPECT_EQ(got_by_host, "prompt> ");
    EXPECT_EQ(got_by_door, "y\r");
    EXPECT_TRUE(lost);
    close(to_door[0]);
    close(to_door[1]);
    close(from_door[1]);
}

TEST_F(LinkTest, StdioPseudoTerminalIsRestoredByLinkRestore)
{
    Pty pty;
    struct termios before;
    tcgetattr(pty.slave, &before);
    {
        StdioSwap swap(pty.slave, pty.slave);
        ASSERT_TRUE(open_link("stdio"));
        struct termios during;
        tcgetattr(0, &during);
        EXPECT_FALSE(during.c_lflag & ISIG);
        pf_link_restore();  // as the exit and signal paths do
    }
    // Terminal settings belong to the terminal and not to a descriptor, so they can be checked
    // through pty.slave once fd 0 and fd 1 are back.
    struct termios after;
    tcgetattr(pty.slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

}  // namespace

namespace {

// One socket or one pseudo-terminal on both fd 0 and fd 1 shares one open
// file description, so its flags are one: whether the link is released or
// put back from the signal path, the host gets it blocking again.
TEST_F(LinkTest, SharedStdioDescriptionGetsItsFlagsBackOrIsNeverChanged)
{
    for (bool signal_path : {false, true}) {
        for (const char *kind : {"socket", "pty"}) {
            SCOPED_TRACE(std::string(kind) + (signal_path ? ", signal path" : ", release"));
            SocketPair sp;
            Pty pty;
            int line = strcmp(kind, "socket") == 0 ? sp.door : pty.slave;
            int flags = fcntl(line, F_GETFL);
            // The test means something only if the line starts out blocking; otherwise getting the
            // flags back would prove nothing.
            ASSERT_FALSE(flags & O_NONBLOCK);
            {
                // dup2 makes fd 0 and fd 1 share the open file description of line, so a flag the
                // link changes on either can be seen through line.
                StdioSwap swap(line, line);
                ASSERT_TRUE(open_link("stdio"));
                // A socket is never changed (it is read and written with
                // MSG_DONTWAIT); a terminal is non-blocking for the call.
                if (line == sp.door)
                    EXPECT_EQ(fcntl(line, F_GETFL), flags);
                else
                    EXPECT_TRUE(fcntl(line, F_GETFL) & O_NONBLOCK);
                if (signal_path)
                    pf_link_restore();
                else
                    pf_link_release(0);
                EXPECT_EQ(fcntl(line, F_GETFL), flags);
                // Done while the swap still holds, so whatever the reset does to fd 0 and fd 1
                // falls on the test's line and not on the real standard streams.
                pf_link_reset_for_test();
            }
        }
    }
}

// A descriptor that is no line, and a device that is no terminal, are
// refused with a line naming the value; the file is not touched.
TEST_F(LinkTest, FileOrFifoIsNoLink)
{
    char dir[] = "/tmp/pf_link_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/keys", fifo = std::string(dir) + "/fifo";
    int fd = open(file.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "abc", 3), 3);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // One regular file by descriptor and by path, a FIFO, and a character device that is no
    // terminal. Nobody holds the other end of the FIFO, so a plain blocking open for reading would
    // hang here.
    for (const std::string &l : {"fd:" + std::to_string(fd), "device:" + file, "device:" + fifo,
                                 std::string("device:/dev/null")}) {
        EXPECT_FALSE(open_link(l)) << l;
        pf_link_reset_for_test();
    }
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    // Still three bytes long: the file was neither written to nor truncated.
    EXPECT_EQ(st.st_size, 3);
    // The offset is shared by copies of a descriptor, so a read through the fd: link would have
    // moved it from where the write left it.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 3);  // nothing read from it either
    close(fd);
    unlink(file.c_str());
    unlink(fifo.c_str());
    rmdir(dir);
}

}  // namespace

namespace {

// A host that stops reading the door's output but keeps its input open
// gives no sign on the input side: the failed send itself wakes a door
// asleep for a minute, once; after the loss is reported, waits block again.
TEST_F(LinkTest, LossFoundBySendingEndsALongWait)
{
    int to_door[2], from_door[2];
    ASSERT_EQ(pipe(to_door), 0);
    ASSERT_EQ(pipe(from_door), 0);
    long long woke_after = -1, second_wait = -1;
    bool lost = false;
    {
        StdioSwap swap(to_door[0], from_door[1]);
        ASSERT_TRUE(open_link("stdio"));
        close(from_door[0]);  // the host stops listening
        // This write fails, and nothing else gives the loss away: to_door[1] stays open, so the
        // input side never shows an end of file.
        link_send("anyone there?");
        long long start = now_ms();
        pf_idle_wait_until(pf_ticks() + 18 * 60);
        woke_after = now_ms() - start;
        // Reading the status reports the loss. It has to come before the second wait, which is
        // expected to block only after the report.
        lost = !(pf_link_status(0) & PF_STATUS_CARRIER);
        start = now_ms();
        // At 18 ticks to the second, four ticks are about 220 ms. The current tick may be nearly
        // over, which leaves about 165, so the check for 150 below has some slack.
        pf_idle_wait_until(pf_ticks() + 4);
        second_wait = now_ms() - start;
        pf_link_release(0);
    }
    EXPECT_LT(woke_after, 2000);
    EXPECT_TRUE(lost);
    EXPECT_GE(second_wait, 150);
    close(to_door[0]);
    close(to_door[1]);
    close(from_door[1]);
}

}  // namespace
