/* wk_dorinfo.cpp - placeholder until this room is built. */
#include "wk_dropfile.h"

extern "C" {

void wk_read_dorinfo(int) {}
}
