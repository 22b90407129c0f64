/*
 * fuzz_chain.cpp - libFuzzer target: any bytes as CHAIN.TXT.
 */
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fz_line_target("CHAIN.TXT", data, size, 1);
}
