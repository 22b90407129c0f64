/* idle.cpp - placeholder until this room is built. */
#include "wk_platform.h"
#include "pf_internal.h"

extern "C" {

void pf_idle_wait(void) {}
int pf_multitasker(void) { return 0; }
void pf_poll_fresh(void) {}
void pf_poll_stale(void) {}
}
