/* wk_sfdoors.cpp - placeholder until this room is built. */
#include "wk_dropfile.h"

extern "C" {

void wk_read_sfdoors(int) {}
void wk_write_sfdoors(void) {}
}
