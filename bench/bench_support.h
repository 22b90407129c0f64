/*
 * bench_support.h - what the micro benchmarks share.
 *
 * The micro benchmarks link the real kit against the real platform.  This
 * room gives them drop-file folders in temporary directories, a remote call
 * on a socket pair whose far end a thread drains, a guard that turns the
 * platform's process end into a return (the link wraps pf_exit), and a
 * counter of the real system calls the calling thread makes (the kernel's
 * raw_syscalls:sys_enter tracepoint through perf_event_open).
 */
#ifndef BENCH_SUPPORT_H
#define BENCH_SUPPORT_H

#include <cstdint>
#include <functional>
#include <string>

// A new empty folder under the temporary directory.
std::string bs_temp_dir(const char *tag);
// Write bytes into dir/name.
void bs_write_file(const std::string &dir, const char *name, const std::string &bytes);
// A DORINFO1.DEF for a caller; remote when baud is not 0.
std::string bs_dorinfo(int baud, int ansi);

// Run body; the exit code when the platform would have ended the process,
// -1 when body returned.
int bs_guard(const std::function<void()> &body);

// The kit started on a remote ANSI call whose link is one end of a socket
// pair (WK_LINK=fd:N, headless); the far end is drained by a thread.  The
// first call starts it; later calls put the kit's state back as it was right
// after start-up.  False (with why) when the kit could not be started.
bool bs_remote_kit(std::string *why);

// Count the calling thread's system calls; false when the counter cannot
// be had here (no tracefs or perf events).
bool bs_syscalls_open(std::string *why);
// System calls counted since bs_syscalls_open.
uint64_t bs_syscalls(void);

#endif
