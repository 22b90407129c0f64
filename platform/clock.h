/*
 * clock.h - the tick count's arithmetic, for the clock room, the idle wait
 * and their tests.
 */
#ifndef PF_CLOCK_H
#define PF_CLOCK_H

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PF_TICKS_PER_DAY 1573040u /* as the PC's timer counted them */
/* The clock the tick count is read from (the idle wait times its poll on it). */
#define PF_TICK_CLOCK CLOCK_MONOTONIC_COARSE

/* Ticks in a span of monotonic time, 1,573,040 a day, rounded down. */
uint64_t pf_ticks_in(int64_t seconds, long nanoseconds);
/* Milliseconds of the monotonic clock (the platform's one reading of it
   in milliseconds: waits, stall limits, the key decoder). */
int64_t pf_now_ms(void);
/* Milliseconds until pf_ticks() reaches tick, rounded up and with one step
   of the coarse clock added (a poll's timer may run ahead of it); 0 when
   it has. */
long long pf_ms_until_tick(uint32_t tick);

#ifdef __cplusplus
}
#endif

#endif
