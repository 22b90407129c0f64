/* wk_init.cpp - placeholder until this room is built. */
#include "wk_kit.h"

extern "C" {

void wk_init(void) { inited = 1; }
char *makepath(const char *, const char *name) { static char b[80]; b[0] = 0; (void)name; return b; }
}
