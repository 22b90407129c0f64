/* wk_exitinfo.cpp - placeholder until this room is built. */
#include "wk_kit.h"

extern "C" {

void wk_read_exitinfo(void) {}
void wk_write_exitinfo(void) {}
}
