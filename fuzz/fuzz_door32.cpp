/*
 * fuzz_door32.cpp - libFuzzer target: any bytes as DOOR32.SYS.
 */
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fz_line_target("DOOR32.SYS", data, size, 0);
}
