#!/usr/bin/python3
"""e2e.py - every benchmark of the kit in one table.

    bench/e2e.py BUILD [--runs N] [--doors N] [--quick]

Runs the micro benchmarks (BUILD/bench/bench_micro), then the end-to-end
ones against the real binaries: start to prompt of the quote door against
/bin/true on a socket pair and on a pseudo-terminal, key to exit latency
(also with DOOR.SYS on the disk, against a door without the kit; and a
call that changed its time, its DOOR.SYS written back, beside the same
call unchanged, on the disk and on a tmpfs) and a storm of doors started
at once, a storm of keys given at once to 1000 doors whose files are
written back, bulk output of the flood door
against raw loops (one write per line, or 64 KiB writes) on a socket pair
and on loopback TCP, idle CPU of one door and of many doors waiting at
once, the wake-ups of an idle headless door, peak memory headless and
with the terminal view, and the first screen of a sysop attaching to an
idle and to a busy door.  Pairs are interleaved and the figures are medians.
Prints the table and writes it, with the machine it ran on and its load,
to bench/RESULTS.md.
"""

import argparse
import datetime
import fcntl
import hashlib
import json
import os
import platform
import resource
import shutil
import select
import selectors
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROMPT = b"Press Any Key To Continue..."
FLOOD_LINES = 12800
FOLDERS = []  # temporary folders, removed at the end
RUNTIME = []  # the run's runtime folder, once made


# ---- Drop-file folders -------------------------------------------------------

def dorinfo(baud, ansi):
    lines = ["GREYFELL BENCH BBS", "SAM", "SYSOP", "COM1", "%d BAUD" % baud, "0",
             "JOHN", "SMITH", "SPRINGFIELD, OR", str(ansi), "100", "999"]
    return "".join(l + "\r\n" for l in lines).encode()


def door_folder(ansi=1):
    """A folder with a remote DORINFO1.DEF and the two quote files."""
    d = tempfile.mkdtemp(prefix="wk-bench-")
    FOLDERS.append(d)
    with open(os.path.join(d, "DORINFO1.DEF"), "wb") as f:
        f.write(dorinfo(38400, ansi))
    quote_files(d)
    return d


def quote_files(d):
    """HEADER.TXT and QUOTES.TXT in folder d."""
    with open(os.path.join(d, "HEADER.TXT"), "wb") as f:
        f.write(b"Greyfell Quote Door\r\n\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\r\n")
    with open(os.path.join(d, "QUOTES.TXT"), "wb") as f:
        f.write(b"The quote file.\r\n")
        for i in range(40):
            f.write(b"\r\nQuote number %d, a line of wisdom.\r\n  -- Someone %d\r\n" % (i, i))


def door_sys(baud=38400, minutes=60, node=1):
    """A full-form DOOR.SYS as hosts write it today (52 lines), remote."""
    body = ["COM1:", "38400", "8", str(node), str(baud), "Y", "Y", "Y", "Y", "JOHN SMITH",
            "SPRINGFIELD, OR", "555-1212", "555-3434", "SECRET", "100", "12",
            "01-15-93", "3600", str(minutes), "GR", "24", "Y", "1,2,3", "7",
            "12-31-99", "42", "5", "6", "100"]
    while len(body) < 52:
        body.append("EXTRA LINE %d" % len(body))
    return "".join(l + "\r\n" for l in body).encode()


def fs_type(path):
    """The file system type of path, as stat -f names it."""
    try:
        out = subprocess.run(["stat", "-f", "-c", "%T", path], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, timeout=10)
        return out.stdout.decode().strip() or "unknown"
    except (OSError, subprocess.SubprocessError):
        return "unknown"


def disk_root():
    """A folder on the machine's disk (never a tmpfs) for drop files that are
    written back: /var/tmp, else beside the benchmarks."""
    for base in ("/var/tmp", os.path.join(HERE, "..", "build")):
        if os.path.isdir(base) and fs_type(base) not in ("tmpfs", "ramfs", "unknown"):
            d = tempfile.mkdtemp(prefix="wk-bench-", dir=base)
            FOLDERS.append(d)
            return d
    raise RuntimeError("no folder on a disk (not tmpfs) found for the drop files")


def tmpfs_root():
    """A folder on a tmpfs (/dev/shm), or None when there is none."""
    if os.path.isdir("/dev/shm") and fs_type("/dev/shm") == "tmpfs":
        d = tempfile.mkdtemp(prefix="wk-bench-", dir="/dev/shm")
        FOLDERS.append(d)
        return d
    return None


def door_sys_nodes(root, n):
    """n node folders under root, each with a DOOR.SYS of its own node
    (1 to n, as a host's nodes are); their paths."""
    nodes = []
    for i in range(n):
        node = os.path.join(root, "n%d" % i)
        os.makedirs(node, exist_ok=True)
        with open(os.path.join(node, "DOOR.SYS"), "wb") as f:
            f.write(door_sys(node=i + 1))
        nodes.append(node)
    return nodes


def installed_copies(build):
    """The programs the end-to-end rows run, copied into a scratch folder as
    an install copies them: a door runs from an installed file, and the file
    the linker wrote starts and ends measurably slower than a copy of it
    (about 80 us more CPU to the prompt for the quote door on the machine
    this was found on), which would charge the larger binary for the build
    rather than for the kit.  The folder that stands in for build."""
    d = tempfile.mkdtemp(prefix="wk-bench-installed-")
    FOLDERS.append(d)
    os.makedirs(os.path.join(d, "bench"))
    for name in ("quotes", "flood", "bench/nokit_door", "bench/nokit_door_dynamic", "bench/rawloop",
                 "bench/bulk_ref", "bench/charged_quotes", "bench/line_door"):
        shutil.copy2(os.path.join(build, name), os.path.join(d, name))
    return d


def runtime_folder():
    """This run's own XDG_RUNTIME_DIR: the doors' node sockets go there, so
    no client probing the shared /tmp/wk-UID (another session's wk-sysop,
    tests, doors starting on the same node) wakes a door being measured."""
    if not RUNTIME:
        d = tempfile.mkdtemp(prefix="wk-bench-run-")
        FOLDERS.append(d)
        RUNTIME.append(d)
    return RUNTIME[0]


def door_env(**extra):
    env = {"PATH": "/usr/bin:/bin", "HOME": os.environ.get("HOME", "/root"),
           "TERM": "dumb", "WK_CONSOLE": "none", "XDG_RUNTIME_DIR": runtime_folder()}
    env.update(extra)
    return env


# ---- Processes -----------------------------------------------------------------

def spawn(argv, env, link_fd, as_fd=None, stdio=True):
    """Start argv with link_fd on standard input and output (and/or on as_fd)."""
    actions = []
    if stdio:
        actions += [(os.POSIX_SPAWN_DUP2, link_fd, 0), (os.POSIX_SPAWN_DUP2, link_fd, 1)]
    else:
        actions += [(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
                    (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0)]
    if as_fd is not None:
        actions.append((os.POSIX_SPAWN_DUP2, link_fd, as_fd))
    actions.append((os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0))
    return os.posix_spawn(argv[0], argv, env, file_actions=actions)


def read_until(fd, needle, timeout=10.0, buf=None):
    """Read fd until needle has arrived; the bytes read."""
    data = bytearray() if buf is None else buf
    end = time.monotonic() + timeout
    sel = selectors.DefaultSelector()
    sel.register(fd, selectors.EVENT_READ)
    try:
        while needle not in data:
            left = end - time.monotonic()
            if left <= 0:
                raise RuntimeError("timed out waiting for %r; got %r" % (needle, bytes(data[-200:])))
            if not sel.select(left):
                continue
            chunk = os.read(fd, 65536)
            if not chunk:
                raise RuntimeError("link closed before %r; got %r" % (needle, bytes(data[-200:])))
            data += chunk
    finally:
        sel.close()
    return data


def wait_asleep(pid, timeout=2.0):
    """Wait until the process sleeps (state S in /proc/PID/stat): a door at
    its prompt has finished its start-up and waits for the key, as it has
    long done when a caller presses one."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        with open("/proc/%d/stat" % pid) as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "S":
                return
    raise RuntimeError("process %d never went to sleep" % pid)


def drain_to_eof(fd):
    n = 0
    while True:
        chunk = os.read(fd, 1 << 20)
        if not chunk:
            return n
        n += len(chunk)


def reap(pid):
    """Kill a door that is still running and wait for it (0: none)."""
    if pid:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)


def wait_exit(pid, timeout=10.0):
    """Exit code of pid; killed (and an error) when it does not end in time."""
    end = time.monotonic() + timeout
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        if time.monotonic() > end:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            raise RuntimeError("process %d did not end in time" % pid)
        time.sleep(0.001)


def kill_all(pids):
    """Kill and reap every door of pids that is still running."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        except OSError:
            pass


def raise_nofile(doors):
    """Descriptors enough for doors links (two ends each) and more."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = doors * 2 + 256
    if soft < want:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(want, hard), hard))


def interleaved(runs, kinds):
    """Which of kinds (0 to kinds-1) to run next, runs times each: forwards
    in even runs, backwards in odd ones, so that none always goes first."""
    for i in range(runs):
        yield from (range(kinds) if i % 2 == 0 else reversed(range(kinds)))


def spawn_pty(argv, env):
    """Start argv in a new session with a new pseudo-terminal as standard
    input and output, as a host's node starts a door: (pid, the master,
    the perf_counter ns just before the start)."""
    master, slave = os.openpty()
    try:
        actions = [(os.POSIX_SPAWN_OPEN, 0, os.ttyname(slave), os.O_RDWR, 0),
                   (os.POSIX_SPAWN_DUP2, 0, 1),
                   (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0)]
        t0 = time.perf_counter_ns()
        pid = os.posix_spawn(argv[0], argv, env, file_actions=actions, setsid=True)
    except BaseException:
        os.close(master)
        raise
    finally:
        os.close(slave)
    return pid, master, t0


def key_exit_once(argv, env):
    """ns from a key given to argv, started on a socket pair and asleep at
    its prompt, until it is reaped."""
    host, door = socket.socketpair()
    pid = spawn(argv, env, door.fileno())
    door.close()
    try:
        read_until(host.fileno(), PROMPT)
        wait_asleep(pid)
        t0 = time.perf_counter_ns()
        os.write(host.fileno(), b" ")
        os.waitpid(pid, 0)
        dt = time.perf_counter_ns() - t0
        pid = None
        return dt
    finally:
        host.close()
        reap(pid)


def spawn_watched(argvs, env, sel, pids, hosts):
    """Start every argv at once, each on a socket pair of its own: its pid
    into pids, the host end (non-blocking) into hosts and into sel for
    reading, a bytearray as its data."""
    for argv in argvs:
        host, door = socket.socketpair()
        pids.append(spawn(argv, env, door.fileno()))
        door.close()
        hosts.append(host)
        host.setblocking(False)
        sel.register(host, selectors.EVENT_READ, bytearray())


def arrivals(sel, late):
    """(key, bytes) as each socket sel watches brings them (b"" at its end),
    until sel watches none; an error when a minute passes first (late: its
    text, given the count of sockets still watched)."""
    end = time.monotonic() + 60
    while sel.get_map():
        if time.monotonic() > end:
            raise RuntimeError(late % len(sel.get_map()))
        for key, _ in sel.select(1.0):
            try:
                chunk = key.fileobj.recv(65536)
            except BlockingIOError:
                continue
            except OSError:
                chunk = b""
            yield key, chunk


def cpu_ns(pid):
    """CPU time of pid in ns: schedstat when there, else utime+stime from stat."""
    try:
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        pass
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    hz = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) * 1_000_000_000 // hz


def stat_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def vm_hwm_kb(pid):
    """VmHWM of pid in kB, None when it is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def peak_until_gone(pid, last, each=None):
    """The highest VmHWM of pid from last on, read until it is gone; each()
    runs between readings (to drain a terminal, say)."""
    while True:
        v = vm_hwm_kb(pid)
        if v is None or v == 0:
            return last
        last = max(last, v)
        if each:
            each()


# ---- Micro benchmarks ---------------------------------------------------------

def run_micro(build, quick):
    exe = os.path.join(build, "bench", "bench_micro")
    out = tempfile.mktemp(suffix=".json")
    args = [exe, "--benchmark_out=" + out, "--benchmark_out_format=json",
            "--benchmark_min_time=%s" % ("0.05" if quick else "0.5"), "--benchmark_format=console"]
    proc = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
    sys.stdout.write(proc.stdout.decode(errors="replace"))
    with open(out) as f:
        data = json.load(f)
    os.unlink(out)
    return {b["name"]: b for b in data["benchmarks"]}


def ns_of(b):
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
    return b["real_time"] * scale


# ---- End-to-end measures -----------------------------------------------------

def start_quotes(build, folder, env):
    host, door = socket.socketpair()
    pid = spawn([os.path.join(build, "quotes"), "."], env, door.fileno())
    door.close()
    return pid, host


def quote_and_true(build, folder, runs):
    """Interleaved runs: start -> prompt of quotes, /bin/true start -> exit,
    key -> exit of quotes, and start -> prompt of the static no-kit C door.
    Lists of ns."""
    env = door_env()
    prompt, true, key, bare = [], [], [], []
    for which in interleaved(runs, 3):
        if which == 2:
            host, door = socket.socketpair()
            t0 = time.perf_counter_ns()
            pid = spawn([os.path.join(build, "bench", "nokit_door")], env, door.fileno())
            try:
                read_until(host.fileno(), PROMPT)
                bare.append(time.perf_counter_ns() - t0)
                os.write(host.fileno(), b" ")
                os.waitpid(pid, 0)
                pid = None
            finally:
                door.close()
                host.close()
                reap(pid)
            continue
        if which == 1:
            host, door = socket.socketpair()
            t0 = time.perf_counter_ns()
            pid = spawn(["/bin/true"], env, door.fileno())
            os.waitpid(pid, 0)
            true.append(time.perf_counter_ns() - t0)
            door.close()
            host.close()
            continue
        host, door = socket.socketpair()
        t0 = time.perf_counter_ns()
        pid = spawn([os.path.join(build, "quotes"), "."], env, door.fileno())
        try:
            read_until(host.fileno(), PROMPT)
            prompt.append(time.perf_counter_ns() - t0)
            wait_asleep(pid)
            t2 = time.perf_counter_ns()
            os.write(host.fileno(), b" ")
            os.waitpid(pid, 0)
            key.append(time.perf_counter_ns() - t2)
            pid = None
        finally:
            door.close()
            host.close()
            reap(pid)
    return prompt, true, key, bare


def key_exit_disk(build, root, node, runs):
    """Interleaved key -> exit of quotes (DOOR.SYS written back on the disk),
    of quotes without its sysop socket and of the door without the kit;
    lists of ns."""
    envs = (door_env(), door_env(WK_SYSOP="off"), door_env())
    times = ([], [], [])
    for which in interleaved(runs, 3):
        argv = ([os.path.join(build, "quotes"), node] if which < 2
                else [os.path.join(build, "bench", "nokit_door")])
        times[which].append(key_exit_once(argv, envs[which]))
    return times


def charged(build, unchanged=False):
    """The quote door charged a minute at its end, or the same door told to
    take nothing; argv without the folder."""
    exe = os.path.join(build, "bench", "charged_quotes")
    return [exe, "--unchanged"] if unchanged else [exe]


def minutes_line(node):
    """Line 19 (minutes left) of the DOOR.SYS in folder node."""
    with open(os.path.join(node, "DOOR.SYS"), "rb") as f:
        return f.read().split(b"\r\n")[18]


def key_exit_changed(build, node, runs):
    """Interleaved key -> exit of the quote door charged a minute (its
    DOOR.SYS written back) and of the same program taking nothing (the file
    left alone), without the sysop socket, the drop file laid anew before
    each run; lists of ns: changed, unchanged."""
    env = door_env(WK_SYSOP="off")
    data = door_sys(minutes=60)
    times = ([], [])
    for which in interleaved(runs, 2):
        with open(os.path.join(node, "DOOR.SYS"), "wb") as f:
            f.write(data)
        times[which].append(key_exit_once(charged(build, which == 1) + [node], env))
        want = b"60" if which else b"59"
        if minutes_line(node) != want:
            raise RuntimeError("the minutes line is %r, not %r" % (minutes_line(node), want))
    return times


def key_storm_once(argvs, env):
    """Start every argv at once, each on its own socket pair, wait until
    each has shown its prompt and sleeps, then give every one its key at
    once; ns from the first key until the last is reaped."""
    hosts, pids = [], []
    sel = selectors.DefaultSelector()
    try:
        spawn_watched(argvs, env, sel, pids, hosts)
        for key, chunk in arrivals(sel, "key storm: %d doors never prompted"):
            if not chunk:
                raise RuntimeError("key storm: a door ended before its prompt")
            key.data.extend(chunk)
            if PROMPT in key.data:
                sel.unregister(key.fileobj)
        for pid in pids:
            wait_asleep(pid, 10.0)
        t0 = time.perf_counter_ns()
        for host in hosts:
            host.send(b" ")
        for pid in pids:
            os.waitpid(pid, 0)
        pids = []
        return time.perf_counter_ns() - t0
    finally:
        sel.close()
        for host in hosts:
            host.close()
        kill_all(pids)


def key_storm(build, root, doors, runs):
    """Interleaved storms of keys given at once to doors waiting at their
    prompts: the quote door charged a minute (each its own node folder, its
    DOOR.SYS on the disk written back), the same door unchanged, the charged
    door with its sysop socket, and the door without the kit; every drop
    file laid anew and the disk synced before each storm.  Lists of ns in
    that order."""
    raise_nofile(doors)
    root = os.path.join(root, "keys")
    nodes = door_sys_nodes(root, doors)
    off, on = door_env(WK_SYSOP="off"), door_env()
    kinds = (([charged(build) + [n] for n in nodes], off),
             ([charged(build, True) + [n] for n in nodes], off),
             ([charged(build) + [n] for n in nodes], on),
             ([[os.path.join(build, "bench", "nokit_door")]] * doors, off))
    times = tuple([] for _ in kinds)
    for which in interleaved(runs, len(kinds)):
        door_sys_nodes(root, doors)
        os.sync()
        argvs, env = kinds[which]
        times[which].append(key_storm_once(argvs, env))
        if which in (0, 2) and any(minutes_line(n) != b"59" for n in nodes):
            raise RuntimeError("key storm: a drop file was not written back")
    return times


def storm_once(argvs, env):
    """Start every argv at once, each on its own socket pair, give each a key
    at its prompt; ns from the first start until the last is reaped."""
    sel = selectors.DefaultSelector()
    t0 = time.perf_counter_ns()
    pids = []
    try:
        spawn_watched(argvs, env, sel, pids, [])
        for key, chunk in arrivals(sel, "storm: %d doors never ended"):
            if not chunk:
                sel.unregister(key.fileobj)
                key.fileobj.close()
                continue
            seen = key.data
            if seen is not None:
                seen += chunk
                if PROMPT in seen:
                    key.fileobj.send(b" ")
                    sel.modify(key.fileobj, selectors.EVENT_READ, None)
        for pid in pids:
            os.waitpid(pid, 0)
        pids = []
        return time.perf_counter_ns() - t0
    finally:
        for key in list(sel.get_map().values()):
            key.fileobj.close()
        sel.close()
        kill_all(pids)


def storm(build, root, doors, runs):
    """Interleaved storms of quotes (each its own node folder with DOOR.SYS
    on the disk) and of the door without the kit; lists of ns."""
    raise_nofile(doors)
    nodes = door_sys_nodes(root, doors)
    env = door_env()
    kit_argvs = [[os.path.join(build, "quotes"), node] for node in nodes]
    bare_argvs = [[os.path.join(build, "bench", "nokit_door")]] * doors
    kit, bare = [], []
    for which in interleaved(runs, 2):
        if which == 0:
            kit.append(storm_once(kit_argvs, env))
        else:
            bare.append(storm_once(bare_argvs, env))
    return kit, bare


def pty_start(build, folder, runs):
    """Interleaved start -> prompt of quotes with a pseudo-terminal as its
    link (standard input and output, the host's usual way) and start -> exit
    of /bin/true on the same kind of terminal; lists of ns."""
    env = door_env(TERM="xterm")
    door_t, true_t = [], []
    for which in interleaved(runs, 2):
        argv = [os.path.join(build, "quotes"), "."] if which == 0 else ["/bin/true"]
        pid, master, t0 = spawn_pty(argv, env)
        try:
            if which == 0:
                read_until(master, PROMPT)
                door_t.append(time.perf_counter_ns() - t0)
                os.write(master, b" ")
                drain_pty(master)
                wait_exit(pid)
            else:
                os.waitpid(pid, 0)
                true_t.append(time.perf_counter_ns() - t0)
            pid = None
        finally:
            os.close(master)
            reap(pid)
    return door_t, true_t


def drain_pty(master):
    """Read a pseudo-terminal's output until its other side is closed."""
    while True:
        r, _, _ = select.select([master], [], [], 5.0)
        if not r:
            return
        try:
            if not os.read(master, 65536):
                return
        except OSError:
            return


def switches(pid):
    """Voluntary context switches of pid (each one a sleep, so each wake-up
    after it one more)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    raise RuntimeError("no voluntary_ctxt_switches for %d" % pid)


def wakeups_start(build, folder):
    """A headless quotes waiting at its prompt, and its count so far."""
    pid, host = start_quotes(build, folder, door_env())
    try:
        read_until(host.fileno(), PROMPT)
        time.sleep(0.2)
        return pid, host, time.monotonic(), switches(pid)
    except Exception:
        host.close()
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        raise


def wakeups_end(state, seconds):
    """Wake-ups of the door of wakeups_start over seconds from its start."""
    pid, host, t0, v0 = state
    try:
        left = t0 + seconds - time.monotonic()
        if left > 0:
            time.sleep(left)
        v1 = switches(pid)
        os.write(host.fileno(), b" ")
        wait_exit(pid)
        pid = None
        return v1 - v0
    finally:
        host.close()
        reap(pid)


def link_pair(kind):
    """(host end, door end) of a new link: a socket pair or loopback TCP."""
    if kind == "tcp":
        lst = socket.socket()
        lst.bind(("127.0.0.1", 0))
        lst.listen(1)
        door = socket.create_connection(lst.getsockname())
        host, _ = lst.accept()
        lst.close()
        return host, door
    return socket.socketpair()


def bulk(build, runs, tcp):
    """Interleaved runs of flood and rawloop with one write() per line:
    lists of ns to end of file and reaping, and flood's bytes."""
    folder = door_folder(ansi=0)
    os.chdir(folder)
    env = door_env(WK_TELNET="off")
    flood, raw, sizes = [], [], []
    for which in interleaved(runs, 2):
        host, door = link_pair("tcp" if tcp else "socket")
        if which == 0:
            argv = [os.path.join(build, "flood"), ".", str(FLOOD_LINES)]
            e = dict(env, WK_LINK="fd:3") if tcp else env
        else:
            argv = [os.path.join(build, "bench", "rawloop"), "3" if tcp else "1", str(FLOOD_LINES)]
            e = env
        t0 = time.perf_counter_ns()
        pid = spawn(argv, e, door.fileno(), as_fd=3 if tcp else None, stdio=not tcp)
        door.close()
        n = drain_to_eof(host.fileno())
        _, status, _ = os.wait4(pid, 0)   # the link is closed: it is ending
        dt = time.perf_counter_ns() - t0
        host.close()
        if which == 0:
            if n < FLOOD_LINES * 80:
                raise RuntimeError("flood sent %d bytes (exit %d), expected at least %d"
                                   % (n, os.waitstatus_to_exitcode(status), FLOOD_LINES * 80))
            flood.append(dt)
            sizes.append(n)
        else:
            raw.append(dt)
    return flood, raw, sizes


def drain_timed(fd, tty=False):
    """Read fd until end of file (a terminal's master: until its other side
    is gone); the bytes, the time of the read that brought the last of
    them (perf_counter ns) and a digest of them."""
    n, last = 0, None
    digest = hashlib.sha1()
    while True:
        try:
            chunk = os.read(fd, 1 << 20)
        except OSError:
            if tty:
                break
            raise
        if not chunk:
            break
        last = time.perf_counter_ns()
        n += len(chunk)
        digest.update(chunk)
    return n, last, digest.hexdigest()


def bulk_vs_ref(build, runs, kind, lines):
    """Interleaved runs of flood and of bulk_ref (the same bytes in 64 KiB
    writes), both started alike on kind ("socket", "tcp" or "pty"): lists
    of ns from the start to the caller's last byte, the bytes, and flood's
    CPU (ns, user and system, at reaping).  Each run's bytes must be the
    reference's."""
    folder = door_folder(ansi=0)
    os.chdir(folder)
    env = door_env(WK_TELNET="off", TERM="xterm" if kind == "pty" else "dumb")
    if kind == "tcp":
        env["WK_LINK"] = "fd:3"
    times, cpu, seen = ([], []), [], set()
    size = 0
    for which in interleaved(runs, 2):
        prog = "flood" if which == 0 else os.path.join("bench", "bulk_ref")
        argv = [os.path.join(build, prog), ".", str(lines)]
        pid = None
        if kind == "pty":
            pid, master, t0 = spawn_pty(argv, env)
            host_fd, closer = master, (lambda: os.close(master))
        else:
            host, door = link_pair(kind)
            t0 = time.perf_counter_ns()
            pid = spawn(argv, env, door.fileno(), as_fd=3 if kind == "tcp" else None,
                        stdio=kind != "tcp")
            door.close()
            host_fd, closer = host.fileno(), host.close
        try:
            n, last, digest = drain_timed(host_fd, tty=kind == "pty")
            _, status, usage = os.wait4(pid, 0)
            pid = None
        finally:
            closer()
            reap(pid)
        code = os.waitstatus_to_exitcode(status)
        if code != 10 or last is None:
            raise RuntimeError("%s ended with %d after %d bytes" % (prog, code, n))
        seen.add(digest)
        size = n
        times[which].append(last - t0)
        if which == 0:
            cpu.append(int((usage.ru_utime + usage.ru_stime) * 1e9))
    if len(seen) != 1:
        raise RuntimeError("flood and the reference sent different bytes (%d kinds)" % len(seen))
    return times[0], times[1], size, cpu


def start_waiting(argv, doors, procs, batch=50):
    """Start doors copies of argv, batch at a time, each on a socket pair
    and with a sysop socket of its own, as each node of a host has (on one
    name every door started after the first would probe the first's), and
    wait until each shows its prompt; (pid, host end) into procs."""
    socks = tempfile.mkdtemp(prefix="wk-bench-")
    FOLDERS.append(socks)
    for start in range(0, doors, batch):
        group = []
        for i in range(start, min(start + batch, doors)):
            host, door = socket.socketpair()
            env = door_env(WK_SYSOP=os.path.join(socks, "n%d.sock" % i))
            group.append((spawn(argv, env, door.fileno()), host))
            door.close()
        procs += group
        for pid, host in group:
            read_until(host.fileno(), PROMPT, timeout=30.0)


def end_waiting(procs):
    """Give each door of procs its key and reap it (killed when they have
    not all ended within 20 s); their host ends closed."""
    for pid, host in procs:
        try:
            os.write(host.fileno(), b" ")
        except OSError:
            pass
    end = time.monotonic() + 20
    left = {pid for pid, _ in procs}
    while left and time.monotonic() < end:
        for pid in list(left):
            done, _ = os.waitpid(pid, os.WNOHANG)
            if done:
                left.discard(pid)
        time.sleep(0.01)
    kill_all(left)
    for _, host in procs:
        host.close()


def pss_kb(pid):
    """Proportional set size of pid in kB (smaps_rollup)."""
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    raise RuntimeError("no Pss for %d" % pid)


def pss_per_door(build, folder, doors, batch=50):
    """PSS per door, in kB, of doors waiting at their prompts all at once:
    the quote door (each its own sysop socket, as each node has), the
    static and the dynamic no-kit C door, one kind after the other."""
    raise_nofile(doors)
    kinds = ([os.path.join(build, "quotes"), "."], [os.path.join(build, "bench", "nokit_door")],
             [os.path.join(build, "bench", "nokit_door_dynamic")])
    result = []
    for argv in kinds:
        procs = []
        try:
            start_waiting(argv, doors, procs, batch)
            for pid, _ in procs:
                wait_asleep(pid, 10.0)
            result.append(sum(pss_kb(pid) for pid, _ in procs) / doors)
        finally:
            end_waiting(procs)
    return result


def idle_one(build, folder, seconds):
    """CPU of one door waiting for a key: (percent by schedstat, stat ticks)."""
    pid, host = start_quotes(build, folder, door_env())
    try:
        read_until(host.fileno(), PROMPT)
        wait_asleep(pid)   # its start-up done: from here it only waits
        c0, s0 = cpu_ns(pid), stat_ticks(pid)
        time.sleep(seconds)
        c1, s1 = cpu_ns(pid), stat_ticks(pid)
        os.write(host.fileno(), b" ")
        wait_exit(pid)
        pid = None
    finally:
        host.close()
        reap(pid)
    return (c1 - c0) / (seconds * 1e9) * 100.0, s1 - s0


def idle_many(build, folder, doors, seconds, batch=50):
    """Total CPU of many doors waiting at once, percent of one core."""
    raise_nofile(doors)
    procs = []  # (pid, host socket)
    try:
        start_waiting([os.path.join(build, "quotes"), "."], doors, procs, batch)
        time.sleep(0.5)
        c0 = sum(cpu_ns(pid) for pid, _ in procs)
        t0 = time.monotonic()
        time.sleep(seconds)
        c1 = sum(cpu_ns(pid) for pid, _ in procs)
        elapsed = time.monotonic() - t0
        return (c1 - c0) / (elapsed * 1e9) * 100.0
    finally:
        end_waiting(procs)


def peak_headless(build, folder, runs=3):
    """VmHWM in kB of quotes on a socket pair, the last reading before exit."""
    best = 0
    for _ in range(runs):
        pid, host = start_quotes(build, folder, door_env())
        try:
            read_until(host.fileno(), PROMPT)
            last = vm_hwm_kb(pid)
            os.write(host.fileno(), b" ")
            last = peak_until_gone(pid, last)
            wait_exit(pid)
            pid = None
            best = max(best, last)
        finally:
            host.close()
            reap(pid)
    return best


def peak_terminal(build, folder):
    """VmHWM in kB of quotes whose controlling terminal is a pty (the
    sysop's console, WK_CONSOLE=terminal) and whose caller connects back
    over loopback TCP."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    slave_name = os.ttyname(slave)
    lst = socket.socket()
    lst.bind(("127.0.0.1", 0))
    lst.listen(1)
    port = lst.getsockname()[1]
    env = door_env(TERM="xterm", WK_CONSOLE="terminal", WK_LINK="connect:127.0.0.1:%d" % port)
    argv = [os.path.join(build, "quotes"), "."]
    actions = [(os.POSIX_SPAWN_OPEN, 0, slave_name, os.O_RDWR, 0),
               (os.POSIX_SPAWN_DUP2, 0, 1), (os.POSIX_SPAWN_DUP2, 0, 2)]
    pid = os.posix_spawn(argv[0], argv, env, file_actions=actions, setsid=True)
    os.close(slave)
    host = None
    screen = bytearray()
    try:
        sel = selectors.DefaultSelector()
        sel.register(master, selectors.EVENT_READ, "pty")
        sel.register(lst, selectors.EVENT_READ, "listen")
        data = bytearray()
        end = time.monotonic() + 10
        while PROMPT not in data:
            if time.monotonic() > end:
                raise RuntimeError("terminal view: no prompt; caller got %r, console %r"
                                   % (bytes(data[-100:]), bytes(screen[-100:])))
            for key, _ in sel.select(0.5):
                if key.data == "listen":
                    host, _ = lst.accept()
                    sel.unregister(lst)
                    sel.register(host, selectors.EVENT_READ, "host")
                elif key.data == "pty":
                    try:
                        screen += os.read(master, 65536)
                    except OSError:
                        sel.unregister(master)
                else:
                    chunk = os.read(host.fileno(), 65536)
                    if not chunk:
                        raise RuntimeError("terminal view: link closed early")
                    data += chunk
        last = vm_hwm_kb(pid)
        os.write(host.fileno(), b" ")

        def drain_terminal():
            if select_ready(master):
                try:
                    os.read(master, 65536)
                except OSError:
                    pass

        last = peak_until_gone(pid, last, drain_terminal)
        wait_exit(pid)
        pid = None
        return last
    finally:
        lst.close()
        if host:
            host.close()
        os.close(master)
        reap(pid)


def attach_once(path):
    """One attach as wk-sysop makes it (connect, the ATTACH line, the
    ATTACHED answer, frames): ns from the connect to the first screen's
    output frame held whole, then a detach awaited to the door's close."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        t0 = time.perf_counter_ns()
        s.connect(path)
        s.sendall(b"ATTACH 25 80 1 xterm\n")
        data = bytearray()
        end = time.monotonic() + 10
        got = None
        while got is None:
            left = end - time.monotonic()
            if left <= 0:
                raise RuntimeError("attach: no first screen; got %r" % bytes(data[:80]))
            r, _, _ = select.select([s], [], [], left)
            if not r:
                continue
            chunk = s.recv(1 << 17)
            if not chunk:
                raise RuntimeError("attach: the door closed; got %r" % bytes(data[:80]))
            data += chunk
            nl = data.find(b"\n")
            if nl < 0:
                continue
            if not data.startswith(b"ATTACHED "):
                raise RuntimeError("attach: answered %r" % bytes(data[:nl]))
            at = nl + 1
            while at + 3 <= len(data):
                kind, size = data[at], data[at + 1] << 8 | data[at + 2]
                if at + 3 + size > len(data):
                    break
                if kind == ord("O"):
                    got = time.perf_counter_ns() - t0
                    break
                at += 3 + size
        s.sendall(b"Q\x00")
        s.settimeout(10)
        while s.recv(1 << 17):
            pass
        return got
    finally:
        s.close()


def attach_rows(build, folder, attaches):
    """Attach -> first screen of a door waiting at its prompt (quotes) and
    of one busy sending (flood, its caller read by cat as fast as it can),
    each attach after a pause of 5 to 30 ms so that it finds the door at any
    point of its tick: {"idle": [ns], "busy": [ns]}."""
    import random
    socks = tempfile.mkdtemp(prefix="wk-bench-")
    FOLDERS.append(socks)
    out = {}
    for which in ("idle", "busy"):
        path = os.path.join(socks, "%s.sock" % which)
        env = door_env(WK_SYSOP=path)
        host, door = socket.socketpair()
        drain = None
        if which == "idle":
            pid = spawn([os.path.join(build, "quotes"), "."], env, door.fileno())
        else:
            pid = spawn([os.path.join(build, "flood"), ".", "1000000000"], env, door.fileno())
        door.close()
        try:
            if which == "idle":
                read_until(host.fileno(), PROMPT)
                wait_asleep(pid)
            else:
                drain = os.posix_spawn("/bin/cat", ["cat"], {},
                                       file_actions=[(os.POSIX_SPAWN_DUP2, host.fileno(), 0),
                                                     (os.POSIX_SPAWN_OPEN, 1, "/dev/null",
                                                      os.O_WRONLY, 0)])
            end = time.monotonic() + 10
            while not os.path.exists(path):
                if time.monotonic() > end:
                    raise RuntimeError("%s door: no socket at %s" % (which, path))
                time.sleep(0.01)
            times = []
            rng = random.Random(29)
            for _ in range(attaches):
                time.sleep(rng.uniform(0.005, 0.030))
                times.append(attach_once(path))
            out[which] = times
        finally:
            host.close()
            reap(pid)
            reap(drain)
    return out


def percentile(values, p):
    """The p-th percentile (nearest rank) of values."""
    v = sorted(values)
    return v[min(len(v) - 1, max(0, -(-p * len(v) // 100) - 1))]


def select_ready(fd):
    r, _, _ = select.select([fd], [], [], 0)
    return bool(r)


# The heading of RESULTS.md's notes on the figures, which a run keeps.
NOTES_HEADING = "## Notes on the figures"

METHOD = """How: micro benchmarks are Google Benchmark runs of the real kit on the real
platform (remote ANSI call on a socket pair, headless); system calls are
counted by the kernel's raw_syscalls:sys_enter tracepoint for the benchmark
thread (perf_event_open), in batches of 500 passes.  End-to-end figures are
medians of interleaved runs started with posix_spawn, of copies of the
programs in a scratch folder (as an install leaves them); start -> prompt ends
when "Press Any Key To Continue..." has fully arrived, /bin/true when it has
been reaped (on a pseudo-terminal both get the terminal as standard input
and output in a new session, as a host's node does).  Key -> exit runs from
the key's write, made once the door sleeps at its prompt (as a caller's key
finds it), to the reaping; on the disk the drop folder is under /var/tmp
(its file system type shown), the drop file a full DOOR.SYS that the door
would write back if the call changed it (run again with WK_SYSOP=off, to
show what the sysop socket's file costs), and the reference is
bench/nokit_door.c (one write() for its screen, one read() of a byte,
linked as the doors are); start -> prompt is also run against it, the
prompt being its one write.  A call that changed its time is
bench/charged_quotes.cpp: the quote door charged a minute in its last hook,
as a call of more than a minute is, so its DOOR.SYS is written back (the
minutes and seconds lines); the same program with --unchanged takes
nothing and writes nothing, and the drop file is laid anew before each
run.  A storm starts every door at once, each on its
own socket pair and node folder (nodes 1 to N, so each has a sysop socket
of its own), answers each prompt with a key and ends when the last is
reaped.  The storm of keys starts N doors, waits until every one sleeps at
its prompt, then writes every key at once and ends when the last is
reaped; its drop files are laid anew and the disk synced before each
storm.  Bulk runs against one write() per line (bench/rawloop.cpp) end
at end of file and reaping.  The rows against 64 KiB writes run flood and
bench/bulk_ref.c, a static C program started exactly as flood is (the
same arguments, environment and descriptors; a terminal put in raw mode
as the door puts it) that writes flood's bytes in 64 KiB writes and ends,
each timed from its start to the read that brought the caller's last
byte, their bytes checked equal; 128, 12,800 and 128,000 lines (10 KB,
1 MB and 10 MB), on a socket pair, loopback TCP (WK_LINK=fd:3) and a
pseudo-terminal (a new session, as a host's node).  All bulk runs use a
DORINFO1.DEF without ANSI, so that the colour codes send nothing; flood's
CPU per line is its user and system time at reaping over the lines,
start-up included.  PSS per door is the Pss of /proc/PID/smaps_rollup
summed over N doors waiting at their prompts at once, over N: the quote
door (each its own sysop socket), bench/nokit_door.c linked static as the
doors are, and the same linked dynamically.  CPU comes from /proc/PID/schedstat (ns; utime+stime clock ticks
shown beside); wake-ups are the growth of voluntary_ctxt_switches in
/proc/PID/status (each sleep after a wake-up counts one), counted beside
the many waiting doors; memory is VmHWM read until the process is gone.
Attach -> first screen runs the node-socket protocol as wk-sysop speaks it
(connect, the ATTACH line for an 80x25 xterm, the ATTACHED answer, frames)
from the connect to the first output frame held whole (the door sends the
whole first screen in one piece), then detaches; 100 attaches, each after
a pause of 5 to 30 ms so that they fall anywhere in the door's tick, to
quotes waiting at its prompt (idle) and to flood sending without end to a
caller that cat reads as fast as it can (busy); p99 and p50.
The rows of many nodes (bench/nodes.py) run bench/line_door.c on socket
pairs, as a user of their own when root runs them: a line's latency is from
the monotonic clock read just before node A's wk_send_line (carried in the
line) to node B's caller holding the line, one line every 2 ms with B
waiting for a key; CPU per line is the schedstat time of all the doors
over the lines their callers received, every door sending to all the
others round by round; wk_who is timed inside the door, 1000 calls.
"""


# ---- The table ------------------------------------------------------------------

class Table:
    def __init__(self):
        self.rows = []

    def add(self, measure, figure, target="", met=None):
        mark = "" if met is None else ("yes" if met else "NO")
        self.rows.append((measure, figure, target, mark))

    def failed(self, measure, target, err):
        self.rows.append((measure, "n/a: %s" % str(err).splitlines()[0][:90], target, "n/a"))

    def markdown(self):
        head = ("Measure", "Figure", "Target", "Met")
        lines = ["| " + " | ".join(head) + " |", "|---|---|---|---|"]
        for r in self.rows:
            lines.append("| " + " | ".join(c.replace("|", "/") for c in r) + " |")
        return "\n".join(lines)


def ms(ns):
    return "%.2f ms" % (ns / 1e6)


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def micro_rows(table, micro):
    k = micro.get("BM_KernelPassIdle")
    if k and not k.get("error_occurred"):
        table.add("Kernel pass, nothing due: time", "%.1f ns" % ns_of(k))
    else:
        table.failed("Kernel pass, nothing due: time", "", (k or {}).get("error_message", "not run"))
    s = micro.get("BM_KernelPassSyscalls/1000000/iterations:1")
    if s and not s.get("error_occurred"):
        calls, passes, ticks = int(s["syscalls"]), int(s["passes"]), int(s["ticks"])
        quiet, quiet_calls = int(s["quiet_batches"]), int(s["quiet_syscalls"])
        table.add("Kernel pass, nothing due: system calls",
                  "%d in %d batches of 500 passes with the tick standing still; "
                  "%d in all %d passes, over %d tick changes (sys_enter tracepoint)"
                  % (quiet_calls, quiet, calls, passes, ticks),
                  "none", quiet_calls == 0 and quiet > 0)
    else:
        table.failed("Kernel pass, nothing due: system calls", "none",
                     (s or {}).get("error_message", "not run"))
    for name, label in (("BM_PrintfLine80", "wk_printf, 80-character line with colour codes"),
                        ("BM_SetAttrib", "wk_set_attrib, attribute change (ANSI)")):
        b = micro.get(name)
        if b and not b.get("error_occurred"):
            table.add(label, "%.0f ns" % ns_of(b))
        else:
            table.failed(label, "", (b or {}).get("error_message", "not run"))
    for fmt in ("DORINFO1_DEF", "DOOR_SYS", "SFDOORS_DAT", "CHAIN_TXT", "CALLINFO_BBS", "EXITINFO_BBS"):
        b = micro.get("BM_ReadDropfile/" + fmt)
        label = "Read drop file %s" % fmt.replace("_", ".")
        if b and not b.get("error_occurred"):
            table.add(label + (" (" + b["label"] + ")" if b.get("label") else ""),
                      "%.1f us" % (ns_of(b) / 1e3))
        else:
            table.failed(label, "", (b or {}).get("error_message", "not run"))


def changed_rows(table, build, folder, runs, args):
    """Key -> exit of a call that changed its time beside the same call
    unchanged, on the disk and on a tmpfs, and the storm of keys at once
    with changed files against the door without the kit."""
    for where in ("disk", "tmpfs"):
        target = "<= 1.3x" if where == "disk" else ""
        label = ("Key -> process exit, a call that changed its time (the quote door charged a "
                 "minute: DOOR.SYS written back by temporary and rename) vs the same call "
                 "unchanged, WK_SYSOP=off, on %s")
        try:
            root = disk_root() if where == "disk" else tmpfs_root()
            if root is None:
                table.failed(label % "a tmpfs", target, "no tmpfs at /dev/shm")
                continue
            kind = fs_type(root)
            quote_files(root)
            os.chdir(root)
            node = door_sys_nodes(root, 1)[0]
            kc, ku = key_exit_changed(build, node, runs)
            mc, mu = statistics.median(kc), statistics.median(ku)
            table.add(label % ("the disk (%s)" % kind if where == "disk" else "a tmpfs"),
                      "%.2fx (%.3f ms vs %.3f ms, median of %d)" % (mc / mu, mc / 1e6, mu / 1e6, runs),
                      target, mc / mu <= 1.3 if target else None)
        except Exception as e:
            table.failed(label % where, target, e)
    try:
        root = disk_root()
        kind = fs_type(root)
        quote_files(root)
        os.chdir(root)
        n = 100 if args.quick else args.doors
        sruns = 3 if args.quick else 5
        sc, su, ss, sb = key_storm(build, root, n, sruns)
        mc, mu, ms_, mb = (statistics.median(x) for x in (sc, su, ss, sb))
        table.add("Storm of keys: %d doors waiting at their prompts all given their key at once, "
                  "the quote door charged a minute (DOOR.SYS written back on the disk, %s), "
                  "WK_SYSOP=off, vs the no-kit C door; from the first key to the last reaping"
                  % (n, kind),
                  "%.2fx (%s vs %s, median of %d); unchanged %s (%.2fx); changed with the sysop "
                  "socket %s (%.2fx)" % (mc / mb, ms(mc), ms(mb), sruns, ms(mu), mu / mb,
                                         ms(ms_), ms_ / mb),
                  "<= 1.5x", mc / mb <= 1.5)
    except Exception as e:
        table.failed("Storm of keys with changed files", "<= 1.5x", e)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=21)
    ap.add_argument("--doors", type=int, default=1000)
    ap.add_argument("--quick", action="store_true", help="fewer runs, for trying the harness")
    ap.add_argument("--only", default="",
                    help="comma list: micro,prompt,pty,disk,changed,bulk,idle,wake,many,memory,"
                         "pss,attach,web,nodes")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    runs = 5 if args.quick else max(15, args.runs)
    only = set(filter(None, args.only.split(",")))
    want = lambda k: not only or k in only
    table = Table()
    cwd = os.getcwd()
    load_start = os.getloadavg()[0]
    print("load average at the start: %.1f" % load_start)

    if want("micro"):
        try:
            micro_rows(table, run_micro(build, args.quick))
        except Exception as e:  # the table still shows the rest
            table.failed("Micro benchmarks", "", e)

    built_in = os.path.basename(build)
    built_in_path = build
    build = installed_copies(build)
    folder = door_folder()
    os.chdir(folder)
    if want("prompt"):
        try:
            p, t, k, c = quote_and_true(build, folder, runs)
            ratio = statistics.median(p) / statistics.median(t)
            table.add("Start -> prompt received, quotes vs /bin/true (socket pair)",
                      "%.2fx (%s vs %s, median of %d)" % (ratio, ms(statistics.median(p)),
                                                          ms(statistics.median(t)), runs),
                      "<= 1.3x", ratio <= 1.3)
            ratio = statistics.median(p) / statistics.median(c)
            table.add("Start -> prompt received, quotes vs the static no-kit C door (socket pair)",
                      "%.2fx (%s vs %s, median of %d)" % (ratio, ms(statistics.median(p)),
                                                          ms(statistics.median(c)), runs),
                      "<= 1.0x", ratio <= 1.0)
            km = statistics.median(k)
            table.add("Key -> process exit, quotes (DORINFO1.DEF, never written back)",
                      "%.3f ms (median of %d)" % (km / 1e6, runs), "<= 0.6 ms", km <= 0.6e6)
        except Exception as e:
            table.failed("Start -> prompt, key -> exit", "<= 1.3x; <= 0.6 ms", e)
    if want("pty"):
        try:
            p, t = pty_start(build, folder, runs)
            ratio = statistics.median(p) / statistics.median(t)
            table.add("Start -> prompt received, quotes vs /bin/true (pseudo-terminal as the link)",
                      "%.2fx (%s vs %s, median of %d)" % (ratio, ms(statistics.median(p)),
                                                          ms(statistics.median(t)), runs),
                      "<= 1.1x", ratio <= 1.1)
        except Exception as e:
            table.failed("Start -> prompt (pseudo-terminal)", "<= 1.1x", e)
    if want("disk"):
        try:
            root = disk_root()
            kind = fs_type(root)
            quote_files(root)
            os.chdir(root)
            node = door_sys_nodes(root, 1)[0]
            kq, ko, kc = key_exit_disk(build, root, node, runs)
            mq, mo, mc = statistics.median(kq), statistics.median(ko), statistics.median(kc)
            table.add("Key -> process exit, no-kit C door (reference)",
                      "%.3f ms (median of %d)" % (mc / 1e6, runs))
            table.add("Key -> process exit, quotes with DOOR.SYS on the disk (%s; the call "
                      "changed nothing, so nothing is written back) vs the no-kit C door" % kind,
                      "%.2fx (%.3f ms vs %.3f ms, median of %d)" % (mq / mc, mq / 1e6, mc / 1e6, runs),
                      "<= 1.3x", mq / mc <= 1.3)
            table.add("The same without the sysop socket (WK_SYSOP=off: no socket file made "
                      "at the first wait, none removed at exit) vs the no-kit C door",
                      "%.2fx (%.3f ms, median of %d)" % (mo / mc, mo / 1e6, runs))
            n = 50 if args.quick else 200
            sruns = 3 if args.quick else 7
            sq, sc = storm(build, root, n, sruns)
            mq, mc = statistics.median(sq), statistics.median(sc)
            table.add("Storm of %d doors started at once, each given a key at its prompt: "
                      "quotes (DOOR.SYS on the disk, %s) vs the no-kit C door" % (n, kind),
                      "%.2fx (%s vs %s, median of %d)" % (mq / mc, ms(mq), ms(mc), sruns),
                      "<= 1.15x", mq / mc <= 1.15)
        except Exception as e:
            table.failed("Key -> exit and storm on the disk", "<= 1.3x; <= 1.15x", e)
        finally:
            os.chdir(folder)
    if want("changed"):
        try:
            changed_rows(table, build, folder, runs, args)
        finally:
            os.chdir(folder)
    if want("bulk"):
        for tcp, label in ((False, "socket pair"), (True, "loopback TCP, WK_LINK=fd:N")):
            try:
                f, r, sizes = bulk(build, runs, tcp)
                os.chdir(folder)
                mf, mr = statistics.median(f), statistics.median(r)
                table.add("Bulk output, flood %d lines vs raw write() per line (%s)" % (FLOOD_LINES, label),
                          "%.2fx (%s vs %s, median of %d; %d bytes)"
                          % (mf / mr, ms(mf), ms(mr), runs, statistics.median(sizes)),
                          "<= 1.0x", mf / mr <= 1.0)
            except Exception as e:
                os.chdir(folder)
                table.failed("Bulk output (%s)" % label, "<= 1.0x", e)
        for kind, label, target in (("socket", "socket pair", 2.0), ("tcp", "loopback TCP, WK_LINK=fd:N", 2.0),
                                    ("pty", "pseudo-terminal", 1.2)):
            for lines, size in ((128, "10 KB"), (FLOOD_LINES, "1 MB"), (FLOOD_LINES * 10, "10 MB")):
                name = ("Bulk output %s, flood's coloured wk_printf lines vs the same bytes in 64 KiB "
                        "writes by a static C program (%s, local screen mirrored)" % (size, label))
                try:
                    bruns = max(7, runs // 3) if lines > FLOOD_LINES else runs
                    f, r, n, cpu = bulk_vs_ref(build, bruns, kind, lines)
                    os.chdir(folder)
                    mf, mr = statistics.median(f), statistics.median(r)
                    table.add(name, "%.2fx (%.2f vs %.2f ns a byte; %s vs %s, median of %d; %d bytes); "
                              "door CPU %.0f ns a line"
                              % (mf / mr, mf / n, mr / n, ms(mf), ms(mr), bruns, n,
                                 statistics.median(cpu) / lines),
                              "<= %.1fx" % target, mf / mr <= target)
                except Exception as e:
                    os.chdir(folder)
                    table.failed(name, "<= %.1fx" % target, e)
    if want("idle"):
        try:
            secs = 2 if args.quick else 5
            pct, ticks = idle_one(build, folder, secs)
            table.add("Idle door waiting for a key, CPU over %d s" % secs,
                      "%.3f%% (%d clock ticks utime+stime)" % (pct, ticks), "0.0%", pct < 0.05)
        except Exception as e:
            table.failed("Idle door waiting for a key", "0.0%", e)
    # The wake-up count runs beside the many doors: one window of time for both.
    wake = None
    wake_secs = 10 if args.quick else 65
    if want("wake"):
        try:
            wake = wakeups_start(build, folder)
        except Exception as e:
            table.failed("Wake-ups of an idle headless door", "<= 2", e)
    if want("many"):
        n = 100 if args.quick else args.doors
        try:
            secs = 3 if args.quick else 60
            pct = idle_many(build, folder, n, secs)
            table.add("%d doors waiting at once, total CPU over %d s" % (n, secs),
                      "%.3f%% of one core" % pct, "<= 0.1%", pct <= 0.1)
        except Exception as e:
            table.failed("%d doors waiting at once" % n, "<= 0.1%", e)
    if wake:
        try:
            count = wakeups_end(wake, wake_secs)
            table.add("Wake-ups of an idle headless door waiting for a key, over %d s "
                      "(voluntary context switches)" % wake_secs,
                      "%d" % count, "<= 2 (once a minute)", count <= 2)
        except Exception as e:
            table.failed("Wake-ups of an idle headless door", "<= 2", e)
    if want("memory"):
        try:
            kb = peak_headless(build, folder)
            table.add("Peak resident memory, headless (VmHWM)", "%.2f MB (%d kB)" % (kb / 1024, kb),
                      "<= 1.6 MB", kb <= 1.6 * 1024)
        except Exception as e:
            table.failed("Peak resident memory, headless", "<= 1.6 MB", e)
        try:
            kb = peak_terminal(build, folder)
            table.add("Peak resident memory, terminal view on a pty (VmHWM)",
                      "%.2f MB (%d kB)" % (kb / 1024, kb))
        except Exception as e:
            table.failed("Peak resident memory, terminal view", "", e)
    if want("pss"):
        for n in (1, 100, args.doors):
            if args.quick and n > 100:
                continue
            name = ("PSS per door, %d waiting at their prompts at once: quotes vs the dynamic "
                    "no-kit C door (smaps_rollup)" % n)
            try:
                q, st, dy = pss_per_door(build, folder, n)
                # The target is the many doors' (one door's figure counts the
                # whole program, which many doors share).
                judged = n == args.doors
                table.add(name, "%.2fx (%.1f kB vs %.1f kB; the static C door %.1f kB)"
                          % (q / dy, q, dy, st), "<= 1.0x" if judged else "",
                          q <= dy if judged else None)
            except Exception as e:
                table.failed(name, "<= 1.0x", e)
    if want("attach"):
        try:
            n = 20 if args.quick else 100
            a = attach_rows(build, folder, n)
            for which, label in (("idle", "a door waiting at its prompt (quotes)"),
                                 ("busy", "a busy door sending (flood, its caller reading)")):
                t = a[which]
                p99, p50 = percentile(t, 99), percentile(t, 50)
                table.add("Attach -> first screen, %s: %s; connect to the first output "
                          "frame, the node-socket protocol as wk-sysop speaks it" % (which, label),
                          "p99 %s, p50 %s (%d attaches)" % (ms(p99), ms(p50), n),
                          "p99 <= 20 ms", p99 <= 20e6)
        except Exception as e:
            table.failed("Attach -> first screen", "p99 <= 20 ms", e)
    if want("web"):
        try:
            import web
            web.web_rows(table, os.path.abspath(built_in_path), args.quick)
        except Exception as e:
            table.failed("Web console rows", "", e)
    if want("nodes"):
        try:
            import nodes
            nodes.rows(table, build, args.quick)
        except Exception as e:
            table.failed("Rows of many nodes", "", e)
    os.chdir(cwd)
    for d in FOLDERS:
        shutil.rmtree(d, ignore_errors=True)

    md = table.markdown()
    print()
    print(md)
    print("\nload average at the end: %.1f" % os.getloadavg()[0])
    if not only and not args.quick:
        stamp = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
        results = os.path.join(HERE, "RESULTS.md")
        # The written notes on the figures (from NOTES_HEADING on) stay.
        notes = ""
        if os.path.exists(results):
            with open(results) as f:
                old = f.read()
            at = old.find(NOTES_HEADING)
            if at >= 0:
                notes = "\n\n" + old[at:].rstrip("\n")
        with open(results, "w") as f:
            f.write("# Benchmark results\n\n")
            f.write("Measured %s on %d cores (`nproc`), CPU: %s, Linux %s; build folder %s; "
                    "load average %.1f at the start, %.1f at the end.  Made by `make bench`.\n\n"
                    % (stamp, len(os.sched_getaffinity(0)), cpu_model(), platform.release(),
                       built_in, load_start, os.getloadavg()[0]))
            f.write(md + "\n\n" + METHOD.rstrip("\n") + notes + "\n")
        print("\nwritten to bench/RESULTS.md")


if __name__ == "__main__":
    main()
