/*
 * micro_kernel.cpp - one kernel pass on a started remote call when nothing
 * is due, and the real system calls such passes make.
 *
 * The count comes from the kernel's raw_syscalls:sys_enter tracepoint for
 * this thread, read around batches of passes outside the timed loop (the
 * benchmark library's own timer calls would count otherwise).  A pass may
 * poll once when the tick has moved on (the poller's state is then due), so
 * the calls of batches in which the tick stood still are counted apart.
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

/* System calls of a fixed run of passes, in batches: a batch in which the
   tick did not move on must make none. */
static void BM_KernelPassSyscalls(benchmark::State &state)
{
    std::string why;
    if (!bs_remote_kit(&why) || !bs_syscalls_open(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    const int64_t passes = state.range(0), batch = 500;
    for (auto _ : state) {
        uint64_t calls = 0, quiet_calls = 0, quiet_batches = 0;
        uint32_t first = pf_ticks();
        for (int64_t done = 0; done < passes; done += batch) {
            /* A first pass takes what fell due when the tick moved on; the
               batch is quiet when the tick still stands at its end. */
            uint32_t t0 = pf_ticks();
            wk_kernal();
            uint64_t c0 = bs_syscalls();
            for (int64_t i = 0; i < batch; i++)
                wk_kernal();
            uint64_t c = bs_syscalls() - c0;
            calls += c;
            if (pf_ticks() == t0) {
                quiet_batches++;
                quiet_calls += c;
            }
        }
        state.counters["passes"] = (double)passes;
        state.counters["syscalls"] = (double)calls;
        state.counters["ticks"] = pf_ticks() - first;
        state.counters["quiet_batches"] = (double)quiet_batches;
        state.counters["quiet_syscalls"] = (double)quiet_calls;
    }
}
BENCHMARK(BM_KernelPassSyscalls)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
