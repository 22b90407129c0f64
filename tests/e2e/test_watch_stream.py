"""The node socket's watch stream, as the web console reads it: a real door
on a socket pair, and the test as the watcher on the door's socket."""

import os
import socket
import time

from conftest import KEYS_DOOR, door_sys, read_until, Screen, run_on_socketpair, \
    stop_door, wait_socket


class Watcher:
    """One WATCH connection: its frames, parsed as they come."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(path)
        self.sock.sendall(b"WATCH\n")
        self.buf = b""
        self.sock.settimeout(10)
        while b"\n" not in self.buf:
            self.buf += self.sock.recv(65536)
        self.hello, _, self.buf = self.buf.partition(b"\n")

    def frames(self, timeout=1.0, until=None):
        """(type, payload, arrival) of the frames that come within timeout,
        or until until(frame) holds."""
        got = []
        end = time.monotonic() + timeout
        while True:
            while len(self.buf) >= 3 and len(self.buf) >= 3 + (self.buf[1] << 8 | self.buf[2]):
                n = self.buf[1] << 8 | self.buf[2]
                frame = (chr(self.buf[0]), self.buf[3:3 + n], time.monotonic())
                self.buf = self.buf[3 + n:]
                got.append(frame)
                if until and until(frame):
                    return got
            left = end - time.monotonic()
            if left <= 0:
                return got
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                return got
            if not data:
                return got
            self.buf += data

    def send(self, kind, payload=b""):
        self.sock.sendall(kind.encode() + bytes([len(payload)]) + payload)

    def close(self):
        self.sock.close()


def runs(payload):
    """The runs of a cells frame: (row, col, text)."""
    out, at = [], 0
    while at < len(payload):
        row, col, n = payload[at], payload[at + 1], payload[at + 2]
        out.append((row, col, bytes(payload[at + 3 + 2 * i] for i in range(n)).decode("cp437")))
        at += 3 + 2 * n
    return out


def start(tmp_path, door, *args):
    node = tmp_path / "node"
    node.mkdir()
    (node / "DOOR.SYS").write_text(door_sys(baud=38400))
    sock = str(tmp_path / "node1.sock")
    proc, caller = run_on_socketpair([door, str(node)] + list(args), node, WK_SYSOP=sock)
    return proc, caller, sock


def test_watcher_gets_the_screen_then_only_changes_and_takes_the_console(tmp_path):
    proc, caller, sock = start(tmp_path, KEYS_DOOR)
    screen = Screen()
    try:
        read_until(caller.fileno(), screen, lambda s: "Keys:" in s.text())
        wait_socket(sock)
        w = Watcher(sock)
        assert w.hello == b"WATCHING 1"
        first = w.frames(until=lambda f: f[0] == "U")
        kinds = [f[0] for f in first]
        assert kinds == ["I", "C", "U"], kinds
        facts = first[0][1].decode()
        assert facts.split(" ")[0] == "1" and facts.endswith("keys_door\tJohn Smith"), facts
        whole = runs(first[1][1])
        assert [(r, c, len(t)) for r, c, t in whole] == [(r, 0, 80) for r in range(25)]
        assert whole[0][2].startswith("Keys:") and whole[23][2].startswith("John Smith of")

        # One key from the caller: only the cells it changed come.
        caller.sendall(b"A")
        change = [f for f in w.frames(until=lambda f: f[0] == "C") if f[0] == "C"]
        assert runs(change[0][1]) == [(1, 0, "[41]")], runs(change[0][1])

        # Keys from a watcher that does not hold the console are not the
        # sysop's; once it holds it they are.  A second watcher is told who.
        w.send("K", b"\x1bOQ")
        assert not [f for f in w.frames(0.5) if f[0] == "C" and any(r == 23 for r, _, _ in
                                                                    runs(f[1]))]
        w.send("T", b"tests, pid %d" % os.getpid())
        assert [f[0] for f in w.frames(until=lambda f: f[0] == "G")][-1] == "G"
        w.send("K", b"\x1bOQ")
        status = w.frames(until=lambda f: f[0] == "C" and any(
            r == 23 and "Voice#" in t for r, _, t in runs(f[1])))
        assert status and status[-1][0] == "C", status
        other = Watcher(sock)
        other.frames(until=lambda f: f[0] == "U")
        other.send("T", b"second")
        busy = other.frames(until=lambda f: f[0] == "B")
        assert busy[-1] == ("B", b"tests, pid %d" % os.getpid(), busy[-1][2])
        w.send("L")
        w.frames(0.3)
        other.send("T", b"second")
        assert other.frames(until=lambda f: f[0] == "G")[-1][0] == "G"
        other.close()
        w.close()

        # The door's end reaches a watcher with its errorlevel.
        last = Watcher(sock)
        last.frames(until=lambda f: f[0] == "U")
        caller.sendall(b"q")
        end = last.frames(5.0, until=lambda f: f[0] == "E")
        assert end[-1][:2] == ("E", b"10"), end
        proc.wait(timeout=10)
    finally:
        stop_door(proc)
        caller.close()


def test_updates_are_coalesced_to_twenty_a_second(tmp_path):
    # A caller who sends a key every 2 ms changes the screen 500 times a
    # second; the watcher is told of it at most once each 50 ms.
    proc, caller, sock = start(tmp_path, KEYS_DOOR)
    screen = Screen()
    try:
        read_until(caller.fileno(), screen, lambda s: "Keys:" in s.text())
        wait_socket(sock)
        w = Watcher(sock)
        w.frames(until=lambda f: f[0] == "U")
        caller.setblocking(False)
        cells = []
        end = time.monotonic() + 2.0
        while time.monotonic() < end:
            caller.send(b"A")
            try:
                while caller.recv(65536):
                    pass
            except BlockingIOError:
                pass
            cells += [f for f in w.frames(0.002) if f[0] == "C"]
        cells += [f for f in w.frames(0.3) if f[0] == "C"]
        assert len(cells) >= 10, "the screen changed, but the watcher heard little of it"
        # Arrival times: a frame may wait behind the one before it on the
        # way, so the rate over the whole run is held to the limit.
        span = cells[-1][2] - cells[0][2]
        assert len(cells) - 1 <= 20 * span + 2, (len(cells), span)
    finally:
        stop_door(proc)
        caller.close()
