/*
 * fuzz_sfdoors.cpp - libFuzzer target: any bytes as SFDOORS.DAT.
 */
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fz_line_target("SFDOORS.DAT", data, size, 1);
}
