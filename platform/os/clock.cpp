/*
 * clock.cpp - ticks, time of day and calendar time.
 *
 * The kit's only time base is the PC timer's count, 1,573,040 ticks a day
 * (about 18.2 a second).  Here it comes from CLOCK_MONOTONIC_COARSE, so it
 * never restarts at midnight nor jumps with the wall clock; it starts at one
 * day's count when the process first asks, so stamps taken early can have
 * periods subtracted without wrapping, and 32 bits last over seven years.
 * The coarse clock is read in the vDSO without a system call and costs a
 * few nanoseconds; its steps (a few milliseconds) are far finer than a
 * 55 ms tick.  The idle wait (idle.cpp) times its poll on the same clock.
 */
#include "pf_os.h"
#include "wk_platform.h"

#include <time.h>

static int clock_started;
static uint64_t clock_origin;

extern "C" {

/* Ticks in a span of monotonic time, 1,573,040 a day, rounded down. */
uint64_t pf_ticks_in(int64_t seconds, long nanoseconds)
{
    uint64_t scaled = (uint64_t)seconds * PF_TICKS_PER_DAY +
                      (uint64_t)nanoseconds * PF_TICKS_PER_DAY / 1000000000u;
    return scaled / 86400u;
}

/* Milliseconds of the monotonic clock. */
int64_t pf_now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* Ticks since a day before the first call; never restarts. */
uint32_t pf_ticks(void)
{
    /* The coarse clock moves a few milliseconds at a time: between its
       steps the count is the one worked out last. */
    static struct timespec last;
    static uint32_t last_count;
    struct timespec now;
    clock_gettime(PF_TICK_CLOCK, &now);
    if (clock_started && now.tv_nsec == last.tv_nsec && now.tv_sec == last.tv_sec)
        return last_count;
    uint64_t ticks = pf_ticks_in(now.tv_sec, now.tv_nsec);
    if (!clock_started) {
        clock_started = 1;
        clock_origin = ticks;
    }
    last = now;
    last_count = (uint32_t)(ticks - clock_origin + PF_TICKS_PER_DAY);
    return last_count;
}

/* Milliseconds until pf_ticks() reaches tick, with one coarse step more;
   0 when it has. */
long long pf_ms_until_tick(uint32_t tick)
{
    static long long step_ns = -1;
    if (step_ns < 0) {
        struct timespec res;
        int ok = clock_getres(PF_TICK_CLOCK, &res) == 0;
        step_ns = ok ? res.tv_sec * 1000000000LL + res.tv_nsec : 0;
    }
    uint32_t now_tick = pf_ticks();
    struct timespec now;
    clock_gettime(PF_TICK_CLOCK, &now);
    uint64_t raw = pf_ticks_in(now.tv_sec, now.tv_nsec);
    int32_t ahead = (int32_t)(tick - now_tick);
    if (ahead <= 0 || raw - clock_origin + PF_TICKS_PER_DAY >= tick)
        return 0;
    uint64_t want = clock_origin + tick - PF_TICKS_PER_DAY;
    /* The first millisecond at which the count is there: lo is before it,
       hi at or past it (a tick is shorter than 55 ms). */
    long long lo = 0, hi = ((long long)ahead + 1) * 55000000LL;
    while (hi - lo > 1000000) {
        long long mid = lo + (hi - lo) / 2;
        long long ns = now.tv_nsec + mid;
        if (pf_ticks_in(now.tv_sec + ns / 1000000000LL, ns % 1000000000LL) >= want)
            hi = mid;
        else
            lo = mid;
    }
    return (hi + step_ns + 999999) / 1000000;
}

/* Local time of day. */
void pf_time_of_day(int *hours, int *minutes)
{
    time_t now = time(0);
    struct tm local;
    if (!localtime_r(&now, &local)) {
        *hours = *minutes = 0;
        return;
    }
    *hours = local.tm_hour;
    *minutes = local.tm_min;
}

/* Calendar time in seconds. */
uint32_t pf_calendar_time(void)
{
    return (uint32_t)time(0);
}
}
