/* wk_sequence.cpp - placeholder until this room is built. */
#include "wk_kit.h"

extern "C" {

void wk_set_attrib(uint8_t) {}
void wk_set_cursor(int16_t, int16_t) {}
void wk_repeat(uint8_t, uint8_t) {}
void wk_clr_line(void) {}
}
