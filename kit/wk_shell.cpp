/* wk_shell.cpp - placeholder until this room is built. */
#include "wk_kit.h"

extern "C" {

void wk_shell_key(void) {}
int16_t wk_spawn(const char *) { return 0; }
}
