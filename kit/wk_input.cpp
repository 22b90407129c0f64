/* wk_input.cpp - placeholder until this room is built. */
#include "wk_kit.h"

extern "C" {

void add_to_buffer(uint8_t) {}
uint16_t get_char(void) { return 0; }
void giveup_slice(void) {}
int16_t wk_get_key(int16_t) { return 0; }
void wk_clear_keybuffer(void) {}
void wk_input_str(char *buffer, int16_t, uint8_t, uint8_t) { buffer[0] = 0; }
uint16_t wk_carrier(void) { return 0; }
}
