/*
 * clock.cpp - ticks, time of day and calendar time.
 *
 * The kit's only time base is the PC timer's count, 1,573,040 ticks a day
 * (about 18.2 a second).  Here it comes from CLOCK_MONOTONIC, so it never
 * restarts at midnight nor jumps with the wall clock; it starts at one
 * day's count when the process first asks, so stamps taken early can have
 * periods subtracted without wrapping, and 32 bits last over seven years.
 * clock_gettime for the monotonic clock is answered in the vDSO, without a
 * system call.
 */
#include "clock.h"
#include "wk_platform.h"

#include <time.h>

static int clock_started;
static uint64_t clock_origin;

extern "C" {

uint64_t pf_ticks_in(int64_t seconds, long nanoseconds)
{
    uint64_t scaled = (uint64_t)seconds * PF_TICKS_PER_DAY +
                      (uint64_t)nanoseconds * PF_TICKS_PER_DAY / 1000000000u;
    return scaled / 86400u;
}

uint32_t pf_ticks(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ticks = pf_ticks_in(now.tv_sec, now.tv_nsec);
    if (!clock_started) {
        clock_started = 1;
        clock_origin = ticks;
    }
    return (uint32_t)(ticks - clock_origin + PF_TICKS_PER_DAY);
}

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

uint32_t pf_calendar_time(void)
{
    return (uint32_t)time(0);
}
}
