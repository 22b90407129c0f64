/*
 * bench_support.cpp - temporary drop-file folders, the remote call on a
 * socket pair, the process-end guard and the system-call counter behind
 * bench_support.h.
 */
#include "bench_support.h"

#include "wk_kit.h"
#include "wk_testing.h"

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

static std::jmp_buf *exit_jump;
static int exit_code;

extern "C" {

[[noreturn]] void __real_pf_exit(int code);

/* The platform's process end, caught while a guard runs. */
[[noreturn]] void __wrap_pf_exit(int code)
{
    if (!exit_jump)
        __real_pf_exit(code);
    exit_code = code;
    std::longjmp(*exit_jump, 1);
}
}

static std::vector<std::string> temp_dirs;

/* Remove the folders made for this run. */
static void bs_remove_temp_dirs(void)
{
    std::error_code ignored;
    for (const std::string &dir : temp_dirs)
        std::filesystem::remove_all(dir, ignored);
}

/* A new empty folder under the temporary directory. */
std::string bs_temp_dir(const char *tag)
{
    if (temp_dirs.empty())
        atexit(bs_remove_temp_dirs);
    const char *base = getenv("TMPDIR");
    std::string path = std::string(base && *base ? base : "/tmp") + "/wk-bench-" + tag + "-XXXXXX";
    if (!mkdtemp(path.data())) {
        perror("mkdtemp");
        exit(1);
    }
    temp_dirs.push_back(path);
    return path;
}

/* Write bytes into dir/name. */
void bs_write_file(const std::string &dir, const char *name, const std::string &bytes)
{
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

/* A DORINFO1.DEF for a caller; remote when baud is not 0. */
std::string bs_dorinfo(int baud, int ansi)
{
    const std::string lines[] = {"GREYFELL BENCH BBS",
                                 "SAM",
                                 "SYSOP",
                                 "COM1",
                                 std::to_string(baud) + " BAUD",
                                 "0",
                                 "JOHN",
                                 "SMITH",
                                 "SPRINGFIELD, OR",
                                 std::to_string(ansi),
                                 "100",
                                 "999"};
    std::string text;
    for (const std::string &line : lines)
        text += line + "\r\n";
    return text;
}

/* Run body; the exit code when the platform would have ended the process. */
int bs_guard(const std::function<void()> &body)
{
    std::jmp_buf here;
    std::jmp_buf *outer = exit_jump;
    exit_jump = &here;
    if (setjmp(here) == 0) {
        body();
        exit_jump = outer;
        return -1;
    }
    exit_jump = outer;
    return exit_code;
}

/* Read and drop everything that arrives on fd, until it closes. */
static void bs_drain(int fd)
{
    static char buf[1 << 16];
    while (read(fd, buf, sizeof buf) > 0) { }
}

/* The kit started once on a remote ANSI call over a socket pair. */
bool bs_remote_kit(std::string *why)
{
    static int state;  // 0 not tried, 1 running, 2 failed
    static std::string failure;
    if (state == 1)
        return true;
    if (state == 2) {
        *why = failure;
        return false;
    }
    state = 2;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        failure = *why = "socketpair failed";
        return false;
    }
    std::thread(bs_drain, sv[0]).detach();
    std::string dir = bs_temp_dir("remote");
    bs_write_file(dir, "DORINFO1.DEF", bs_dorinfo(38400, 1));
    setenv("WK_LINK", ("fd:" + std::to_string(sv[1])).c_str(), 1);
    setenv("WK_CONSOLE", "none", 1);
    setenv("WK_TELNET", "off", 1);
    wk_kit_reset();
    snprintf(wk_control.info_path, sizeof wk_control.info_path, "%s", dir.c_str());
    int code = bs_guard([] { wk_clr_scr(); });
    if (code >= 0) {
        failure = *why = "the kit ended the process at start-up with code " + std::to_string(code);
        return false;
    }
    if (!wk_kit.inited || wk_control.baud == 0) {
        failure = *why = "the kit did not start a remote call";
        return false;
    }
    wk_control.wk_noexit = 1;
    state = 1;
    return true;
}

static int counter_fd = -1;
static uint64_t counter_reads;     // reads of the counter so far
static uint64_t counter_overhead;  // calls one read of the counter adds

static uint64_t bs_counter_raw(void)
{
    uint64_t value = 0;
    if (read(counter_fd, &value, sizeof value) != (ssize_t)sizeof value)
        return 0;
    counter_reads++;
    return value;
}

/* Count the calling thread's system calls through the sys_enter tracepoint. */
bool bs_syscalls_open(std::string *why)
{
    if (counter_fd >= 0)
        return true;
    long id = -1;
    for (const char *path : {"/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
                             "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id"}) {
        std::ifstream in(path);
        if (in >> id)
            break;
        id = -1;
    }
    if (id < 0) {
        *why = "no raw_syscalls:sys_enter tracepoint (tracefs not mounted?)";
        return false;
    }
    perf_event_attr attr;
    memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_TRACEPOINT;
    attr.config = (uint64_t)id;
    int fd = (int)syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0);
    if (fd < 0) {
        *why = std::string("perf_event_open: ") + strerror(errno);
        return false;
    }
    counter_fd = fd;
    uint64_t a = bs_counter_raw();
    uint64_t b = bs_counter_raw();
    counter_overhead = b - a;
    counter_reads = 0;
    return true;
}

/* System calls counted so far, less those the counter's own reads made. */
uint64_t bs_syscalls(void)
{
    uint64_t raw = bs_counter_raw();
    return raw - counter_reads * counter_overhead;
}
