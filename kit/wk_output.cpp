/* wk_output.cpp - placeholder until this room is built. */
#include "wk_kit.h"

extern "C" {

void wk_disp(const char *, int16_t, uint8_t) {}
void wk_putch(uint8_t) {}
void wk_disp_str(const char *) {}
void wk_printf(const char *, ...) {}
void wk_clr_scr(void) { wk_init(); }
}
