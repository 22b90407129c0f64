"""The teleconference door end to end: callers on different nodes, each the
real door on a socket pair as a host starts it, with its own node socket
and the registry of running doors; the sysop's wk-sysop --send; the wall
file after callers hang up while it is written and after a door holding
its lock is killed.  Every BBS of these tests runs its doors as a user of
its own (when the tests run as root), so no other door on this machine
is listed or reached."""

import fcntl
import itertools
import os
import re
import selectors
import shutil
import signal
import socket
import struct
import subprocess
import time

import pytest

from conftest import BUILD, door_env, stop_door, wait_for

TELECONF = os.path.join(BUILD, "teleconf")
CLIENT = os.path.join(BUILD, "wk-sysop")
F_OFD_GETLK = 36
_uids = itertools.count()


def dorinfo(first, last):
    lines = ["GREYFELL TEST BBS", "SAM", "SYSOP", "COM1", "38400 BAUD", "0", first, last,
             "SPRINGFIELD, OR", "1", "100", "60"]
    return "".join(l + "\n\r" for l in lines)


def shown(raw):
    """What a caller's bytes say, colours and line wipes taken out."""
    return re.sub(rb"\x1b\[[0-9;]*[mK]", b"", bytes(raw)).decode("cp437")


class Caller:
    """One caller on a socket pair with the door."""

    def __init__(self, proc, sock, node):
        self.proc, self.sock, self.node = proc, sock, node
        self.raw = bytearray()

    def send(self, data):
        self.sock.sendall(data)

    def take(self):
        """Read what is there now; False when the line closed."""
        try:
            data = self.sock.recv(65536, socket.MSG_DONTWAIT)
        except BlockingIOError:
            return True
        except OSError:
            return False
        self.raw += data
        return bool(data)

    def text(self):
        return shown(self.raw)

    def wait_for(self, needle, timeout=10.0):
        """Read until needle stands in what the caller saw (after mark)."""
        end = time.monotonic() + timeout
        sel = selectors.DefaultSelector()
        sel.register(self.sock, selectors.EVENT_READ)
        try:
            while needle not in self.text():
                left = end - time.monotonic()
                if left <= 0:
                    raise AssertionError("node %d waited in vain for %r; it saw:\n%s"
                                         % (self.node, needle, self.text()[-3000:]))
                if sel.select(left) and not self.take():
                    raise AssertionError("node %d's line closed waiting for %r; it saw:\n%s"
                                         % (self.node, needle, self.text()[-3000:]))
        finally:
            sel.close()

    def hang_up(self):
        self.sock.close()

    def exit_code(self, timeout=15.0):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the door on node %d did not end" % self.node)


def pump(callers, done, timeout):
    """Read every caller's line until done() holds."""
    sel = selectors.DefaultSelector()
    for c in callers:
        sel.register(c.sock, selectors.EVENT_READ, c)
    end = time.monotonic() + timeout
    try:
        while not done():
            left = end - time.monotonic()
            if left <= 0:
                return False
            for key, _ in sel.select(min(left, 0.5)):
                if not key.data.take():
                    sel.unregister(key.fileobj)
        return True
    finally:
        sel.close()


class Bbs:
    """A BBS's node folders, its wall's folder and its user: the doors and
    wk-sysop run as a user of their own (root running the tests), else in
    a runtime folder of their own."""

    def __init__(self, root):
        self.root = root
        self.data = os.path.join(root, "data")
        os.makedirs(self.data)
        self.uid = None
        self.runtime = None
        if os.geteuid() == 0:
            self.uid = 40000 + (os.getpid() * 64 + next(_uids)) % 20000
        else:
            self.runtime = os.path.join(root, "run")
            os.makedirs(self.runtime, mode=0o700)
        self.callers = []

    def own(self, path):
        if self.uid is not None:
            os.chown(path, self.uid, self.uid)

    def env(self, **extra):
        env = door_env(WK_SYSOP="on", **extra)
        env.pop("XDG_RUNTIME_DIR", None)
        if self.runtime:
            env["XDG_RUNTIME_DIR"] = self.runtime
        return env

    def as_user(self):
        if self.uid is None:
            return None
        uid = self.uid

        def drop():
            os.setgroups([])
            os.setgid(uid)
            os.setuid(uid)
        return drop

    def folder(self):
        """The user's socket folder, where the registry is."""
        if self.runtime:
            return os.path.join(self.runtime, "wk")
        return "/tmp/wk-%d" % self.uid

    def wall(self):
        return os.path.join(self.data, "WALL.TXT")

    def put_wall(self, text):
        with open(self.wall(), "w") as f:
            f.write(text)
        self.own(self.wall())

    def start(self, node, first, last, wrap=()):
        """A caller on node: the door started on a socket pair with the
        drop file's path and the node, as hosts do; wrap goes before it."""
        d = os.path.join(self.root, "node%d" % node)
        os.makedirs(d, exist_ok=True)
        drop = os.path.join(d, "DORINFO1.DEF")
        with open(drop, "w") as f:
            f.write(dorinfo(first, last))
        for p in (self.root, self.data, d, drop):
            self.own(p)
        host, door = socket.socketpair()
        argv = list(wrap) + [TELECONF, "--data=" + self.data, drop, str(node)]
        env = self.env()
        if wrap:
            # The leak check cannot run under ptrace (a sanitized build).
            env["ASAN_OPTIONS"] = "detect_leaks=0"
        proc = subprocess.Popen(argv, cwd=d, stdin=door, stdout=door, stderr=subprocess.PIPE,
                                env=env, preexec_fn=self.as_user())
        door.close()
        c = Caller(proc, host, node)
        self.callers.append(c)
        return c

    def sysop(self, *args):
        return subprocess.run([CLIENT] + list(args), capture_output=True, text=True,
                              env=self.env(LANG="C.UTF-8"), preexec_fn=self.as_user(),
                              timeout=20)

    def stop(self):
        for c in self.callers:
            stop_door(c.proc)
            c.sock.close()
            err = c.proc.stderr.read().decode(errors="replace")
            c.proc.stderr.close()
            assert "Sanitizer" not in err and "runtime error:" not in err, err
        if self.uid is not None:
            shutil.rmtree(self.folder(), ignore_errors=True)


@pytest.fixture
def bbs(tmp_path):
    b = Bbs(str(tmp_path))
    yield b
    b.stop()


def entered(caller):
    """The caller has the door's first screen and its prompt."""
    caller.wait_for("Type to talk; /? for the commands, /q to leave.\n\r> ")


def wall_lines(bbs):
    with open(bbs.wall(), "rb") as f:
        data = f.read()
    assert data == b"" or data.endswith(b"\n"), data
    return data.decode("cp437").splitlines()


def temporaries(bbs):
    return [n for n in os.listdir(bbs.data) if n.startswith(".WALL.TXT.")]


# ---- Two callers, and a third later --------------------------------------

def test_two_callers_talk_see_each_other_and_the_wall(bbs):
    """The story of a conference: who is here, a line arriving while the
    other caller types (drawn above the typing, which goes on), a private
    line, a one-liner on the wall with the colour character in it shown as
    text, the sysop's lines, a caller leaving, and a later caller who sees
    the wall."""
    ann = bbs.start(1, "ANN", "LEE")
    ann.wait_for("Here now: nobody else yet.")
    entered(ann)
    bob = bbs.start(2, "BOB", "KAY")
    bob.wait_for("Here now: Ann Lee (node 1)")
    entered(bob)
    ann.wait_for("* [2] Bob Kay joined the conference.\n\r> ")

    ann.send(b"hal")
    ann.wait_for("joined the conference.\n\r> hal")
    bob.send(b"hello Ann\r")
    ann.wait_for("[2] Bob Kay: hello Ann\n\r> hal")
    ann.send(b"f done\r")
    bob.wait_for("[1] Ann Lee: half done\n\r> ")

    bob.send(b"/p 1 psst\r")
    ann.wait_for("[2] Bob Kay, to you only: psst")
    bob.send(b"/p 7 anyone?\r")
    bob.wait_for("Nobody is on node 7 now.")

    ann.send(b"/o\r")
    ann.wait_for("Your one-liner (up to 60 characters; Escape cancels):\n\r> ")
    ann.send(b"Ann @\x0ewas here\r")
    ann.wait_for("Added to the wall.")
    bob.wait_for("* [1] Ann Lee wrote on the wall.")
    lines = wall_lines(bbs)
    assert len(lines) == 1
    assert re.fullmatch(r"\d\d-\d\d-\d\d Ann Lee: Ann @was here", lines[0]), lines

    r = bbs.sysop("--send", "1", "Going down in 5 minutes")
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "Sent to node 1 (teleconf, Ann Lee)."
    ann.wait_for("Sysop: Going down in 5 minutes\n\r> ")
    r = bbs.sysop("--send", "9", "anyone")
    assert r.returncode == 1
    assert "no door is running on node 9" in r.stderr
    r = bbs.sysop("--send", "all", "Back", "soon, \u00e9t\u00e9")
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "Sent to 2 of the 2 doors running."
    ann.wait_for("Sysop: Back soon, \u00e9t\u00e9")
    bob.wait_for("Sysop: Back soon, \u00e9t\u00e9")

    ann.send(b"/q\r")
    ann.wait_for("Goodbye.")
    assert ann.exit_code() == 10
    bob.wait_for("* [1] Ann Lee left the conference.")
    bob.send(b"/w\r")
    bob.wait_for("/w\n\rHere now: nobody else yet.")

    cy = bbs.start(3, "CY", "DEE")
    cy.wait_for("Here now: Bob Kay (node 2)")
    cy.wait_for("The wall:\n\r  ")
    entered(cy)
    assert re.search(r"  \d\d-\d\d-\d\d Ann Lee: Ann @was here\n\r", cy.text())
    # The colour character and the byte after it reached the caller as text.
    assert b"Ann @was here" in cy.raw


def test_a_killed_door_is_not_listed_and_not_reached(bbs):
    """A door killed with SIGKILL leaves its socket and its registry slot
    behind; nobody lists it and a line for its node is refused clearly."""
    ann = bbs.start(1, "ANN", "LEE")
    entered(ann)
    dan = bbs.start(4, "DAN", "ROE")
    entered(dan)
    ann.wait_for("* [4] Dan Roe joined the conference.")
    dan.proc.kill()
    dan.proc.wait()
    assert os.path.exists(os.path.join(bbs.folder(), "node4.sock"))
    ann.send(b"/w\r")
    ann.wait_for("/w\n\rHere now: nobody else yet.")
    r = bbs.sysop("--send", "4", "hello?")
    assert r.returncode == 1
    assert "no door is running on node 4" in r.stderr
    ann.send(b"/p 4 hello?\r")
    ann.wait_for("Nobody is on node 4 now.")


def test_lines_arrive_while_every_page_watcher_slot_is_held(bbs):
    """Four sysop clients waiting for pages hold every watcher slot of
    node 1's socket; a line from another node and one from the sysop are
    still taken and shown."""
    ann = bbs.start(1, "ANN", "LEE")
    entered(ann)
    bob = bbs.start(2, "BOB", "KAY")
    entered(bob)
    ann.wait_for("* [2] Bob Kay joined the conference.")
    waiting = []
    try:
        for _ in range(4):
            s = socket.socket(socket.AF_UNIX)
            s.connect(os.path.join(bbs.folder(), "node1.sock"))
            s.sendall(b"WAIT\n")
            s.settimeout(5)
            assert s.recv(64).startswith(b"WAITING 1")
            waiting.append(s)
        # The watcher slots are full: a fifth is turned away.
        s = socket.socket(socket.AF_UNIX)
        s.connect(os.path.join(bbs.folder(), "node1.sock"))
        s.sendall(b"WAIT\n")
        s.settimeout(5)
        assert s.recv(128).startswith(b"BUSY node 1 has 4 clients waiting")
        s.close()
        bob.send(b"still there?\r")
        ann.wait_for("[2] Bob Kay: still there?")
        r = bbs.sysop("--send", "1", "and the sysop")
        assert r.returncode == 0, r.stderr
        ann.wait_for("Sysop: and the sysop")
    finally:
        for s in waiting:
            s.close()


# ---- Twenty callers at once ---------------------------------------------

def test_twenty_callers_get_every_line_in_order(bbs):
    """Twenty callers on twenty nodes each say three lines at once: every
    caller gets the other nineteen's sixty-odd lines, each sender's in the
    order said, none lost and none twice."""
    nodes = range(1, 21)
    callers = [bbs.start(n, "C%02d" % n, "TEST") for n in nodes]
    # Each door is on the list once its first screen is out.
    for c in callers:
        entered(c)
    for i in range(3):
        for c in callers:
            c.send(b"line %d of node %d\r" % (i, c.node))
    talk = re.compile(r"\[(\d+)\] C\d\d Test: line (\d) of node (\d+)")

    def heard(c):
        return talk.findall(c.text())
    if not pump(callers, lambda: all(len(heard(c)) >= 57 for c in callers), 60):
        short = [c for c in callers if len(heard(c)) < 57]
        raise AssertionError("lines missing: " + "; ".join(
            "node %d heard %d, lost: %s" % (c.node, len(heard(c)), ", ".join(
                "%d of node %d" % (i, n) for n in nodes for i in range(3)
                if n != c.node and ("line %d of node %d" % (i, n)) not in c.text()))
            for c in short) + "\n" + short[0].text()[-2000:])
    for c in callers:
        got = {}
        for sender, i, said_node in heard(c):
            assert sender == said_node
            got.setdefault(int(sender), []).append(int(i))
        assert sorted(got) == [n for n in nodes if n != c.node], (c.node, sorted(got))
        for sender, order in got.items():
            assert order == [0, 1, 2], (c.node, sender, order)
        assert "lines lost" not in c.text()
    for c in callers:
        c.send(b"/q\r")
    for c in callers:
        assert c.exit_code() == 10


# ---- The wall when doors die while writing it ---------------------------

needs_strace = pytest.mark.skipif(shutil.which("strace") is None, reason="strace is missing")


def stopped_in_fsync():
    """strace stopping the door (SIGSTOP) at its first fsync: the one of
    its new wall, written whole beside the old one, under the wall's lock."""
    return ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync",
            "-e", "inject=fsync:signal=SIGSTOP:when=1"]


def stopped(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0] in ("t", "T")


def door_pid(caller):
    """The door's own pid under strace (strace's child)."""
    def child():
        try:
            with open("/proc/%d/task/%d/children" % (caller.proc.pid, caller.proc.pid)) as f:
                kids = f.read().split()
        except FileNotFoundError:
            return None
        return int(kids[0]) if kids else None
    wait_for(lambda: child() is not None, "the door under strace")
    return child()


def lock_held(bbs):
    """True while some door holds the wall's lock."""
    try:
        fd = os.open(bbs.wall() + ".lock", os.O_RDWR)
    except FileNotFoundError:
        return False
    try:
        req = struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)
        got = fcntl.fcntl(fd, F_OFD_GETLK, req)
        return struct.unpack("hhqqi4x", got)[0] != fcntl.F_UNLCK
    finally:
        os.close(fd)


def post(caller, text):
    caller.send(b"/o\r")
    caller.wait_for("Your one-liner (up to 60 characters; Escape cancels):\n\r> ")
    caller.send(text + b"\r")


@needs_strace
def test_door_killed_holding_the_lock_leaves_the_old_wall_whole(bbs):
    """A door is killed with SIGKILL while it holds the wall's lock, its new
    wall written beside the old: the wall is the old one, whole; the lock
    is free at once for the next caller, whose line goes on the old wall,
    and the dead door's half-finished file is swept away."""
    bbs.put_wall("01-01-26 Old Timer: first\n")
    ann = bbs.start(1, "ANN", "LEE", wrap=stopped_in_fsync())
    entered(ann)
    bob = bbs.start(2, "BOB", "KAY")
    entered(bob)
    pid = door_pid(ann)
    post(ann, b"Ann's line")
    wait_for(lambda: stopped(pid) and lock_held(bbs), "Ann's door to stop holding the lock")
    assert len(temporaries(bbs)) == 1
    assert wall_lines(bbs) == ["01-01-26 Old Timer: first"]
    post(bob, b"Bob's line")
    time.sleep(0.3)
    assert "Added to the wall." not in bob.text()   # Bob waits for the lock
    os.kill(pid, signal.SIGKILL)
    bob.wait_for("Added to the wall.")
    lines = wall_lines(bbs)
    assert len(lines) == 2
    assert lines[0] == "01-01-26 Old Timer: first"
    assert re.fullmatch(r"\d\d-\d\d-\d\d Bob Kay: Bob's line", lines[1])
    assert temporaries(bbs) == []
    assert not lock_held(bbs)


@needs_strace
def test_callers_hanging_up_mid_write_leave_the_wall_whole(bbs):
    """Ann hangs up (the host closes her line and sends SIGHUP) while her
    door is writing the wall under its lock (stopped there meanwhile);
    Bob hangs up halfway through typing his one-liner; Dee hangs up while
    her door waits for the lock, and her door ends at once; Cy posts
    meanwhile and waits for the lock.  The wall ends whole with Ann's line
    and then Cy's; Ann's, Bob's and Dee's doors end with errorlevel 1."""
    bbs.put_wall("01-01-26 Old Timer: first\n")
    ann = bbs.start(1, "ANN", "LEE", wrap=stopped_in_fsync())
    bob = bbs.start(2, "BOB", "KAY")
    cy = bbs.start(3, "CY", "DEE")
    dee = bbs.start(4, "DEE", "FOX")
    for c in (ann, bob, cy, dee):
        entered(c)
    pid = door_pid(ann)
    post(ann, b"Ann's line")
    wait_for(lambda: stopped(pid) and lock_held(bbs), "Ann's door to stop holding the lock")
    ann.hang_up()
    os.kill(pid, signal.SIGHUP)
    bob.send(b"/o\r")
    bob.wait_for("Your one-liner (up to 60 characters; Escape cancels):\n\r> ")
    bob.send(b"Bob's half")
    bob.wait_for("Bob's half")
    bob.hang_up()
    post(dee, b"Dee's line")
    time.sleep(0.3)
    dee.hang_up()
    assert dee.exit_code(timeout=5) == 1
    post(cy, b"Cy's line")
    time.sleep(0.3)
    assert "Added to the wall." not in cy.text()   # Cy waits for the lock
    os.kill(pid, signal.SIGCONT)
    cy.wait_for("Added to the wall.", timeout=15)
    assert ann.exit_code() == 1
    assert bob.exit_code() == 1
    lines = wall_lines(bbs)
    assert len(lines) == 3, lines
    assert lines[0] == "01-01-26 Old Timer: first"
    assert re.fullmatch(r"\d\d-\d\d-\d\d Ann Lee: Ann's line", lines[1])
    assert re.fullmatch(r"\d\d-\d\d-\d\d Cy Dee: Cy's line", lines[2])
    assert temporaries(bbs) == []
