/*
 * micro_output.cpp - the output path on a remote ANSI call: one 80-character
 * line through wk_printf with colour codes, and attribute changes through
 * wk_set_attrib.  The caller's end of the link is drained by a thread.
 */
#include "bench_support.h"

#include "wk_kit.h"

#include <benchmark/benchmark.h>

/* wk_printf of an 80-character line holding four colour codes. */
static void BM_PrintfLine80(benchmark::State &state)
{
    std::string why;
    if (!bs_remote_kit(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    int i = 0;
    for (auto _ : state) {
        i++;
        wk_printf("@\x0f%-20.20s@\x0e%-20.20s@%c%-20.20s@\x07%-18.18s\n\r", "The quick brown fox",
                  "jumps over the lazy", (char)(1 + i % 15), "dog; pack my box w",
                  "ith five dozen jugs");
    }
    state.SetBytesProcessed(state.iterations() * 80);
}
BENCHMARK(BM_PrintfLine80);

/* wk_set_attrib changing the attribute on every call. */
static void BM_SetAttrib(benchmark::State &state)
{
    std::string why;
    if (!bs_remote_kit(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    static const uint8_t attrs[] = {0x07, 0x1F, 0x4E, 0x0C, 0x8A, 0x70};
    unsigned i = 0;
    for (auto _ : state)
        wk_set_attrib(attrs[i++ % sizeof attrs]);
}
BENCHMARK(BM_SetAttrib);
