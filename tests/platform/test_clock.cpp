/*
 * test_clock.cpp - the tick count's arithmetic and the real clocks.
 */
#include "pf_os.h"
#include "wk_platform.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

namespace {

/* 1,573,040 ticks in a day, rounded down in between, exact at large times. */
TEST(Clock, TicksInMonotonicTime)
{
    struct {
        int64_t sec;
        long nsec;
        uint64_t ticks;
    } cases[] = {
        {0, 0, 0},
        {0, 999999999, 18},
        {1, 0, 18},
        {3600, 0, 65543},
        {86399, 999999999, 1573039},
        {86400, 0, 1573040},
        {10 * 86400, 0, 15730400},
        {1000000000, 0, 18206481481ull},
    };
    for (auto &c : cases)
        EXPECT_EQ(pf_ticks_in(c.sec, c.nsec), c.ticks) << c.sec << "." << c.nsec;
}

/* Across midnights (and every second of two days) the count only rises. */
TEST(Clock, CountNeverRestarts)
{
    uint64_t last = 0;
    for (int64_t s = 86400 - 2; s <= 3 * 86400 + 2; s++)
        for (long ns : {0L, 500000000L, 999999999L}) {
            uint64_t t = pf_ticks_in(s, ns);
            ASSERT_GE(t, last) << s;
            last = t;
        }
}

/* The real count rises about 18 times a second (generous slack). */
TEST(Clock, RealTicksRise)
{
    uint32_t a = pf_ticks();
    usleep(500000);
    uint32_t b = pf_ticks();
    EXPECT_GE(b - a, 6u);
    EXPECT_LE(b - a, 60u);
}

/* The time to a tick: none for one reached, about 55 ms a tick ahead, and
   sleeping that long always finds the count there (the coarse clock the
   count comes from may lag the sleep's timer by a step). */
TEST(Clock, MillisecondsUntilATick)
{
    uint32_t now = pf_ticks();
    EXPECT_EQ(pf_ms_until_tick(now), 0);
    EXPECT_EQ(pf_ms_until_tick(now - 1000), 0);
    long long far = pf_ms_until_tick(now + 1000000);
    EXPECT_GE(far, 54925493 - 100);  // 10^6 ticks of 86400/1573040 s
    EXPECT_LE(far, 54925493 + 100);
    for (int i = 0; i < 5; i++) {
        uint32_t want = pf_ticks() + 1 + (uint32_t)i % 2;
        long long ms = pf_ms_until_tick(want);
        EXPECT_GE(ms, 1);
        EXPECT_LE(ms, 2 * 55 + 20);
        usleep((useconds_t)ms * 1000);
        // The coarse clock can lag a sleep's end by a step or two on a
        // loaded machine; a short answer would be a tick late, not 20 ms.
        for (int lag = 0; lag < 20 && pf_ticks() < want; lag++)
            usleep(1000);
        EXPECT_GE(pf_ticks(), want) << "slept " << ms << " ms and 20 more";
    }
}

TEST(Clock, TimeOfDayAndCalendar)
{
    time_t before = time(nullptr);
    uint32_t cal = pf_calendar_time();
    int h = -1, m = -1;
    pf_time_of_day(&h, &m);
    time_t after = time(nullptr);
    EXPECT_GE(cal, (uint32_t)before);
    EXPECT_LE(cal, (uint32_t)after);
    struct tm lb, la;
    localtime_r(&before, &lb);
    localtime_r(&after, &la);
    EXPECT_TRUE((h == lb.tm_hour && m == lb.tm_min) || (h == la.tm_hour && m == la.tm_min))
        << h << ":" << m;
}

}  // namespace
