/* wk_chat.cpp - placeholder until this room is built. */
#include "wk_kit.h"

extern "C" {

void chat(void) {}
}
