/*
 * test_idle.cpp - the idle wait and the readiness poller with a real link:
 * a kernel pass with nothing due makes no system call, output reaches the
 * caller before the door waits and at least once a tick without waiting,
 * a caller's key ends the wait at once, and the wait blocks rather than
 * spins.
 */
#include "link_fixture.h"

#include <sys/socket.h>

#include <thread>

using namespace link_test;

namespace {

struct IdleTest : LinkTest {
    int host = -1, door = -1;
    void SetUp() override
    {
        LinkTest::SetUp();
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        host = sv[0];
        door = sv[1];
        ASSERT_TRUE(open_link("fd:" + std::to_string(door)));
    }
    void TearDown() override
    {
        LinkTest::TearDown();
        close(host);
        close(door);
    }
};

TEST_F(IdleTest, PassWithNothingDueMakesNoSystemCall)
{
    pf_link_status(0);
    unsigned long calls = lk_sys_calls;
    uint32_t t0 = pf_ticks();
    for (int i = 0; i < 200000; i++) {
        pf_link_status(0);
        pf_multitasker();
    }
    uint32_t ticks = pf_ticks() - t0;
    // One poll for each tick that began during the loop, nothing more.
    EXPECT_LE(lk_sys_calls - calls, (unsigned long)ticks + 1);
}

TEST_F(IdleTest, BytesWithinATickCostNoSystemCallEach)
{
    pf_link_status(0);
    unsigned long calls = lk_sys_calls;
    uint32_t t0 = pf_ticks();
    for (int i = 0; i < 10000; i++) {
        pf_link_tx(0, 'x');
        pf_link_status(0);
    }
    uint32_t ticks = pf_ticks() - t0;
    // At most a poll and a send per tick.
    EXPECT_LE(lk_sys_calls - calls, 2ul * (ticks + 1));
    pf_link_flush();
    EXPECT_EQ(peer_read(host, 10000).size(), 10000u);
}

TEST_F(IdleTest, OutputReachesTheCallerBeforeTheDoorWaits)
{
    link_send("Press a key: ");
    EXPECT_TRUE(pf_link_tx_pending());
    pf_idle_wait();
    EXPECT_EQ(peer_read(host, 13, 0), "Press a key: ");
}

TEST_F(IdleTest, WaitingBytesGoOutWithinATickWithoutAnIdleWait)
{
    link_send("progress");
    long long end = now_ms() + 2000;
    std::string got;
    while (got.size() < 8 && now_ms() < end) {
        pf_link_status(0);
        got += peer_read(host, 8, 0);
    }
    EXPECT_EQ(got, "progress");
}

TEST_F(IdleTest, KeyEndsTheWaitAndIsAlreadyReceived)
{
    std::thread caller([&] {
        usleep(20000);
        peer_write(host, "k");
    });
    // The wait returns on the key (or a tick); within a few waits the key is in.
    uint16_t status = 0;
    for (int i = 0; i < 100 && !(status & PF_STATUS_RXREADY); i++) {
        pf_idle_wait();
        unsigned long calls = lk_sys_calls;
        status = pf_link_status(0);
        if (status & PF_STATUS_RXREADY) {
            EXPECT_EQ(lk_sys_calls, calls);   // the wait read it; status did not poll
        }
    }
    caller.join();
    EXPECT_TRUE(status & PF_STATUS_RXREADY);
    EXPECT_EQ(pf_link_rx(0), 'k');
}

TEST_F(IdleTest, WaitBlocksInsteadOfSpinning)
{
    uint32_t t0 = pf_ticks();
    unsigned long calls = lk_sys_calls;
    for (int i = 0; i < 10; i++)
        pf_idle_wait();
    // Each wait ends only when the tick count has moved, after a poll or two.
    EXPECT_GE(pf_ticks() - t0, 10u);
    EXPECT_LE(lk_sys_calls - calls, 30ul);
}

TEST_F(IdleTest, WaitWithTheCallerGoneStillBlocks)
{
    close(host);
    host = -1;
    EXPECT_TRUE(carrier_lost_within(1000));
    unsigned long calls = lk_sys_calls;
    uint32_t t0 = pf_ticks();
    for (int i = 0; i < 5; i++)
        pf_idle_wait();
    EXPECT_GE(pf_ticks() - t0, 5u);
    EXPECT_LE(lk_sys_calls - calls, 15ul);
}

}  // namespace
