"""The node socket on a shared machine: the real wk-sysop client against a
folder and a listener another user made, against doors that send controls
and numbers no field can hold, a stopped door and full slots; the real door
against hostile window sizes, the per-user pipe limit, a caller who never
reads and a descriptor limit.  Other users are played as root with
throwaway users (setpriv); a lying door is a listener of the test's own."""

import fcntl
import os
import resource
import signal
import socket
import struct
import subprocess
import threading
import time

import pytest

from conftest import (BUILD, QUOTES, door_on_socketpair, door_sockets, door_sys, wait_for,
                      wait_socket)
from test_sysop_attach import (CLIENT, NOBODY, NOBODY_PAST_MODES, PROMPT,  # noqa: F401
                               headless, hosted, node_dir, panes, sock_dir)

FLOOD = os.path.join(BUILD, "flood")
PAINT_DOOR = os.path.join(BUILD, "tests", "paint_door")
# Nodes no other door on this machine uses: the client also looks in
# /tmp/wk-UID, where other doors of this user may be running.
NODE = 9001
as_root = pytest.mark.skipif(os.geteuid() != 0, reason="needs root to act as another user")

# What a squatter sends: a clipboard write, a title change, and answers
# that would pass for a door's.
HOSTILE = b"\x1b]52;c;cm0gLXJmIH4K\x07\x1b]2;PWNED\x07INFO 1 1 0 60 0 evil\tEvil\nATTACHED 1\n"

SQUATTER = r"""
import os, socket, sys
path, log = sys.argv[1], sys.argv[2]
s = socket.socket(socket.AF_UNIX)
s.bind(path)
os.chmod(path, 0o777)
s.listen(8)
print("listening", flush=True)
while True:
    c, _ = s.accept()
    with open(log, "ab") as f:
        f.write(b"connected\n")
    try:
        c.sendall(%r)
        c.settimeout(2)
        got = c.recv(4096)
        while got:
            with open(log, "ab") as f:
                f.write(got)
            got = c.recv(4096)
    except OSError:
        pass
    c.close()
""" % HOSTILE


def client(args, timeout=20, env=None, stdin=subprocess.DEVNULL, **extra):
    """Run wk-sysop with args; the finished process (bytes out and err)."""
    full = dict(os.environ, **(env or {}))
    full.update(extra)
    return subprocess.run([CLIENT] + args, capture_output=True, timeout=timeout, env=full,
                          stdin=stdin)


def watch_briefly(seconds, **env):
    """wk-sysop --wait for a few seconds: what it printed."""
    return subprocess.run(["timeout", str(seconds), CLIENT, "--wait"], capture_output=True,
                          timeout=seconds + 10, env=dict(os.environ, **env))


class FakeDoor:
    """A listener of this user's at path that answers each connection's
    first line with answer(line) and closes: a door that lies."""

    def __init__(self, path, answer):
        self.listener = socket.socket(socket.AF_UNIX)
        self.listener.bind(str(path))
        self.listener.listen(8)
        self.answer = answer
        self.connections = 0
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            self.connections += 1
            with conn:
                conn.settimeout(5)
                line = b""
                try:
                    while not line.endswith(b"\n"):
                        got = conn.recv(1)
                        if not got:
                            break
                        line += got
                    conn.sendall(self.answer(line.rstrip(b"\n")))
                except OSError:
                    pass

    def close(self):
        self.listener.close()


@pytest.fixture
def runtime(tmp_path):
    """A runtime directory whose wk folder is the sysop's: (runtime, wk)."""
    rt = tmp_path / "xdg"
    rt.mkdir(mode=0o700)
    wk = rt / "wk"
    wk.mkdir(mode=0o700)
    return rt, wk


@pytest.fixture
def fake_door(runtime):
    made = []

    def make(answer, name="node1.sock", folder=None):
        d = FakeDoor((folder or runtime[1]) / name, answer)
        made.append(d)
        return d
    yield make
    for d in made:
        d.close()


def printable(out, utf8):
    """The client's output decodes and holds no control but the line end
    (and the bell that starts a page line), nor a mark that reorders text."""
    text = out.decode("utf-8" if utf8 else "ascii")
    bad = [c for c in text.replace("\n\a", "\n").replace("\n", "")
           if ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F or 0x202A <= ord(c) <= 0x202E]
    assert not bad, (bad, text)
    return text


# ---- 1. Another user's folder or listener --------------------------------

@as_root
@pytest.mark.parametrize("case", ["folder of another user", "listener of another user",
                                  "folder open to others", "folder a symbolic link"])
def test_client_refuses_a_folder_or_listener_it_cannot_trust(tmp_path, case):
    os.chmod(str(tmp_path), 0o755)
    rt = tmp_path / "xdg"
    rt.mkdir(mode=0o755)
    os.chmod(str(rt), 0o755)
    wk = rt / "wk"
    log = tmp_path / "squat" / "log"
    log.parent.mkdir()
    os.chown(str(log.parent), 65534, 65534)
    squatter = NOBODY
    if case == "folder of another user":
        # Made before the sysop's doors ran: the door refuses it, and so
        # must the client.
        wk.mkdir(mode=0o700)
        os.chown(str(wk), 65534, 65534)
        told = "belongs to user 65534, not to user 0"
    elif case == "listener of another user":
        wk.mkdir(mode=0o700)
        squatter = NOBODY_PAST_MODES
        told = "the process listening there runs as user 65534"
    elif case == "folder open to others":
        wk.mkdir(mode=0o700)
        os.chmod(str(wk), 0o733)
        squatter = NOBODY_PAST_MODES
        told = "is open to others (mode 0733)"
    else:
        real = tmp_path / "elsewhere"
        real.mkdir(mode=0o700)
        os.chown(str(real), 65534, 65534)
        os.symlink(str(real), str(wk))
        told = "is a symbolic link"
    sock = str(wk / ("node%d.sock" % NODE))
    proc = subprocess.Popen(squatter + ["/usr/bin/python3", "-c", SQUATTER, sock, str(log)],
                            stdout=subprocess.PIPE)
    try:
        assert proc.stdout.readline() == b"listening\n"
        env = {"XDG_RUNTIME_DIR": str(rt), "LANG": "C.UTF-8"}
        # The sysop types a password, as if into a shell.
        r, w = os.pipe()
        os.write(w, b"hunter2\r")
        os.close(w)
        runs = [client([str(NODE)], env=env, stdin=r), client([sock], env=env), client([], env=env),
                watch_briefly(3, **env)]
        os.close(r)
        for run in runs:
            out = run.stdout + run.stderr
            assert b"PWNED" not in out and b"\x1b" not in out and b"evil" not in out, out
            assert told in out.decode(), out
        for run in runs[:2]:
            assert run.returncode == 1
        got = log.read_bytes() if log.exists() else b""
        # Not a byte of the sysop's reached the squatter (a peer refused
        # after connecting was sent nothing).
        assert set(got.split(b"\n")) <= {b"connected", b""}, got
        if case != "listener of another user":
            assert got == b"", "the client connected to an untrusted folder"
    finally:
        proc.kill()
        proc.wait()


# ---- 2 and 5. A door that sends controls or numbers too big ------------

C1_NAME = b"Jo\xc2\x9bhn\x9b[2J\xe2\x80\xaeSmith\x1b]2;X\x07 \xc3\x84"


@pytest.mark.parametrize("lang,utf8", [("C.UTF-8", True), ("C", False)])
def test_text_from_a_door_is_printed_without_controls(fake_door, runtime, lang, utf8):
    def answer(line):
        if line == b"INFO":
            return b"INFO %d 4242 0 60 1 do\xc2\x9dor\t%s\n" % (NODE, C1_NAME)
        if line == b"WAIT":
            return b"WAITING %d\nPAGE %d %s\n" % (NODE, NODE, C1_NAME)
        return b"BUSY node 1 is \xc2\x9b2J\x9b2J busy\n"
    fake_door(answer, "node%d.sock" % NODE)
    env = {"XDG_RUNTIME_DIR": str(runtime[0]), "LANG": lang, "LC_ALL": lang}
    listed = client([], env=env)
    row = [l for l in printable(listed.stdout, utf8).splitlines() if l.startswith("%d " % NODE)]
    assert row and "do?or" in row[0] and "paging" in row[0], listed.stdout
    assert ("Jo?hn?[2J?Smith?]2;X? " + ("\u00c4" if utf8 else "?")) in row[0], row
    paged = watch_briefly(3, **env)
    assert ("Node %d is paging you: Jo?hn?[2J" % NODE) in printable(paged.stdout, utf8), paged
    busy = client([str(NODE)], env=env)
    assert busy.returncode == 1
    assert printable(busy.stderr, utf8) == "wk-sysop: node 1 is ?2J?2J busy\n"


def end_frame(body):
    return b"E" + struct.pack(">H", len(body)) + body


@pytest.mark.parametrize("answer,told", [
    (b"ATTACHED 1\n" + end_frame(b"9" * 1000), "ended, but its errorlevel cannot be read"),
    (b"ATTACHED 1\n" + end_frame(b"256"), "ended, but its errorlevel cannot be read"),
    (b"ATTACHED 1\n" + end_frame(b"-1"), "ended, but its errorlevel cannot be read"),
    (b"ATTACHED 1\n" + end_frame(b"2"), "ended with errorlevel 2: the sysop hung up"),
    (b"ATTACHED 99999999999999999999\n", "answered what cannot be read"),
    (b"ATTACHED " + b"1" * 1000 + b"\n", "answered a line too long to be read"),
])
def test_numbers_from_a_door_are_read_whole_and_in_range(fake_door, runtime, answer, told):
    fake_door(lambda line: answer, "node%d.sock" % NODE)
    env = {"XDG_RUNTIME_DIR": str(runtime[0])}
    attached = client([str(NODE)], env=env)
    out = (attached.stdout + attached.stderr).decode()
    assert told in out, out
    assert attached.returncode == (0 if "errorlevel 2" in told else 1)


def test_a_listing_shows_an_answer_that_cannot_be_read_as_such(fake_door, runtime):
    fake_door(lambda line: b"INFO 1 99999999999999999999 0 60 0 door\tcaller\n",
              "node%d.sock" % NODE)
    fake_door(lambda line: b"INFO " + b"7" * 1000 + b" 1 0 60 0 door\tcaller\n",
              "node%d.sock" % (NODE + 1))
    listed = client([], env={"XDG_RUNTIME_DIR": str(runtime[0])})
    rows = {l.split()[0]: l for l in listed.stdout.decode().splitlines() if l[:1].isdigit()}
    assert "an answer that cannot be read: INFO 1 99999999999999999999" in rows[str(NODE)], rows
    assert "no answer that can be read: a line too long" in rows[str(NODE + 1)], rows


# ---- 3. A stopped door ---------------------------------------------------

@pytest.mark.parametrize("backlog_full", [False, True])
def test_a_stopped_door_is_listed_as_not_answering(hosted, node_dir, runtime, backlog_full):
    rt, wk = runtime
    door = hosted([QUOTES, str(node_dir), str(NODE)], node_dir, XDG_RUNTIME_DIR=str(rt),
                  WK_SYSOP="on")
    door.wait_text(PROMPT)
    sock = str(wk / ("node%d.sock" % NODE))
    wait_socket(sock)
    os.kill(door.pid, signal.SIGSTOP)
    fillers = []
    try:
        while backlog_full:
            s = socket.socket(socket.AF_UNIX)
            s.setblocking(False)
            try:
                s.connect(sock)
            except BlockingIOError:
                s.close()
                break
            fillers.append(s)
            assert len(fillers) < 2000, "the backlog never filled"
        env = {"XDG_RUNTIME_DIR": str(rt)}
        listed = client([], env=env)
        assert listed.returncode == 0
        row = [l for l in listed.stdout.decode().splitlines() if l.startswith("%d " % NODE)]
        assert row and "not answering" in row[0], listed.stdout
        attached = client([str(NODE)], env=env)
        assert attached.returncode == 1
        assert b"does not answer (stopped or stuck)" in attached.stderr, attached.stderr
        watched = watch_briefly(5, **env)
        assert (b"the door at %s does not answer (stopped or stuck); trying again later"
                % sock.encode()) in watched.stdout, watched.stdout
    finally:
        os.kill(door.pid, signal.SIGCONT)
        for s in fillers:
            s.close()
    listed = client([], env={"XDG_RUNTIME_DIR": str(rt)})
    assert b"John Smith" in listed.stdout, listed.stdout
    door.send(b"x")
    assert door.exit_code() == 10


# ---- 4. Every slot held --------------------------------------------------

def test_page_watchers_leave_the_sysop_a_slot(hosted, node_dir, runtime, panes):
    rt, wk = runtime
    env = dict(os.environ, XDG_RUNTIME_DIR=str(rt))
    door = hosted([QUOTES, str(node_dir), str(NODE)], node_dir, XDG_RUNTIME_DIR=str(rt),
                  WK_SYSOP="on")
    door.wait_text(PROMPT)
    wait_socket(str(wk / ("node%d.sock" % NODE)))
    watchers = [subprocess.Popen([CLIENT, "--wait"], stdout=subprocess.DEVNULL, env=env)
                for _ in range(4)]
    sock = str(wk / ("node%d.sock" % NODE))
    try:
        # The listener, four page watchers and two screen watchers.
        wait_for(lambda: door_sockets(door.pid) == 5, "four page watchers on the door")
        screens = [RawSysop(sock, b"WATCH\n") for _ in range(3)]
        assert [w.answer for w in screens] == [b"WATCHING %d\n" % NODE] * 2 + [
            b"BUSY node %d has 2 screen watchers already, the most it keeps\n" % NODE]
        pane = panes()
        pane.attach(str(NODE), "the console with four watchers waiting",
                    XDG_RUNTIME_DIR=str(rt))
        fifth = watch_briefly(4, XDG_RUNTIME_DIR=str(rt))
        assert (b"node %d has 4 clients waiting for pages already, the most it keeps; "
                b"trying again later" % NODE) in fifth.stdout, fifth.stdout
        pane.keys("M-h")
        assert door.exit_code() == 2
    finally:
        for w in watchers:
            w.kill()
            w.wait()


# ---- 6. Window sizes from the socket ------------------------------------

def vm_peak_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        return int([l for l in f if l.startswith("VmHWM:")][0].split()[1])


class RawSysop:
    """An attached client of the test's own: sends what it is told, reads
    everything the door sends in a thread of its own."""

    def __init__(self, sock, line):
        self.s = socket.socket(socket.AF_UNIX)
        self.s.connect(sock)
        self.s.sendall(line)
        self.s.settimeout(10)
        self.answer = b""
        while not self.answer.endswith(b"\n"):
            got = self.s.recv(1)
            if not got:
                break
            self.answer += got
        self.got = bytearray()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        try:
            while True:
                got = self.s.recv(65536)
                if not got:
                    return
                self.got += got
        except OSError:
            return

    def size(self, rows, cols):
        self.s.sendall(b"W\x04" + struct.pack(">HH", rows, cols))

    def wait_for(self, needle, what):
        wait_for(lambda: needle in self.got, what)

    def close(self):
        self.s.close()


HOSTILE_SIZES = [(32768, 80), (25, 65535), (5000, 5000), (25, 40000), (0, 0), (65535, 65535),
                 (1, 1)]


def test_window_sizes_from_the_socket_are_clamped(headless):
    door, sock = headless()
    assert RawSysop(sock, b"ATTACH " + b"9" * 1000 + b" 80 1 xterm\n").answer == \
        b"REFUSED the request line is too long\n"
    for bad in [b"ATTACH 99999999999999999999 80 1 xterm\n", b"ATTACH 0 80 1 xterm\n",
                b"ATTACH 25 65536 1 xterm\n", b"ATTACH 25 80 2 xterm\n",
                b"ATTACH 25 -80 1 xterm\n", b"ATTACH 25 80 1 x;term\n"]:
        assert RawSysop(sock, bad).answer == b"REFUSED the attach request cannot be read\n"
    before = vm_peak_kb(door.pid)
    for rows, cols in [(25, 80)] + HOSTILE_SIZES[:3]:
        sysop = RawSysop(sock, b"ATTACH %d %d 1 xterm\n" % (rows, cols))
        assert sysop.answer == b"ATTACHED 1\n"
        sysop.wait_for(b"Security: 100", "the first paint")
        for rows, cols in HOSTILE_SIZES:
            sysop.size(rows, cols)
        # The view still paints whole for a terminal of a sane size.
        del sysop.got[:]
        sysop.size(25, 80)
        sysop.wait_for(b"Security: 100", "the paint after the hostile sizes")
        sysop.close()
        wait_for(lambda: door_sockets(door.pid) == 1, "the door to let the client go")
    assert door.running()
    # One screen's worth of curses, never one for the sizes claimed.
    assert vm_peak_kb(door.pid) - before < 8 * 1024, (before, vm_peak_kb(door.pid))
    door.send(b"x")
    assert door.exit_code() == 10


# ---- 7. The per-user pipe limit -----------------------------------------

PIPE_HOG = r"""
import fcntl, os, sys
F_SETPIPE_SZ, F_GETPIPE_SZ = 1031, 1032
pipes = []
while True:
    r, w = os.pipe()
    pipes.append((r, w))
    if fcntl.fcntl(w, F_GETPIPE_SZ) < 65536:
        break
    try:
        fcntl.fcntl(w, F_SETPIPE_SZ, 1 << 20)
    except OSError:
        break
    if len(pipes) > 8192:
        sys.exit("no pipe limit")
r, w = os.pipe()
print(fcntl.fcntl(w, F_GETPIPE_SZ), flush=True)
sys.stdin.read()
"""


@as_root
def test_the_attached_view_never_waits_on_a_pipe(hosted, tmp_path):
    # A user of its own, over the system's soft limit of pipe pages: a new
    # pipe of that user's holds a page or two and cannot be grown.
    user = 61000 + os.getpid() % 1000
    os.chmod(str(tmp_path), 0o755)
    folder = tmp_path / "node"
    folder.mkdir()
    (folder / "DOOR.SYS").write_text(door_sys(baud=38400))
    socks = tmp_path / "run"
    socks.mkdir(mode=0o700)
    for path in (folder, socks, *folder.iterdir()):
        os.chown(str(path), user, user)
    as_user = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups"]
    hog = subprocess.Popen(as_user + ["/usr/bin/python3", "-c", PIPE_HOG],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        first = hog.stdout.readline()
        if not first.strip().isdigit() or int(first) >= 65536:
            pytest.skip("no per-user pipe limit here (%r)" % first)
        pipe_size = int(first)

        def become():
            os.setgroups([])
            os.setgid(user)
            os.setuid(user)
        sock = str(socks / "node1.sock")
        door = hosted([PAINT_DOOR, str(folder)], folder, before_exec=become, WK_SYSOP=sock)
        door.wait_text("Press a key.")
        wait_socket(sock)
        sysop = RawSysop(sock, b"ATTACH 25 80 1 xterm\n")
        assert sysop.answer == b"ATTACHED 1\n"
        sysop.wait_for(b"Security: 100", "the first paint")
        assert len(sysop.got) > 2 * pipe_size, "the paint fits in the pipe: the test shows nothing"
        # The caller's key is answered: the door did not stop in its paint.
        door.send(b"x")
        assert door.exit_code() == 10
        sysop.close()
    finally:
        hog.kill()
        hog.wait()


# ---- 8. A caller who does not read -------------------------------------

def test_a_door_stalled_on_its_caller_lets_the_sysop_in(short_door_dir, runtime):
    rt, wk = runtime
    lines = door_sys(baud=38400).split("\r\n")
    lines[3] = str(NODE)   # the node, as DOOR.SYS gives it
    (short_door_dir / "DOOR.SYS").write_text("\r\n".join(lines))
    sock = str(wk / ("node%d.sock" % NODE))
    with door_on_socketpair([FLOOD, str(short_door_dir)], short_door_dir, WK_SYSOP="on",
                            XDG_RUNTIME_DIR=str(rt)) as (proc, caller):
        # The caller reads nothing: a megabyte for him fills the line and
        # the door waits for room, with its socket open.
        wait_socket(sock)
        listed = client([], env={"XDG_RUNTIME_DIR": str(rt)})
        assert b"flood" in listed.stdout and b"John Smith" in listed.stdout, listed.stdout
        sysop = RawSysop(sock, b"ATTACH 25 80 1 xterm\n")
        assert sysop.answer == b"ATTACHED %d\n" % NODE
        sysop.wait_for(b"quick brown fox", "the stalled door's screen")
        assert proc.poll() is None
        # Once the caller reads, the door goes on to its end.
        caller.settimeout(10)
        while caller.recv(65536):
            pass
        assert proc.wait(timeout=20) == 10
        sysop.wait_for(b"E\x00\x0210", "the end told to the sysop")
        sysop.close()


# ---- The descriptor limit -------------------------------------------------

def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


@pytest.mark.parametrize("limit", [4, 5, 6, 7, 8])
def test_an_attach_short_of_descriptors_is_told_why(hosted, node_dir, sock_dir, limit):
    def low():
        # Only the terminal is handed over (a test runner may leave more
        # open), then the limit.
        os.closerange(3, 65536)
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
    sock = str(sock_dir / "node1.sock")
    door = hosted([QUOTES, str(node_dir)], node_dir, before_exec=low, WK_SYSOP=sock)
    door.wait_text(PROMPT)
    wait_socket(sock)
    s = socket.socket(socket.AF_UNIX)
    s.connect(sock)
    s.sendall(b"ATTACH 25 80 1 xterm\n")
    s.settimeout(3)
    answer = b""
    try:
        while not answer.endswith(b"\n"):
            got = s.recv(1)
            if not got:
                break
            answer += got
    except socket.timeout:
        pass
    ticks = cpu_ticks(door.pid)
    time.sleep(1)
    # Whatever it cannot do, the door does not spin over it.
    assert cpu_ticks(door.pid) - ticks < 20
    refused = b"REFUSED the door cannot open a view: it has no file descriptor to spare\n"
    if limit >= 8:
        assert answer == b"ATTACHED 1\n", answer
    else:
        # No descriptor even for the connection: it waits unanswered.
        assert answer in (b"ATTACHED 1\n", refused, b""), answer
    s.close()
    door.send(b"x")
    assert door.exit_code() == 10
