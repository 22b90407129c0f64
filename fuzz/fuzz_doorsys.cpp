/*
 * fuzz_doorsys.cpp - libFuzzer target: any bytes as DOOR.SYS.
 */
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fz_line_target("DOOR.SYS", data, size, 1);
}
