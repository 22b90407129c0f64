/* wk_page.cpp - placeholder until this room is built. */
#include "wk_kit.h"

extern "C" {

void wk_page(void) {}
}
