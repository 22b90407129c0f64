/*
 * micro_kernel.cpp - one kernel pass on a started remote call when nothing
 * is due, and the real system calls such passes make.
 *
 * The count comes from the kernel's raw_syscalls:sys_enter tracepoint for
 * this thread, read around a fixed run of passes outside the timed loop (the
 * benchmark library's own timer calls would count otherwise).  A pass may
 * poll once when the tick has moved on; the ticks that passed are reported
 * beside the count.
 */
#include "bench_support.h"

#include "wk_kit.h"

#include <benchmark/benchmark.h>

/* The time of one pass. */
static void BM_KernelPassIdle(benchmark::State &state)
{
    std::string why;
    if (!bs_remote_kit(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state)
        wk_kernal();
}
BENCHMARK(BM_KernelPassIdle);

/* System calls of a fixed run of passes. */
static void BM_KernelPassSyscalls(benchmark::State &state)
{
    std::string why;
    if (!bs_remote_kit(&why) || !bs_syscalls_open(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    const int64_t passes = state.range(0);
    for (auto _ : state) {
        uint32_t t0 = pf_ticks();
        uint64_t c0 = bs_syscalls();
        for (int64_t i = 0; i < passes; i++)
            wk_kernal();
        uint64_t calls = bs_syscalls() - c0;
        uint32_t ticks = pf_ticks() - t0;
        state.counters["passes"] = (double)passes;
        state.counters["syscalls"] = (double)calls;
        state.counters["ticks"] = ticks;
        state.counters["syscalls_per_pass"] = (double)calls / (double)passes;
    }
}
BENCHMARK(BM_KernelPassSyscalls)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
