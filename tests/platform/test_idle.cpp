/*
 * test_idle.cpp - the idle wait and the readiness poller with a real link:
 * a kernel pass with nothing due makes no system call, output reaches the
 * caller before the door waits and at least once a tick without waiting,
 * a caller's key ends the wait at once, and the wait blocks rather than
 * spins; a wait until a tick sleeps to it, ending early for a key, a
 * hang-up or the host's end signal, and sends what waits meanwhile.
 */
#include "link_fixture.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <fstream>
#include <set>

#include <atomic>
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
    // Spend the door's own sends, so that the writer thread runs.
    void start_writer()
    {
        for (int i = 0; i <= LK_DIRECT_SENDS; i++)
            link_send(".");
        ASSERT_EQ(peer_read(host, LK_DIRECT_SENDS + 1, 2000).size(), LK_DIRECT_SENDS + 1u);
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
    pass();
    unsigned long calls = pf_sys_calls;
    uint32_t t0 = pf_ticks();
    for (int i = 0; i < 200000; i++) {
        pass();
    }
    uint32_t ticks = pf_ticks() - t0;
    // One poll for each tick that began during the loop, nothing more.
    EXPECT_LE(pf_sys_calls - calls, (unsigned long)ticks + 1);
}

TEST_F(IdleTest, BytesWithinATickCostNoSystemCallEach)
{
    pass();
    unsigned long calls = pf_sys_calls;
    uint32_t t0 = pf_ticks();
    for (int i = 0; i < 10000; i++) {
        pf_link_tx(0, 'x');
        pass();
    }
    uint32_t ticks = pf_ticks() - t0;
    // The door's own first sends, then at most a poll and a wake of the
    // writer per tick, and a send for each half ring of bytes (counted on
    // the door's thread).
    EXPECT_LE(pf_sys_calls - calls,
              LK_DIRECT_SENDS + 2ul * (ticks + 1) + 10000 / (LK_TX_SIZE / 2) + 1);
    pf_link_flush();
    EXPECT_EQ(peer_read(host, 10000).size(), 10000u);
}

// Before the writer runs, the door's thread sends each output call at
// once; the blocks of one held kit call go in one send.
TEST_F(IdleTest, HeldBlocksLeaveInOneSend)
{
    unsigned long calls = pf_sys_calls;
    pf_link_hold(1);
    link_send("\x1b[1;32m");
    link_send("Greyfell");
    pf_link_hold(1);
    link_send("!");
    pf_link_hold(0);
    EXPECT_EQ(pf_sys_calls, calls) << "sent while still held";
    pf_link_hold(0);
    EXPECT_EQ(pf_sys_calls - calls, 1ul);
    EXPECT_FALSE(pf_link_tx_pending());
    EXPECT_EQ(peer_read(host, 16, 1000), "\x1b[1;32mGreyfell!");
    link_send("x");
    EXPECT_EQ(pf_sys_calls - calls, 2ul);
    EXPECT_EQ(peer_read(host, 1, 1000), "x");
}

TEST_F(IdleTest, HeldOutputStillLeavesBeforeTheDoorSleeps)
{
    pf_link_hold(1);
    link_send("Press a key: ");
    EXPECT_EQ(peer_read(host, 1, 0), "");
    pf_idle_wait();
    EXPECT_EQ(peer_read(host, 13, 0), "Press a key: ") << "a hold left on never keeps a prompt";
    pf_link_hold(0);
    EXPECT_EQ(peer_read(host, 1, 0), "");
}

TEST_F(IdleTest, OutputReachesTheCallerBeforeTheDoorWaits)
{
    start_writer();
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
        pass();
        got += peer_read(host, 8, 0);
    }
    EXPECT_EQ(got, "progress");
}

// A question answers from what the loop has gathered: a key the caller
// sent is not there for the status until a pass (or a wait) has looked,
// and asking makes no system call.
TEST_F(IdleTest, StatusAnswersFromWhatTheLoopGathered)
{
    pass();
    peer_write(host, "k");
    usleep(20000);
    pf_poll_stale();  // even a loop that knows nothing fresh is not run by a question
    unsigned long calls = pf_sys_calls;
    for (int i = 0; i < 3; i++)
        EXPECT_FALSE(pf_link_status(0) & PF_STATUS_RXREADY) << "the question read";
    EXPECT_EQ(pf_sys_calls, calls);
    EXPECT_TRUE(pass() & PF_STATUS_RXREADY);
    EXPECT_EQ(pf_link_rx(0), 'k');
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
        unsigned long calls = pf_sys_calls;
        status = pf_link_status(0);
        if (status & PF_STATUS_RXREADY) {
            EXPECT_EQ(pf_sys_calls, calls);  // the wait read it; status did not poll
        }
    }
    caller.join();
    EXPECT_TRUE(status & PF_STATUS_RXREADY);
    EXPECT_EQ(pf_link_rx(0), 'k');
}

TEST_F(IdleTest, WaitBlocksInsteadOfSpinning)
{
    uint32_t t0 = pf_ticks();
    unsigned long calls = pf_sys_calls;
    for (int i = 0; i < 10; i++)
        pf_idle_wait();
    // Each wait ends only when the tick count has moved, after a poll or two.
    EXPECT_GE(pf_ticks() - t0, 10u);
    EXPECT_LE(pf_sys_calls - calls, 30ul);
}

TEST_F(IdleTest, WaitWithTheCallerGoneStillBlocks)
{
    close(host);
    host = -1;
    EXPECT_TRUE(carrier_lost_within(1000));
    unsigned long calls = pf_sys_calls;
    uint32_t t0 = pf_ticks();
    for (int i = 0; i < 5; i++)
        pf_idle_wait();
    EXPECT_GE(pf_ticks() - t0, 5u);
    EXPECT_LE(pf_sys_calls - calls, 15ul);
}

// While the kit's ring is full, bytes waiting in the link (and more that
// come) end no wait, but a hang-up does; nothing is lost meanwhile.
TEST_F(IdleTest, BytesTheKitCannotTakeWakeNoWaitButAHangUpDoes)
{
    peer_write(host, "abc");
    for (int i = 0; i < 100 && !(pf_link_status(0) & PF_STATUS_RXREADY); i++)
        pf_idle_wait();
    ASSERT_TRUE(pf_link_status(0) & PF_STATUS_RXREADY);
    pf_link_rx_hold(0, 1);
    std::thread more([&] {
        usleep(20000);
        peer_write(host, "def");
    });
    uint32_t t0 = pf_ticks();
    pf_idle_wait_until(t0 + 3);
    pf_idle_wait();
    more.join();
    EXPECT_GE(pf_ticks() - t0, 4u) << "waiting bytes ended a wait";
    std::thread hang_up([&] {
        usleep(30000);
        shutdown(host, SHUT_RDWR);
    });
    long long start = now_ms();
    pf_idle_wait_until(pf_ticks() + 18 * 60);
    hang_up.join();
    EXPECT_LT(now_ms() - start, 5000) << "the hang-up did not end the wait";
    pf_link_rx_hold(0, 0);
    EXPECT_EQ(link_read(6), "abcdef");
    EXPECT_FALSE(pf_link_status(0) & PF_STATUS_CARRIER);
}

// A wait until a tick sleeps to that tick, in a poll or two, and a tick
// already reached returns at once without polling.
TEST_F(IdleTest, WaitUntilSleepsToTheTick)
{
    uint32_t t0 = pf_ticks();
    unsigned long calls = pf_sys_calls;
    pf_idle_wait_until(t0 + 5);
    uint32_t woke = pf_ticks();
    EXPECT_GE(woke - t0, 5u);
    EXPECT_LE(woke - t0, 5u + 18u);
    EXPECT_LE(pf_sys_calls - calls, 5ul);  // mask, poll (two at most), mask

    calls = pf_sys_calls;
    pf_idle_wait_until(pf_ticks());
    pf_idle_wait_until(pf_ticks() - 100);
    EXPECT_EQ(pf_sys_calls - calls, 4ul);  // the masks only
}

// The caller's key, the caller hanging up and the host's end signal each
// end a wait for a tick a minute away at once.
TEST_F(IdleTest, KeyHangUpOrEndSignalEndsALongWait)
{
    const uint32_t minute = 18 * 60;
    std::thread caller([&] {
        usleep(30000);
        peer_write(host, "k");
    });
    long long start = now_ms();
    pf_idle_wait_until(pf_ticks() + minute);
    caller.join();
    EXPECT_LT(now_ms() - start, 5000);
    unsigned long calls = pf_sys_calls;
    EXPECT_TRUE(pf_link_status(0) & PF_STATUS_RXREADY);
    EXPECT_EQ(pf_sys_calls, calls);  // the wait read it
    EXPECT_EQ(pf_link_rx(0), 'k');

    struct sigaction act = {}, before;
    act.sa_handler = [](int sig) { pf_end_signal = sig; };
    sigaction(SIGTERM, &act, &before);
    pthread_t door_thread = pthread_self();
    std::thread host_side([&] {
        usleep(30000);
        pthread_kill(door_thread, SIGTERM);
    });
    start = now_ms();
    pf_idle_wait_until(pf_ticks() + minute);
    host_side.join();
    EXPECT_LT(now_ms() - start, 5000);
    EXPECT_EQ(pf_end_signal, SIGTERM);
    start = now_ms();
    pf_idle_wait_until(pf_ticks() + minute);  // the signal came before this wait
    EXPECT_LT(now_ms() - start, 1000);
    sigaction(SIGTERM, &before, nullptr);
    pf_end_signal = 0;

    std::thread gone([&] {
        usleep(30000);
        close(host);
        host = -1;
    });
    start = now_ms();
    pf_idle_wait_until(pf_ticks() + minute);
    gone.join();
    EXPECT_LT(now_ms() - start, 5000);
    EXPECT_FALSE(pf_link_status(0) & PF_STATUS_CARRIER);
}

// Bytes the socket could not take yet go out while a long wait goes on,
// as soon as the caller reads, not when the wait ends.
TEST_F(IdleTest, WaitingBytesGoOutDuringALongWait)
{
    std::string filler(4096, 'f');
    while (send(door, filler.data(), filler.size(), MSG_DONTWAIT) > 0) { }
    link_send("tail");
    pf_idle_wait_until(pf_ticks());  // tries to send, cannot
    ASSERT_TRUE(pf_link_tx_pending());
    std::atomic<long long> tail_at{0};
    std::thread caller([&] {
        usleep(100000);
        std::string got;
        while (got.find("tail") == std::string::npos) {
            std::string more = peer_read(host, 1, 3000);
            if (more.empty())
                break;
            got += more;
            if (got.size() > 8)
                got.erase(0, got.size() - 8);
        }
        if (got.find("tail") != std::string::npos)
            tail_at = now_ms();
    });
    pf_idle_wait_until(pf_ticks() + 18 * 3);
    long long woke = now_ms();
    caller.join();
    ASSERT_GT(tail_at.load(), 0);
    EXPECT_LT(tail_at.load(), woke - 1000);
    EXPECT_FALSE(pf_link_tx_pending());
}

// Bytes the link accepted reach the caller within a tick with no further
// call at all, as a driver empties its transmit buffer by itself.
TEST_F(IdleTest, AcceptedBytesLeaveWhileTheDoorMakesNoCall)
{
    link_send("Please wait...");
    long long sent = now_ms();
    std::string got = peer_read(host, 14, 2000);
    EXPECT_EQ(got, "Please wait...");
    EXPECT_LT(now_ms() - sent, 1000);  // a tick, and room for a busy machine
}

// The threads of the process, by task id.
static std::set<std::string> threads()
{
    std::set<std::string> ids;
    DIR *d = opendir("/proc/self/task");
    while (struct dirent *e = d ? readdir(d) : nullptr)
        if (e->d_name[0] != '.')
            ids.insert(e->d_name);
    if (d)
        closedir(d);
    return ids;
}

// The threads named as the link's writer names itself.
static std::set<std::string> writers()
{
    std::set<std::string> found;
    for (const std::string &id : threads()) {
        std::ifstream comm("/proc/self/task/" + id + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "wk-writer")
            found.insert(id);
    }
    return found;
}

// The writer thread starts only once the door's own sends are spent,
// blocks every signal (the door's thread takes them)
// and is gone once the link is released.
TEST_F(IdleTest, WriterTakesNoSignalsAndEndsWithTheLink)
{
    std::set<std::string> before = threads();
    link_send("hi");
    EXPECT_EQ(peer_read(host, 2, 1000), "hi");
    EXPECT_EQ(threads(), before) << "a screen the socket takes at once needs no writer";
    EXPECT_EQ(writers().size(), 0u);
    start_writer();
    // The writer, by its name: a sanitizer may start a thread of its own
    // beside it.
    std::set<std::string> added = writers();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_FALSE(before.count(*added.begin()));
    for (const std::string &id : added) {
        std::ifstream status("/proc/self/task/" + id + "/status");
        std::string line, blocked;
        while (std::getline(status, line))
            if (line.rfind("SigBlk:", 0) == 0)
                blocked = line.substr(7);
        unsigned long long mask = std::stoull(blocked, nullptr, 16);
        for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGUSR1, SIGALRM, SIGXFSZ, SIGPIPE})
            EXPECT_TRUE(mask >> (sig - 1) & 1) << "signal " << sig << " reaches the writer";
    }
    link_send("bye");
    pf_link_release(0);
    EXPECT_EQ(peer_read(host, 3, 1000), "bye");
    EXPECT_EQ(writers().size(), 0u) << "the writer outlived the link";
}

// A source of its own (as a sysop's connection would be): its descriptor
// ends a long wait and is handed to it, its deadline ends one too, the loop
// lets it flush before sleeping, and once removed it is asked nothing.
namespace source {
int fd = -1, readies = 0, flushes = 0;
long long due = -1;
int watch(short *events)
{
    *events = POLLIN;
    return fd;
}
int ready(short revents)
{
    char c;
    readies++;
    return (revents & POLLIN) && read(fd, &c, 1) == 1;
}
int pending()
{
    if (due < 0)
        return -1;
    long long left = due - now_ms();
    return left > 0 ? (int)left : 0;
}
void flush(int before_sleep)
{
    flushes += before_sleep;
}
const pf_source entry = {watch, ready, pending, flush};
}  // namespace source

TEST_F(IdleTest, RegisteredSourceTakesPartInTheLoop)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    source::fd = p[0];
    source::readies = source::flushes = 0;
    source::due = -1;
    ASSERT_TRUE(pf_loop_add(&source::entry));
    ASSERT_TRUE(pf_loop_add(&source::entry));  // once only
    const uint32_t minute = 18 * 60;
    std::thread writer([&] {
        usleep(30000);
        ASSERT_EQ(write(p[1], "s", 1), 1);
    });
    long long start = now_ms();
    pf_idle_wait_until(pf_ticks() + minute);
    writer.join();
    EXPECT_LT(now_ms() - start, 5000);
    EXPECT_EQ(source::readies, 1);
    EXPECT_GE(source::flushes, 1);

    source::due = now_ms() + 150;
    start = now_ms();
    pf_idle_wait_until(pf_ticks() + minute);
    EXPECT_GE(now_ms() - start, 140);
    EXPECT_LT(now_ms() - start, 3000);
    source::due = -1;

    pf_loop_remove(&source::entry);
    ASSERT_EQ(write(p[1], "t", 1), 1);
    int flushes = source::flushes;
    pf_idle_wait_until(pf_ticks() + 3);
    EXPECT_EQ(source::readies, 1);
    EXPECT_EQ(source::flushes, flushes);
    close(p[0]);
    close(p[1]);
}

}  // namespace
