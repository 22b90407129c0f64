/* wk_hotkeys.cpp - placeholder until this room is built. */
#include "wk_kit.h"

extern "C" {

int wk_hotkey_dispatch(uint16_t) { return 0; }
}
