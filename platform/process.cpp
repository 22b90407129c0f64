/* process.cpp - placeholder until this room is built. */
#include "wk_platform.h"
#include "pf_internal.h"
#include <stdlib.h>

extern "C" {
volatile int pf_end_signal;

const char *pf_getenv(const char *) { return 0; }
int pf_spawn(const char *) { return 0; }
int pf_getcwd(char *, int) { return 0; }
int pf_chdir(const char *) { return 0; }
void pf_fatal_line(const char *) {}
void pf_warn_line(const char *) {}
void pf_exit(int code) { exit(code); }
}
