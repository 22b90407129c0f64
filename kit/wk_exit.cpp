/* wk_exit.cpp - placeholder until this room is built. */
#include "wk_kit.h"

extern "C" {

void wk_exit(int16_t errorlevel, uint8_t) { pf_exit(errorlevel & 0xFF); }
}
