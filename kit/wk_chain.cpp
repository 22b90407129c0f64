/* wk_chain.cpp - placeholder until this room is built. */
#include "wk_dropfile.h"

extern "C" {

void wk_read_chain(int) {}
void wk_write_chain(void) {}
void wk_read_callinfo(int) {}
}
