/* wk_doorsys.cpp - placeholder until this room is built. */
#include "wk_dropfile.h"

extern "C" {

void wk_read_doorsys(int) {}
void wk_write_doorsys(void) {}
}
