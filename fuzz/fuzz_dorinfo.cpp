/*
 * fuzz_dorinfo.cpp - libFuzzer target: any bytes as DORINFO1.DEF.
 */
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fz_line_target("DORINFO1.DEF", data, size, 0);
}
