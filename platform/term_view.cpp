/* term_view.cpp - placeholder until this room is built. */
#include "wk_platform.h"
#include "pf_internal.h"

extern "C" {

int pf_term_poll_fd(void) { return -1; }
void pf_term_on_ready(void) {}
void pf_term_present(void) {}
void pf_term_suspend(void) {}
void pf_term_resume(void) {}
void pf_term_restore(void) {}
int pf_key_waiting(void) { return 0; }
uint16_t pf_key_read(void) { return 0; }
}
