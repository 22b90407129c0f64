/*
 * fuzz_callinfo.cpp - libFuzzer target: any bytes as CALLINFO.BBS.
 */
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fz_line_target("CALLINFO.BBS", data, size, 0);
}
