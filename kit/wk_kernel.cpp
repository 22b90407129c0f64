/* wk_kernel.cpp - placeholder until this room is built. */
#include "wk_kit.h"

extern "C" {

void wk_kernal(void) {}
}
