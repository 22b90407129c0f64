"""Shared pieces of the end-to-end tests: the real door binaries, drop-file
folders in temporary directories, and callers on real sockets, telnet
clients and pseudo-terminals whose screens a terminal emulator renders."""

import os
import pty
import select
import signal
import socket
import subprocess
import time

import pyte
import pytest

BUILD = os.environ.get("WK_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
SOURCE = os.environ.get("WK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
QUOTES = os.path.join(BUILD, "quotes")


def dorinfo(baud=2400, ansi=1, first="JOHN", last="SMITH", minutes=60, security=100):
    """A DORINFO1.DEF for a caller, remote when baud is not 0."""
    lines = ["GREYFELL TEST BBS", "SAM", "SYSOP", "COM1", "%d BAUD" % baud, "0",
             first, last, "SPRINGFIELD, OR", str(ansi), str(security), str(minutes)]
    return "".join(l + "\r\n" for l in lines)


def door_sys(baud=2400, name="JOHN SMITH", minutes=60, graphics="GR", lines=52):
    """A full-form DOOR.SYS as hosts write it today (52 lines)."""
    body = ["COM1:", "2400", "8", "1", str(baud), "Y", "Y", "Y", "Y", name,
            "SPRINGFIELD, OR", "555-1212", "555-3434", "SECRET", "100", "12",
            "01-15-93", "3600", str(minutes), graphics, "24", "Y", "1,2,3", "7",
            "12-31-99", "42", "5", "6", "100"]
    while len(body) < lines:
        body.append("EXTRA LINE %d" % len(body))
    return "".join(l + "\r\n" for l in body)


@pytest.fixture
def door_dir(tmp_path):
    """A folder holding HEADER.TXT and QUOTES.TXT with one known quote."""
    (tmp_path / "HEADER.TXT").write_bytes(b"Greyfell Header Line\r\n\xc4\xc4\xc4 box \xb3\r\n")
    (tmp_path / "QUOTES.TXT").write_bytes(b"preamble never shown\r\n\r\nThe only quote.\r\n")
    return tmp_path


class Screen:
    """The caller's terminal: bytes in, an 80x25 rendered screen out."""

    def __init__(self, cols=80, rows=25):
        self.screen = pyte.Screen(cols, rows)
        self.stream = pyte.Stream(self.screen)
        self.raw = bytearray()

    def feed(self, data):
        self.raw += data
        self.stream.feed(data.decode("cp437"))

    def text(self):
        return "\n".join(self.screen.display)

    def find(self, needle):
        """(row, col) of the first place needle stands, or None."""
        for y, line in enumerate(self.screen.display):
            x = line.find(needle)
            if x >= 0:
                return y, x
        return None

    def fg(self, row, col):
        return self.screen.buffer[row][col].fg

    def bold(self, row, col):
        return self.screen.buffer[row][col].bold


def read_until(fd, screen, predicate, timeout=10.0):
    """Feed what arrives on fd into screen until predicate(screen) holds."""
    end = time.monotonic() + timeout
    while not predicate(screen):
        left = end - time.monotonic()
        if left <= 0:
            raise AssertionError("timed out; caller saw:\n" + screen.text())
        r, _, _ = select.select([fd], [], [], left)
        if r:
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if not data:
                raise AssertionError("connection closed; caller saw:\n" + screen.text())
            screen.feed(data)
    return screen


def wait_exit(proc, timeout=10.0):
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise AssertionError("the door did not end in time")


def door_env(**extra):
    env = dict(os.environ)
    for k in list(env):
        if k.startswith("WK_") and k not in ("WK_BUILD_DIR", "WK_SOURCE_DIR"):
            del env[k]
    env["WK_CONSOLE"] = "none"
    env.update(extra)
    return env


def start_on_socketpair(cwd, args, **env):
    """The door with its standard input and output on one end of a socket pair."""
    host_end, door_end = socket.socketpair()
    proc = subprocess.Popen([QUOTES] + args, cwd=cwd, stdin=door_end, stdout=door_end,
                            stderr=subprocess.PIPE, env=door_env(**env))
    door_end.close()
    return proc, host_end


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_listening(port, timeout=5.0):
    """Wait until something listens on 127.0.0.1:port, without connecting
    (a door's listener takes exactly one caller)."""
    want = ":%04X" % port
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        with open("/proc/net/tcp") as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                if fields[1].endswith(want) and fields[3] == "0A":
                    return
        time.sleep(0.02)
    raise AssertionError("nothing listens on port %d" % port)


def spawn_telnet(port):
    """Debian's telnet client on a pseudo-terminal of its own: (pid, fd)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp("telnet", ["telnet", "127.0.0.1", str(port)])
    return pid, fd


def kill_quietly(pid):
    try:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    except (ProcessLookupError, ChildProcessError):
        pass
