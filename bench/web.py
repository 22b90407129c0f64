"""web.py - the web console's rows of make bench (bench/e2e.py runs them).

A caller's byte to the browser's paint: the echo door (bench/echo_door.c)
on a socket pair, wk-sysop --web, and Debian's Chromium headless showing
the door's tile; each byte is sent 100 to 300 ms after the last (a caller
typing), and its time runs from the send to the first animation frame
that has it on the tile (the frame's callback, just before its paint),
both on the machine's wall clock.  The door's CPU: the same door with a
caller typing 20 bytes a second for the window, with nobody watching, with
one sysop attached in a terminal (wk-sysop NODE on a pseudo-terminal, the
reference), and with 1 and 5 browser tabs on the web console; CPU from
/proc/PID/schedstat over the window.
"""

import os
import pty
import random
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))


def cpu_ns(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0])


def door_sys():
    body = ["COM1:", "2400", "8", "1", "38400", "Y", "Y", "Y", "Y", "JOHN SMITH",
            "SPRINGFIELD, OR", "555-1212", "555-3434", "SECRET", "100", "12",
            "01-15-93", "3600", "60", "GR", "24", "Y", "1,2,3", "7", "12-31-99", "42", "5",
            "6", "100"]
    while len(body) < 52:
        body.append("EXTRA LINE %d" % len(body))
    return "".join(l + "\r\n" for l in body)


class Setup:
    """The echo door on a socket pair with its node socket in a runtime
    folder of its own, and wk-sysop --web finding it there."""

    def __init__(self, build):
        self.dir = tempfile.mkdtemp(prefix="wk-bench-web-")
        self.runtime = os.path.join(self.dir, "xdg")
        os.mkdir(self.runtime, 0o700)
        node = os.path.join(self.dir, "node")
        os.mkdir(node)
        with open(os.path.join(node, "DOOR.SYS"), "w") as f:
            f.write(door_sys())
        env = {"PATH": "/usr/bin:/bin", "HOME": os.environ.get("HOME", "/root"), "TERM": "dumb",
               "WK_CONSOLE": "none", "WK_SYSOP": "on", "XDG_RUNTIME_DIR": self.runtime}
        self.caller, door_end = socket.socketpair()
        self.door = subprocess.Popen([os.path.join(build, "bench", "echo_door"), node], cwd=node,
                                     stdin=door_end, stdout=door_end, stderr=subprocess.DEVNULL,
                                     env=env)
        door_end.close()
        self.sock = os.path.join(self.runtime, "wk", "node1.sock")
        self.drain = threading.Thread(target=self._drain, daemon=True)
        self.drain.start()
        end = time.monotonic() + 10
        while not os.path.exists(self.sock):
            assert time.monotonic() < end, "the echo door made no socket"
            time.sleep(0.02)
        self.build = build
        self.gateway = None

    def _drain(self):
        try:
            while self.caller.recv(65536):
                pass
        except OSError:
            pass

    def start_gateway(self):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        self.gateway = subprocess.Popen([os.path.join(self.build, "wk-sysop"), "--web", str(port),
                                         "--sockets", os.path.join(self.runtime, "wk")],
                                        env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        stdin=subprocess.DEVNULL, text=True)
        self.gateway.stdout.readline()
        self.url = "http://127.0.0.1:%d/" % port

    def typing(self, seconds, rate=20):
        """A caller typing rate bytes a second for seconds (letters, no q)."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.caller.send(b"a")
            time.sleep(1.0 / rate)

    def close(self):
        try:
            self.caller.send(b"q")
        except OSError:
            pass
        try:
            self.door.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.door.kill()
            self.door.wait()
        if self.gateway:
            self.gateway.terminate()
            self.gateway.wait()
        self.caller.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def door_cpu_while_typing(setup, seconds):
    before = cpu_ns(setup.door.pid)
    gw = cpu_ns(setup.gateway.pid) if setup.gateway else 0
    setup.typing(seconds)
    time.sleep(0.2)
    door = cpu_ns(setup.door.pid) - before
    gate = cpu_ns(setup.gateway.pid) - gw if setup.gateway else 0
    return door, gate


def attached_terminal(setup):
    """wk-sysop NODE attached on a pseudo-terminal of its own, its output
    drained; the pid."""
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm"
        os.environ["XDG_RUNTIME_DIR"] = setup.runtime
        os.execv(os.path.join(setup.build, "wk-sysop"), ["wk-sysop", setup.sock])

    def drain():
        try:
            while os.read(fd, 65536):
                pass
        except OSError:
            pass
    threading.Thread(target=drain, daemon=True).start()
    time.sleep(1.0)
    return pid, fd


def open_tabs(setup, driver, tabs):
    """The console's page in this many tabs of one browser."""
    driver.get(setup.url)
    for _ in range(tabs - 1):
        driver.switch_to.new_window("tab")
        driver.get(setup.url)
    end = time.monotonic() + 10
    while not driver.execute_script("return document.querySelectorAll('.tile pre').length"):
        assert time.monotonic() < end, "no tile"
        time.sleep(0.05)


def close_tabs(driver):
    """Back to one tab, on a blank page."""
    for handle in driver.window_handles[1:]:
        driver.switch_to.window(handle)
        driver.close()
    driver.switch_to.window(driver.window_handles[0])
    driver.get("about:blank")


def byte_to_paint(setup, driver, samples):
    """Delays (seconds) from a caller's byte to the first frame showing it."""
    delays = []
    count = driver.execute_script(
        "return (document.querySelector('.tile pre').textContent.match(/x/g) || []).length")
    for i in range(samples):
        sent = []

        def send_x():
            time.sleep(random.uniform(0.1, 0.3))
            sent.append(time.time())
            setup.caller.send(b"x")
        t = threading.Thread(target=send_x)
        t.start()
        painted = driver.execute_async_script(
            "const [want, done] = arguments;"
            "function look() {"
            "  const t = document.querySelector('.tile pre');"
            "  if ((t.textContent.match(/x/g) || []).length >= want) {"
            "    done(performance.timeOrigin + performance.now()); return; }"
            "  requestAnimationFrame(look);"
            "}"
            "look();", count + i + 1)
        t.join()
        delays.append(painted / 1000.0 - sent[0])
    return sorted(delays)


def web_rows(table, build, quick):
    from web_browser import chromium, quit_chromium
    seconds = 3 if quick else 5
    rounds = 1 if quick else 3
    samples = 40 if quick else 200
    setup = Setup(build)
    driver = None
    cpu = {"none": [], "term": [], "one": [], "five": []}
    gate = {"one": [], "five": []}
    try:
        driver = chromium()
        setup.start_gateway()
        open_tabs(setup, driver, 1)
        delays = byte_to_paint(setup, driver, samples)
        p50 = statistics.median(delays) * 1000
        p99 = delays[min(len(delays) - 1, int(len(delays) * 0.99))] * 1000
        table.add("Web console: a caller's byte -> the browser's paint of it (echo door, "
                  "wk-sysop --web, headless Chromium; %d bytes 100-300 ms apart)" % samples,
                  "p50 %.1f ms, p99 %.1f ms" % (p50, p99), "<= 250 ms", p99 <= 250)
        # The door's CPU in each case, the cases interleaved round by round.
        for _ in range(rounds):
            close_tabs(driver)
            setup.gateway.terminate()
            setup.gateway.wait()
            setup.gateway = None
            time.sleep(0.5)
            cpu["none"].append(door_cpu_while_typing(setup, seconds)[0])
            pid, fd = attached_terminal(setup)
            cpu["term"].append(door_cpu_while_typing(setup, seconds)[0])
            os.kill(pid, 15)
            os.waitpid(pid, 0)
            os.close(fd)
            time.sleep(0.5)
            setup.start_gateway()
            for key, tabs in (("one", 1), ("five", 5)):
                open_tabs(setup, driver, tabs)
                time.sleep(0.5)
                door, gw = door_cpu_while_typing(setup, seconds)
                cpu[key].append(door)
                gate[key].append(gw)
                close_tabs(driver)
        m = {k: statistics.median(v) / 1e6 for k, v in cpu.items()}
        g = {k: statistics.median(v) / 1e6 for k, v in gate.items()}
        table.add("Web console: the door's CPU over %d s of a caller typing 20 bytes/s: nobody "
                  "watching / one sysop attached in a terminal / 1 browser / 5 browsers "
                  "(median of %d interleaved rounds)" % (seconds, rounds),
                  "%.1f / %.1f / %.1f / %.1f ms (wk-sysop --web itself: %.1f ms with 1 browser, "
                  "%.1f ms with 5)" % (m["none"], m["term"], m["one"], m["five"], g["one"],
                                       g["five"]),
                  "5 browsers <= 1 attached terminal", m["five"] <= m["term"])
    finally:
        if driver:
            quit_chromium(driver)
        setup.close()
