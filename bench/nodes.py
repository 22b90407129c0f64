"""nodes.py - the benchmark rows of doors on many nodes, run by e2e.py.

A line's latency from one door's wk_send_line to another door's caller
while that door waits for a key; the CPU a line costs (sender and
receiver together) when 100 doors exchange lines; the time one wk_who
takes with 250 doors running.  The doors are bench/line_door on socket
pairs.  Run by root, the doors run as a user of their own, so that their
registry and sockets are apart from every other door on the machine (and
the figures count these doors alone)."""

import os
import re
import resource
import selectors
import shutil
import socket
import statistics
import subprocess
import tempfile
import time

DORINFO = "".join(l + "\r\n" for l in [
    "GREYFELL BENCH BBS", "SAM", "SYSOP", "COM1", "38400 BAUD", "0", "JOHN", "SMITH",
    "SPRINGFIELD, OR", "1", "100", "999"])
STAMP = re.compile(rb"t(\d+)\n\r")


def cpu_ns(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0])


class Doors:
    """line_door processes on socket pairs, as a user of their own."""

    def __init__(self, build):
        self.root = tempfile.mkdtemp(prefix="wk-bench-nodes-")
        os.chmod(self.root, 0o755)
        # A copy the doors' own user may run.
        self.door = os.path.join(self.root, "line_door")
        shutil.copy2(os.path.join(build, "bench", "line_door"), self.door)
        os.chmod(self.door, 0o755)
        self.drop = os.path.join(self.root, "DORINFO1.DEF")
        with open(self.drop, "w") as f:
            f.write(DORINFO)
        os.chmod(self.drop, 0o644)
        self.uid = 60000 + os.getpid() % 5000 if os.geteuid() == 0 else None
        self.env = {"PATH": "/usr/bin:/bin", "TERM": "dumb", "WK_CONSOLE": "none"}
        if self.uid is None:
            self.env["XDG_RUNTIME_DIR"] = os.path.join(self.root, "run")
            os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        self.procs = []
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if soft < 4096:
            resource.setrlimit(resource.RLIMIT_NOFILE, (min(4096, hard), hard))

    def _drop(self):
        uid = self.uid

        def go():
            os.setgroups([])
            os.setgid(uid)
            os.setuid(uid)
        return go if uid is not None else None

    def start(self, node, target=-1):
        host, door = socket.socketpair()
        p = subprocess.Popen([self.door, self.drop, str(node), str(target)], stdin=door,
                             stdout=door, stderr=subprocess.DEVNULL, env=self.env,
                             preexec_fn=self._drop())
        door.close()
        self.procs.append((p, host))
        return p, host

    def ready(self, timeout=30.0):
        """Wait until every door said ready (it is on the list by then)."""
        for p, host in self.procs:
            read_until(host, b"ready\n\r", timeout)

    def close(self):
        for p, host in self.procs:
            try:
                host.sendall(b"q")
            except OSError:
                pass
        for p, host in self.procs:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
            host.close()
        if self.uid is not None:
            shutil.rmtree("/tmp/wk-%d" % self.uid, ignore_errors=True)
        shutil.rmtree(self.root, ignore_errors=True)


def read_until(sock, needle, timeout=10.0, buf=None):
    data = bytearray() if buf is None else buf
    end = time.monotonic() + timeout
    while needle not in data:
        left = end - time.monotonic()
        if left <= 0:
            raise AssertionError("waited in vain for %r" % needle)
        sock.settimeout(left)
        got = sock.recv(65536)
        if not got:
            raise AssertionError("the door closed its line")
        data += got
    sock.settimeout(None)
    return data


def latency(build, samples):
    """Nanoseconds from node 1's wk_send_line to node 2's caller holding
    the line, node 2 waiting for a key each time: the samples, sorted."""
    doors = Doors(build)
    try:
        _, a = doors.start(1, 2)
        _, b = doors.start(2, 1)
        doors.ready()
        got = []
        buf = bytearray()
        for i in range(samples + 20):
            a.sendall(b"s")
            while True:
                m = STAMP.search(buf)
                if m:
                    break
                buf += b.recv(65536)
            arrived = time.monotonic_ns()
            sent = int(m.group(1))
            del buf[:m.end()]
            if i >= 20:   # the first few warm the caches
                got.append(arrived - sent)
            time.sleep(0.002)
        return sorted(got)
    finally:
        doors.close()


def cpu_per_line(build, count, rounds):
    """count doors, each sending rounds lines to every other one: the CPU
    of all the doors per line delivered, in ns, and the lines delivered."""
    doors = Doors(build)
    try:
        for n in range(1, count + 1):
            doors.start(n)
        doors.ready(60.0)
        pids = [p.pid for p, _ in doors.procs]
        socks = [h for _, h in doors.procs]
        time.sleep(0.3)
        before = sum(cpu_ns(pid) for pid in pids)
        want = (count - 1) * rounds
        seen = {s: 0 for s in socks}
        sel = selectors.DefaultSelector()
        for s in socks:
            sel.register(s, selectors.EVENT_READ)
        for r in range(rounds):
            for s in socks:
                s.sendall(b"s")
            # Each round lands before the next one starts.
            end = time.monotonic() + 60
            while any(v < (count - 1) * (r + 1) for v in seen.values()):
                if time.monotonic() > end:
                    raise AssertionError("lines did not all arrive: %d of %d"
                                         % (sum(seen.values()), count * want))
                for key, _ in sel.select(1.0):
                    seen[key.fileobj] += key.fileobj.recv(1 << 20).count(b"\n\r")
        after = sum(cpu_ns(pid) for pid in pids)
        sel.close()
        lines = sum(seen.values())
        return (after - before) / lines, lines
    finally:
        doors.close()


def who(build, count):
    """count doors running: the doors one wk_who saw and its time in ns
    (the mean of 1000 in one door), the median of runs."""
    doors = Doors(build)
    try:
        for n in range(1, count + 1):
            doors.start(n)
        doors.ready(60.0)
        _, first = doors.procs[0]
        times, seen = [], 0
        for _ in range(7):
            first.sendall(b"w")
            data = read_until(first, b"\n\r")
            m = re.search(rb"who (\d+) (\d+)\n\r", data)
            seen = int(m.group(1))
            times.append(int(m.group(2)))
        return seen, statistics.median(times)
    finally:
        doors.close()


def rows(table, build, quick):
    """The three rows, each failing on its own."""
    samples = 200 if quick else 2000
    try:
        lat = latency(build, samples)
        p50 = lat[len(lat) // 2]
        p99 = lat[min(len(lat) - 1, int(len(lat) * 0.99))]
        table.add("A line from node A's wk_send_line to node B's caller, B waiting for a key "
                  "(%d lines, one at a time)" % len(lat),
                  "p50 %.0f us, p99 %.0f us" % (p50 / 1e3, p99 / 1e3), "a few ticks (< 55 ms)",
                  p99 < 55e6)
    except Exception as e:
        table.failed("A line from node A to node B's caller", "", e)
    try:
        count, rounds = (20, 3) if quick else (100, 10)
        ns, lines = cpu_per_line(build, count, rounds)
        table.add("%d doors exchanging lines (each sends %d to all the others): CPU of all the "
                  "doors per line, sender and receiver" % (count, rounds),
                  "%.1f us a line (%d lines)" % (ns / 1e3, lines))
    except Exception as e:
        table.failed("Doors exchanging lines", "", e)
    try:
        count = 50 if quick else 250
        seen, ns = who(build, count)
        table.add("wk_who with %d doors running" % count,
                  "%.0f us (%d listed; mean of 1000, median of 7)" % (ns / 1e3, seen),
                  "well under 1 ms", ns < 0.5e6 and seen == count)
    except Exception as e:
        table.failed("wk_who with many doors", "well under 1 ms", e)
