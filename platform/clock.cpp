/* clock.cpp - placeholder until this room is built. */
#include "wk_platform.h"

extern "C" {

uint32_t pf_ticks(void) { return 0; }
void pf_time_of_day(int *h, int *m) { *h = 0; *m = 0; }
uint32_t pf_calendar_time(void) { return 0; }
}
