/*
 * link_fixture.h - what the link and idle tests share: a fixture that
 * forgets the link between cases and sets WK_LINK / WK_TELNET, and helpers
 * that read through the link as the kit would (status, receive, idle wait)
 * and read or write the peer's end of a real descriptor, a socket pair
 * whose one end is the caller's and the other the door's, and a free
 * loopback port.
 */
#ifndef TEST_LINK_FIXTURE_H
#define TEST_LINK_FIXTURE_H

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "pf_link.h"
#include "pf_os.h"
#include "wk_platform.h"
#include "wk_testing.h"

namespace link_test {

inline long long now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct LinkTest : ::testing::Test {
    void SetUp() override
    {
        pf_link_reset_for_test();
        unsetenv("WK_LINK");
        unsetenv("WK_TELNET");
        pf_end_signal = 0;
    }
    void TearDown() override
    {
        pf_link_reset_for_test();
        unsetenv("WK_LINK");
        unsetenv("WK_TELNET");
        pf_end_signal = 0;
    }
    // Open the link that WK_LINK names; true when the driver is there.
    bool open_link(const std::string &link, const char *telnet = nullptr)
    {
        setenv("WK_LINK", link.c_str(), 1);
        if (telnet)
            setenv("WK_TELNET", telnet, 1);
        return pf_link_init(0) == PF_LINK_PRESENT;
    }
};

// A socket pair: the caller's end and the end passed to the door.
struct SocketPair {
    int host = -1, door = -1;
    SocketPair()
    {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0) {
            host = sv[0];
            door = sv[1];
        }
    }
    ~SocketPair()
    {
        if (host >= 0)
            close(host);
        if (door >= 0)
            close(door);
    }
    SocketPair(const SocketPair &) = delete;
    SocketPair &operator=(const SocketPair &) = delete;
    // The WK_LINK value that names the door's end.
    std::string fd_link() const { return "fd:" + std::to_string(door); }
};

// One kernel pass as the kit makes it: the loop served as of the tick now
// (a look once a tick), then the link's status from what it gathered.
inline uint16_t pass()
{
    pf_serve_while_busy(pf_ticks());
    return pf_link_status(0);
}

// Send text through the link, byte by byte as the kit does.
inline void link_send(const std::string &text)
{
    for (unsigned char ch : text)
        pf_link_tx(0, ch);
}

// What the kit would receive: at least want bytes, or what came in ms.
inline std::string link_read(size_t want, int ms = 3000)
{
    std::string got;
    long long end = now_ms() + ms;
    while (now_ms() < end) {
        while (got.size() < want && (pf_link_status(0) & PF_STATUS_RXREADY))
            got += char(pf_link_rx(0));
        if (got.size() >= want)
            break;
        pf_idle_wait();
    }
    return got;
}

// True once the link reports the carrier gone, within ms.
inline bool carrier_lost_within(int ms)
{
    long long end = now_ms() + ms;
    while (now_ms() < end) {
        if (!(pf_link_status(0) & PF_STATUS_CARRIER))
            return true;
        while (pf_link_status(0) & PF_STATUS_RXREADY)
            pf_link_rx(0);
        pf_idle_wait();
    }
    return !(pf_link_status(0) & PF_STATUS_CARRIER);
}

// Read at least want bytes from the peer's descriptor, or what came in ms.
inline std::string peer_read(int fd, size_t want, int ms = 3000)
{
    std::string got;
    long long end = now_ms() + ms;
    char buf[4096];
    while (got.size() < want) {
        long long left = end - now_ms();
        if (left < 0)
            left = 0;  // ms 0: take only what is there now
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, (int)left) <= 0)
            break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, (size_t)n);
    }
    return got;
}

inline void peer_write(int fd, const std::string &text)
{
    ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
}

// Every byte value once.
inline std::string all_bytes()
{
    std::string s;
    for (int i = 0; i < 256; i++)
        s += char(i);
    return s;
}

// A TCP port on loopback that was free a moment ago.
inline int free_port()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (struct sockaddr *)&a, sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, (struct sockaddr *)&a, &len);
    close(s);
    return ntohs(a.sin_port);
}

}  // namespace link_test

#endif
