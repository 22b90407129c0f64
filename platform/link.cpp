/* link.cpp - placeholder until this room is built. */
#include "wk_platform.h"
#include "pf_internal.h"

extern "C" {

uint16_t pf_link_init(int) { return 0; }
void pf_link_set_rate(int, uint8_t) {}
void pf_link_tx(int, uint8_t) {}
uint16_t pf_link_status(int) { return 0; }
uint8_t pf_link_rx(int) { return 0; }
void pf_link_purge(int) {}
void pf_link_lower_dtr(int) {}
void pf_link_release(int) {}
int pf_link_poll_fd(void) { return -1; }
void pf_link_on_ready(int) {}
void pf_link_flush(void) {}
int pf_link_tx_pending(void) { return 0; }
int pf_link_owns_terminal(int) { return 0; }
int pf_link_configured_stdio(void) { return 1; }
void pf_link_restore(void) {}
}
