/* wk_status.cpp - placeholder until this room is built. */
#include "wk_kit.h"

extern "C" {

void wk_set_statusline(uint8_t) {}
void display_time(void) {}
void display_date(const char *) {}
void display_flags(uint8_t) {}
void store_cursor(void) {}
void restore_cursor(void) {}
void wk_status_refresh(void) {}
}
