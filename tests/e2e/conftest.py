"""Shared pieces of the end-to-end tests: the real door binaries, drop-file
folders in temporary directories, and callers on real sockets, telnet
clients and pseudo-terminals whose screens a terminal emulator renders."""

import contextlib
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
PAGE_DOOR = os.path.join(BUILD, "tests", "page_door")
CHARGE_DOOR = os.path.join(BUILD, "tests", "charge_door")
KEYS_DOOR = os.path.join(BUILD, "tests", "keys_door")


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
def tmp_path():
    """A short temporary folder right under /tmp, so that tests can build
    drop-file paths of an exact length (the door takes up to 255
    characters)."""
    import shutil
    import tempfile
    path = tempfile.mkdtemp(prefix="wk-", dir="/tmp")
    yield __import__("pathlib").Path(path)
    shutil.rmtree(path, ignore_errors=True)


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
    # Doors under test open no sysop socket unless a test asks for one.
    env["WK_SYSOP"] = "off"
    env.update(extra)
    return env


def run_on_socketpair(argv, cwd, preexec_fn=None, pass_fds=(), **env):
    """argv with its standard input and output on one end of a socket pair,
    standard error a pipe: (the process, the caller's end)."""
    host_end, door_end = socket.socketpair()
    proc = subprocess.Popen(argv, cwd=cwd, stdin=door_end, stdout=door_end,
                            stderr=subprocess.PIPE, env=door_env(**env),
                            preexec_fn=preexec_fn, pass_fds=pass_fds)
    door_end.close()
    return proc, host_end


def start_on_socketpair(cwd, args, **env):
    """The quote door with its standard input and output on one end of a socket pair."""
    return run_on_socketpair([QUOTES] + args, cwd, **env)


@contextlib.contextmanager
def door_on_socketpair(argv, cwd, **env):
    """run_on_socketpair for a with block: the door is killed if it still
    runs at the end, and the caller's end closed."""
    proc, host = run_on_socketpair(argv, cwd, **env)
    try:
        yield proc, host
    finally:
        stop_door(proc)
        host.close()


def wait_for(check, what, timeout=10.0):
    """Wait until check() is true; what says what was waited for."""
    end = time.monotonic() + timeout
    while not check():
        if time.monotonic() > end:
            raise AssertionError("waited in vain for " + what)
        time.sleep(0.02)


def listening(path):
    """True when a door listens on the Unix socket at path."""
    s = socket.socket(socket.AF_UNIX)
    try:
        s.connect(str(path))
        return True
    except OSError:
        return False
    finally:
        s.close()


def wait_socket(path, timeout=10.0):
    """Wait for the door's sysop socket: it opens when the door first waits,
    just after the prompt has gone out."""
    wait_for(lambda: listening(path), "the door's socket at %s" % path, timeout)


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


def stop_door(proc):
    """Kill a door (a Popen) that still runs, and reap it."""
    if proc.poll() is None:
        proc.kill()
        proc.wait()


def kill_quietly(pid):
    try:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    except (ProcessLookupError, ChildProcessError):
        pass


def door_sockets(pid):
    """The sockets a door holds open (a descriptor that closes while they
    are counted, a sanitizer's own file say, is none)."""
    fds, count = "/proc/%d/fd" % pid, 0
    for f in os.listdir(fds):
        try:
            count += os.readlink(os.path.join(fds, f)).startswith("socket:")
        except FileNotFoundError:
            pass
    return count


# ---- The sysop's side: the door in a tmux pane --------------------------

HOST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "door_host.py")


class TmuxPane:
    """A tmux server of its own with one pane of rows lines, its state in
    state_dir: run tmux on it, send keys, read the pane and wait for it."""

    def __init__(self, state_dir, name, rows=25):
        self.state = str(state_dir)
        self.rows = rows
        self.socket_name = "wk-%s-%d-%d" % (name, os.getpid(), int(time.monotonic() * 1000))
        os.makedirs(self.state, exist_ok=True)

    def tmux(self, *args, check=True):
        env = {k: v for k, v in os.environ.items() if k not in ("TMUX", "TMUX_PANE")}
        return subprocess.run(["tmux", "-L", self.socket_name, "-f", "/dev/null"] + list(args),
                              capture_output=True, text=True, check=check, timeout=10, env=env)

    def keys(self, *keys):
        """tmux key names: F1, Up, M-h, Escape, Enter ..."""
        self.tmux("send-keys", *keys)

    def type(self, text):
        self.tmux("send-keys", "-l", text)

    def lines(self):
        out = self.tmux("capture-pane", "-p", check=False).stdout
        rows = out.split("\n")[:self.rows]
        return rows + [""] * (self.rows - len(rows))

    def text(self):
        return "\n".join(self.lines())

    def wait(self, predicate, what="the pane", timeout=10.0):
        """Poll the pane until predicate(lines) holds; the lines then."""
        end = time.monotonic() + timeout
        while True:
            lines = self.lines()
            if predicate(lines):
                return lines
            if time.monotonic() > end:
                raise AssertionError("timed out waiting for %s; the sysop saw:\n%s"
                                     % (what, "\n".join(lines)))
            time.sleep(0.05)

    def wait_text(self, needle, timeout=10.0):
        return self.wait(lambda ls: needle in "\n".join(ls), repr(needle), timeout)

    def kill(self):
        self.tmux("kill-server", check=False)


class TmuxDoor(TmuxPane):
    """A door run by door_host.py in a tmux server of its own (80x25):
    send the sysop's keys, read the pane, learn the door's pid and exit code."""

    def start(self, argv, cwd, connect=None, size=(80, 25), **env):
        """Start argv in cwd in a pane of size (columns, rows); connect: a
        port on 127.0.0.1 that becomes the caller's line (WK_LINK=fd:N)."""
        full = door_env(**env)
        full.pop("WK_CONSOLE", None)
        # A terminal without back-colour erase, so that capture-pane shows
        # every blank's colours (tmux leaves erased cells out of captures).
        full["TERM"] = "screen-256color"
        full.update(env)
        for k in [k for k, v in full.items() if v is None]:
            del full[k]
        import json
        with open(os.path.join(self.state, "host.json"), "w") as f:
            json.dump({"argv": argv, "cwd": str(cwd), "env": full, "connect": connect}, f)
        cmd = "exec /usr/bin/python3 %s %s" % (HOST, self.state)
        self.tmux("new-session", "-d", "-x", str(size[0]), "-y", str(size[1]), cmd)
        return self

    def cells(self):
        """The pane as 25 rows of Cell, colours and attributes decoded."""
        out = self.tmux("capture-pane", "-p", "-e", "-N", check=False).stdout
        return parse_sgr_rows(out)

    def _file(self, name):
        try:
            with open(os.path.join(self.state, name)) as f:
                return f.read()
        except FileNotFoundError:
            return None

    def pid(self, timeout=10.0):
        end = time.monotonic() + timeout
        while self._file("door.pid") is None:
            if time.monotonic() > end:
                raise AssertionError("the door did not start; pane:\n" + self.text())
            time.sleep(0.02)
        return int(self._file("door.pid"))

    def exit_code(self, timeout=10.0):
        end = time.monotonic() + timeout
        while self._file("exitcode") is None:
            if time.monotonic() > end:
                raise AssertionError("the door did not end; pane:\n" + self.text())
            time.sleep(0.02)
        return int(self._file("exitcode"))

    def running(self):
        return self._file("exitcode") is None

    def line_state(self):
        return self._file("line")


@pytest.fixture
def short_door_dir(tmp_path_factory, door_dir):
    """door_dir's files in a second folder of pytest's own."""
    short = tmp_path_factory.mktemp("door")
    for f in (f for f in door_dir.iterdir() if f.is_file()):
        (short / f.name).write_bytes(f.read_bytes())
    return short


@pytest.fixture
def tmux_door(tmp_path, request):
    """A TmuxDoor whose tmux server is killed when the test ends."""
    door = TmuxDoor(tmp_path / "host", request.node.name[:20].replace("[", "-").replace("]", ""))
    yield door
    door.kill()
    err = door._file("stderr") or ""
    assert not any(s in err for s in ("Sanitizer", "runtime error:")), err


class Cell:
    __slots__ = ("char", "fg", "bg", "bold", "blink", "reverse")

    def __init__(self, char, fg, bg, bold, blink, reverse):
        self.char, self.fg, self.bg = char, fg, bg
        self.bold, self.blink, self.reverse = bold, blink, reverse

    def __repr__(self):
        return "Cell(%r fg=%s bg=%s%s%s%s)" % (self.char, self.fg, self.bg, " bold" * self.bold,
                                               " blink" * self.blink, " reverse" * self.reverse)


def parse_sgr_rows(out, rows=25, cols=80):
    """Decode capture-pane -e output: colours as numbers 0-15 (None for the
    default), bright from 90-97 or 256-colour 8-15; state carries on across
    lines as on a terminal."""
    import re
    state = {"fg": None, "bg": None, "bold": False, "blink": False, "reverse": False}
    grid = []
    for line in out.split("\n")[:rows]:
        row = []
        for m in re.finditer(r"\x1b\[([0-9;:]*)m|\x1b[^\[]|([^\x1b])", line):
            if m.group(2) is not None:
                row.append(Cell(m.group(2), state["fg"], state["bg"], state["bold"],
                                state["blink"], state["reverse"]))
                continue
            if m.group(1) is None:
                continue
            params = [int(p) if p else 0 for p in re.split("[;:]", m.group(1))] or [0]
            i = 0
            while i < len(params):
                p = params[i]
                if p == 0:
                    state.update(fg=None, bg=None, bold=False, blink=False, reverse=False)
                elif p == 1:
                    state["bold"] = True
                elif p == 22:
                    state["bold"] = False
                elif p in (5, 6):
                    state["blink"] = True
                elif p == 25:
                    state["blink"] = False
                elif p == 7:
                    state["reverse"] = True
                elif p == 27:
                    state["reverse"] = False
                elif 30 <= p <= 37:
                    state["fg"] = p - 30
                elif 90 <= p <= 97:
                    state["fg"] = p - 90 + 8
                elif 40 <= p <= 47:
                    state["bg"] = p - 40
                elif 100 <= p <= 107:
                    state["bg"] = p - 100 + 8
                elif p == 39:
                    state["fg"] = None
                elif p == 49:
                    state["bg"] = None
                elif p in (38, 48) and i + 2 < len(params) and params[i + 1] == 5:
                    state["fg" if p == 38 else "bg"] = params[i + 2]
                    i += 2
                i += 1
        row += [Cell(" ", state["fg"], state["bg"], state["bold"], state["blink"],
                     state["reverse"])] * (cols - len(row))
        grid.append(row[:cols])
    while len(grid) < rows:
        grid.append([Cell(" ", None, None, False, False, False)] * cols)
    return grid
