/* wk_dropfile.cpp - placeholder until this room is built. */
#include "wk_dropfile.h"

extern "C" {

void wk_read_dropfile(void) {}
char *first_word(const char *, char *dest) { dest[0] = 0; return dest; }
const char *other_words(const char *) { return ""; }
int wk_write_dropfile(void) { return 1; }
}
