/*
 * test_clock.cpp - the tick count's arithmetic and the real clocks.
 */
#include "clock.h"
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
