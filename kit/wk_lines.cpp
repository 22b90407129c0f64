/* wk_lines.cpp - placeholder until this room is built. */
#include "wk_dropfile.h"

extern "C" {
char dl_line[256];
void toname(char *) {}
}
