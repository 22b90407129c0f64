"""The sysop attaches to a headless door from another terminal: the real
door started on a pseudo-terminal as a forkpty host does, a caller on that
terminal, and the real wk-sysop client in a tmux pane of its own."""

import os
import pty
import signal
import stat
import subprocess
import time
import tty

import pytest

from conftest import (BUILD, PAGE_DOOR, QUOTES, Screen, TmuxPane, door_env, door_sockets, door_sys,
                      read_until, wait_for, wait_socket)

CLIENT = os.path.join(BUILD, "wk-sysop")
PROMPT = "Press Any Key To Continue..."
STATUS = "John Smith of Springfield, Or at 38400 BPS"


class HostedDoor:
    """A door on a pseudo-terminal that is its standard input, output and
    controlling terminal, made raw by the host, with standard error to the
    host's log file (as Synchronet does); the master end is the caller."""

    def __init__(self, argv, cwd, err_path, before_exec=None, **env):
        full = door_env(**env)
        full.pop("WK_CONSOLE", None)
        for k in [k for k, v in full.items() if v is None]:
            del full[k]
        self.err_path = err_path
        pid, fd = pty.fork()
        if pid == 0:
            tty.setraw(0)
            log = os.open(err_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            os.dup2(log, 2)
            os.chdir(str(cwd))
            if before_exec:
                before_exec()
            os.execve(argv[0], argv, full)
        self.pid, self.fd = pid, fd
        self.screen = Screen()
        self.status = None

    def wait_text(self, needle, timeout=10.0):
        read_until(self.fd, self.screen, lambda s: needle in s.text(), timeout)

    def stderr(self):
        with open(self.err_path) as f:
            return f.read()

    def send(self, data):
        os.write(self.fd, data)

    def exit_code(self, timeout=10.0):
        end = time.monotonic() + timeout
        while self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
                break
            if time.monotonic() > end:
                raise AssertionError("the door did not end; caller saw:\n" + self.screen.text())
            try:
                os.read(self.fd, 65536)
            except OSError:
                time.sleep(0.05)
        return os.waitstatus_to_exitcode(self.status)

    def running(self):
        if self.status is not None:
            return False
        pid, status = os.waitpid(self.pid, os.WNOHANG)
        if pid:
            self.status = status
        return not pid

    def kill(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        os.close(self.fd)


class SysopPane(TmuxPane):
    """wk-sysop in a tmux pane of its own; every byte the client writes to
    its terminal is also kept in a file (pipe-pane)."""

    def __init__(self, state, name, cols=80, rows=25):
        super().__init__(state, name, rows)
        self.cols = cols
        self.raw_path = os.path.join(self.state, "pane.raw")

    def start(self, args, **env):
        """Run the client with args; its exit code lands in STATE/client.rc."""
        exports = " ".join("%s=%s" % (k, v) for k, v in env.items())
        rc = os.path.join(self.state, "client.rc")
        if os.path.exists(rc):
            os.unlink(rc)
        # The pane's end hangs the client up; under the sanitizers a leak
        # check running into that hang-up can spin for ever, so the client
        # is not leak-checked (the door is).
        cmd = ("env TERM=screen-256color LANG=C.UTF-8 ASAN_OPTIONS=detect_leaks=0 %s %s %s;"
               " echo $? > %s; sleep 600") % (exports, CLIENT, " ".join(args), rc)
        if self.tmux("has-session", check=False).returncode == 0:
            self.tmux("respawn-pane", "-k", cmd)
        else:
            self.tmux("new-session", "-d", "-x", str(self.cols), "-y", str(self.rows), cmd)
        self.tmux("pipe-pane", "-o", "cat >> %s" % self.raw_path)
        return self

    def attach(self, target, what="the console", also=lambda ls: True, **env):
        """Attach the client to target (a socket or a node) and wait until the
        status line stands at the foot of the caller's window and also(lines)
        holds; the lines then."""
        self.start([target], **env)
        row = min(self.rows, 25) - 2
        return self.wait(lambda ls: ls[row].startswith(STATUS[:self.cols]) and also(ls), what)

    def client_rc(self, timeout=10.0):
        path = os.path.join(self.state, "client.rc")
        end = time.monotonic() + timeout
        while not (os.path.exists(path) and open(path).read().strip()):
            if time.monotonic() > end:
                raise AssertionError("the client did not end; pane:\n" + self.text())
            time.sleep(0.05)
        return int(open(path).read())

    def raw(self):
        try:
            with open(self.raw_path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def title(self):
        return self.tmux("display-message", "-p", "#{pane_title}", check=False).stdout.strip()


@pytest.fixture
def node_dir(short_door_dir):
    """The door's folder with a remote caller's DOOR.SYS."""
    (short_door_dir / "DOOR.SYS").write_text(door_sys(baud=38400))
    return short_door_dir


@pytest.fixture
def sock_dir(tmp_path):
    d = tmp_path / "run"
    d.mkdir(mode=0o700)
    return d


@pytest.fixture
def panes(tmp_path, request):
    made = []

    def make(cols=80, rows=25):
        p = SysopPane(tmp_path / ("pane%d" % len(made)), request.node.name[:16], cols, rows)
        made.append(p)
        return p
    yield make
    for p in made:
        p.kill()


@pytest.fixture
def hosted(tmp_path):
    made = []

    def start(argv, cwd, before_exec=None, **env):
        d = HostedDoor(argv, cwd, str(tmp_path / ("door%d.err" % len(made))), before_exec, **env)
        made.append(d)
        return d
    yield start
    for d in made:
        d.kill()
    for d in made:
        err = d.stderr()
        assert not any(s in err for s in ("Sanitizer", "runtime error:")), err


def status_rows(lines):
    return lines[-2], lines[-1]


@pytest.fixture
def headless(hosted, node_dir, sock_dir):
    """Start the quote door headless with its sysop socket in sock_dir: the
    door and the socket's path, once the prompt is up and the socket there."""
    def start(**env):
        sock = str(sock_dir / "node1.sock")
        door = hosted([QUOTES, str(node_dir)], node_dir, WK_SYSOP=sock, **env)
        door.wait_text(PROMPT)
        wait_socket(sock)
        return door, sock
    return start


def test_attached_console_keys_chat_detach_and_hang_up(headless, panes):
    door, sock = headless()
    assert stat.S_IMODE(os.stat(sock).st_mode) == 0o600

    pane = panes()
    lines = pane.attach(sock, "the caller's window and status line",
                        also=lambda ls: PROMPT in "\n".join(ls))
    assert "Security: 100" in lines[24] and "Time: 60 mins" in lines[24]

    # F2: the second status page; F10: the status line off; F1 back.
    pane.keys("F2")
    pane.wait(lambda ls: "Voice#: 555-1212" in ls[23], "status page 2")
    pane.keys("F10")
    pane.wait(lambda ls: ls[23].strip() == "" and ls[24].strip() == "", "status line off")
    pane.keys("F1")
    pane.wait(lambda ls: ls[23].startswith(STATUS), "status page 1 again")

    # Up: a minute more for the caller.
    pane.keys("Up")
    pane.wait(lambda ls: "Time: 61 mins" in ls[24], "the added minute")

    # Chat: both sides type, both screens show both lines.
    pane.keys("M-c")
    pane.wait_text("Sysop breaking in for chat")
    door.wait_text("Sysop breaking in for chat")
    pane.type("hello from the sysop")
    pane.keys("Enter")
    door.wait_text("hello from the sysop")
    door.send(b"hello from the caller\r")
    pane.wait_text("hello from the caller")
    # WK_SCREENSHOT=FILE keeps the pane here, colours included, for the
    # README's picture (tests/e2e/render_capture.py makes it a PNG).
    if os.environ.get("WK_SCREENSHOT"):
        with open(os.environ["WK_SCREENSHOT"], "w") as f:
            f.write(pane.tmux("capture-pane", "-p", "-e").stdout)
    pane.keys("M-c")
    door.wait_text("Chat mode ended")

    # Ctrl-] detaches; the door goes on, and the sysop can come back.
    pane.keys("C-]")
    pane.wait_text("Detached from node 1; the door goes on.")
    assert pane.client_rc() == 0
    time.sleep(0.3)
    assert door.running()

    pane.attach(sock, "the console after attaching again",
                also=lambda ls: "Time: 61 mins" in ls[24])
    pane.keys("M-h")
    pane.wait_text("ended with errorlevel 2: the sysop hung up")
    assert door.exit_code() == 2
    assert pane.client_rc() == 0
    assert not os.path.exists(sock), "the socket outlived the door"


def test_client_gone_mid_chat_ends_the_chat(headless, panes):
    door, sock = headless()
    pane = panes()
    pane.attach(sock, "the status line")
    pane.keys("M-c")
    door.wait_text("Sysop breaking in for chat")
    pane.kill()
    door.wait_text("Chat mode ended")
    # Chat is over: the caller's key is the quote door's "any key" again.
    door.send(b"x")
    assert door.exit_code() == 10


def test_second_sysop_is_refused_while_one_is_attached(headless, panes):
    door, sock = headless()
    first = panes()
    first.attach(sock, "the first sysop's console")
    second = subprocess.run([CLIENT, sock], capture_output=True, text=True, timeout=10,
                            stdin=subprocess.DEVNULL)
    assert second.returncode == 1
    assert "another sysop is attached to node 1" in second.stderr
    # The first sysop's console is untouched and still works.
    first.keys("Up")
    first.wait(lambda ls: "Time: 61 mins" in ls[24], "the first sysop's added minute")


NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
# Another user who can pass any folder's mode (as a careless admin's
# helper could): only the door's own check of each caller stands then.
NOBODY_PAST_MODES = NOBODY + ["--inh-caps=+dac_override", "--ambient-caps=+dac_override"]


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to act as another user")
def test_another_user_is_refused(hosted, node_dir, tmp_path, sock_dir):
    os.chmod(str(tmp_path), 0o755)
    # A named socket in a folder open to others is not made at all.
    open_dir = tmp_path / "open"
    open_dir.mkdir()
    os.chmod(str(open_dir), 0o755)
    door = hosted([QUOTES, str(node_dir)], node_dir, WK_SYSOP=str(open_dir / "node1.sock"))
    door.wait_text(PROMPT)
    wait_for(lambda: "is open to others (mode 0755)" in door.stderr(), "the door's warning")
    assert not os.path.exists(str(open_dir / "node1.sock"))
    door.send(b"x")
    assert door.exit_code() == 10

    sock = str(sock_dir / "node1.sock")
    door = hosted([QUOTES, str(node_dir)], node_dir, WK_SYSOP=sock)
    door.wait_text(PROMPT)
    wait_socket(sock)
    # The client run by another user will not even use the sysop's folder.
    denied = subprocess.run(NOBODY + [CLIENT, sock], capture_output=True, text=True, timeout=10,
                            stdin=subprocess.DEVNULL)
    assert denied.returncode == 1
    assert "belongs to user 0, not to user 65534" in denied.stderr, denied.stderr
    # One who gets past the folder and the socket's mode meets the door's
    # own check of who called.  The door answers as it accepts, so the
    # request may find the connection closed already; the answer is there.
    talk = ("import socket, sys\n"
            "s = socket.socket(socket.AF_UNIX)\n"
            "s.connect(sys.argv[1])\n"
            "try:\n"
            "    s.sendall(b'ATTACH 25 80 1 xterm\\n')\n"
            "except OSError:\n"
            "    pass\n"
            "s.settimeout(5)\n"
            "sys.stdout.write(s.recv(200).decode())\n")
    refused = subprocess.run(NOBODY_PAST_MODES + ["/usr/bin/python3", "-c", talk, sock],
                             capture_output=True, text=True, timeout=10)
    assert refused.stdout == "REFUSED only the door's own user may attach\n", refused
    listed = subprocess.run(NOBODY + ["env", "XDG_RUNTIME_DIR=%s" % tmp_path, CLIENT],
                            capture_output=True, text=True, timeout=10)
    assert "John Smith" not in listed.stdout
    assert door.running()


def test_door_bytes_are_drawn_never_obeyed(headless, panes, node_dir):
    # The header carries a clear, a cursor move and a title change; the
    # caller then types the same in chat.
    hostile = b"\x1b[2J\x1b[H\x1b]2;PWNED\x07\x1b[5;5HX"
    (node_dir / "HEADER.TXT").write_bytes(b"Top line " + hostile + b" end\r\n")
    door, sock = headless()
    pane = panes()
    lines = pane.attach(sock, "the console", also=lambda ls: PROMPT in "\n".join(ls))
    top = "\n".join(lines)
    # ESC is drawn as its CP437 glyph and nothing acts (the bell rings, as
    # on the PC's screen).
    assert "Top line \u2190[2J\u2190[H\u2190]2;PWNED\u2190[5;5HX end" in top, top
    pane.keys("M-c")
    door.wait_text("Sysop breaking in for chat")
    door.send(b"caller " + hostile + b" typed\r")
    pane.wait_text("typed")
    assert "PWNED" not in pane.title()
    raw = pane.raw()
    assert b"\x1b]2;" not in raw and b"\x1b[2J\x1b[H\x1b]" not in raw
    assert "Top line" in pane.text(), "the sysop's screen was cleared"


def test_page_rings_the_attached_console_and_the_waiting_client(hosted, panes, node_dir,
                                                                 tmp_path):
    runtime = tmp_path / "xdg"
    runtime.mkdir(mode=0o700)
    door = hosted([PAGE_DOOR, str(node_dir)], node_dir, XDG_RUNTIME_DIR=str(runtime),
                  WK_SYSOP="on")
    door.wait_text("Why would you like to chat?")
    sock = str(runtime / "wk" / "node1.sock")
    wait_socket(sock)
    assert stat.S_IMODE(os.stat(str(runtime / "wk")).st_mode) == 0o700

    listed = subprocess.run([CLIENT, "--sockets", str(runtime / "wk")], capture_output=True,
                            text=True, timeout=10)
    row = [l for l in listed.stdout.splitlines() if l.startswith("1 ")]
    assert row and "page_door" in row[0] and "John Smith" in row[0] and "60 min" in row[0], \
        listed.stdout

    waiter = panes().start(["--sockets", str(runtime / "wk"), "--wait"])
    waiter.wait_text("Waiting for pages")
    console = panes()
    console.attach("1", "the console", XDG_RUNTIME_DIR=str(runtime))
    before = console.raw().count(b"\x07")

    door.send(b"need help\r")
    console.wait(lambda ls: "need help" in ls[24], "status page 6 with the reason")
    waiter.wait_text("Node 1 is paging you: John Smith")
    end = time.monotonic() + 10
    while console.raw().count(b"\x07") <= before:
        assert time.monotonic() < end, "the attached console never rang"
        time.sleep(0.05)
    console.keys("M-c")
    door.wait_text("Sysop breaking in for chat")
    console.keys("M-c")
    door.wait_text("Page over.")
    door.send(b"x")
    assert door.exit_code() == 10
    console.wait_text("ended with errorlevel 10: the door ended normally")
    assert not os.path.exists(sock)


@pytest.mark.parametrize("cols,rows", [(80, 24), (70, 20), (100, 30)])
def test_console_fits_the_sysops_terminal(headless, panes, cols, rows):
    door, sock = headless()
    pane = panes(cols, rows)
    # Both status rows stay at the bottom of a small terminal; the top of
    # the caller's window is what is lost.  A large one keeps 80x25 at the
    # top and leaves the rest blank.
    shown = min(rows, 25)
    lines = pane.attach(sock, "the status line")
    assert lines[shown - 1].startswith("Security: 100")
    cut = 25 - shown
    caller_rows = ["", "", "", "", "Greyfell Header Line"]
    for i, want in enumerate(caller_rows):
        if i >= cut and want:
            assert lines[i - cut].startswith(want), lines
    assert all(l.strip() == "" for l in lines[25:]), lines
    if cols < 80:
        assert all(len(l) <= cols for l in lines)
    pane.keys("M-h")
    assert door.exit_code() == 2


def test_shell_key_runs_the_interpreter_on_the_attached_terminal(headless, panes):
    door, sock = headless(SHELL="/bin/sh", COMSPEC=None, PS1="sysop-shell$ ")
    pane = panes()
    pane.attach(sock)
    pane.keys("M-j")
    door.wait_text("Please wait")
    pane.wait_text("sysop-shell$")
    # The interpreter has a terminal of its own, never the caller's line.
    pane.type("echo $((6*7))-shell; test -t 0 && tty")
    pane.keys("Enter")
    pane.wait(lambda ls: "42-shell" in ls and any(l.startswith("/dev/pts/") for l in ls),
              "the shell's answers")
    pane.type("exit")
    pane.keys("Enter")
    door.wait_text("Thanks for waiting")
    pane.wait(lambda ls: ls[23].startswith(STATUS) and PROMPT in "\n".join(ls),
              "the door's screen back")
    assert "42-shell" not in pane.text()
    door.send(b"x")
    assert door.exit_code() == 10


def test_client_that_stops_reading_is_dropped_and_the_call_goes_on(headless):
    import socket

    door, sock = headless()
    alone = door_sockets(door.pid)
    client = socket.socket(socket.AF_UNIX)
    client.connect(sock)
    client.sendall(b"ATTACH 25 80 1 xterm\n")
    client.settimeout(10)
    assert client.recv(11) == b"ATTACHED 1\n"
    assert door_sockets(door.pid) == alone + 1
    # Status pages one after another, each a repaint, and never a byte read.
    frame = b"K" + bytes([6]) + b"\x1bOQ\x1bOP"
    client.settimeout(0.05)
    end = time.monotonic() + 30
    while door_sockets(door.pid) > alone:
        assert time.monotonic() < end, "the door kept a client that never reads"
        try:
            client.send(frame * 40)
        except socket.timeout:
            pass
        except (BrokenPipeError, ConnectionResetError):
            pass
        time.sleep(0.005)
    assert door.running()
    door.send(b"x")
    assert door.exit_code() == 10


def test_window_change_redraws_for_the_new_size(headless, panes):
    door, sock = headless()
    pane = panes()
    pane.attach(sock, "the status line at 80x25")
    pane.tmux("resize-window", "-x", "80", "-y", "20")
    pane.rows = 20
    lines = pane.wait(lambda ls: ls[18].startswith(STATUS) and ls[19].startswith("Security"),
                      "the status line at the bottom of 80x20")
    assert PROMPT in "\n".join(lines)
    pane.keys("M-h")
    assert door.exit_code() == 2


def test_socket_folder_rules(hosted, node_dir, tmp_path):
    runtime = tmp_path / "xdg"
    runtime.mkdir(mode=0o700)
    # A folder open to others is not used.
    (runtime / "wk").mkdir(mode=0o755)
    os.chmod(str(runtime / "wk"), 0o755)
    door = hosted([QUOTES, str(node_dir)], node_dir, XDG_RUNTIME_DIR=str(runtime), WK_SYSOP="on")
    door.wait_text(PROMPT)
    time.sleep(0.3)
    assert not os.path.exists(str(runtime / "wk" / "node1.sock"))
    assert "is not a folder of this user's closed to others" in door.stderr()
    door.send(b"x")
    assert door.exit_code() == 10

    # A name left by a door that died is taken over; a living door's is not.
    os.chmod(str(runtime / "wk"), 0o700)
    import socket
    stale = socket.socket(socket.AF_UNIX)
    stale.bind(str(runtime / "wk" / "node1.sock"))
    stale.close()
    first = hosted([QUOTES, str(node_dir)], node_dir, XDG_RUNTIME_DIR=str(runtime), WK_SYSOP="on")
    first.wait_text(PROMPT)
    wait_socket(runtime / "wk" / "node1.sock")
    second = hosted([QUOTES, str(node_dir)], node_dir, XDG_RUNTIME_DIR=str(runtime),
                    WK_SYSOP="on")
    second.wait_text(PROMPT)
    wait_for(lambda: "cannot listen on" in second.stderr(), "the second door's warning")
    listed = subprocess.run([CLIENT, "--sockets", str(runtime / "wk")], capture_output=True,
                            text=True, timeout=10)
    assert "quotes" in listed.stdout and "John Smith" in listed.stdout, listed.stdout
    second.send(b"x")
    assert second.exit_code() == 10
    assert os.path.exists(str(runtime / "wk" / "node1.sock")), "the second door took the name"
    first.send(b"x")
    assert first.exit_code() == 10
    assert not os.path.exists(str(runtime / "wk" / "node1.sock"))


@pytest.mark.parametrize("sig,told", [(signal.SIGTERM, "ended with errorlevel 1: the caller's carrier"),
                                      (signal.SIGQUIT, "went away without saying how it ended")])
def test_socket_is_removed_when_the_door_is_ended_by_a_signal(headless, panes, sig, told):
    door, sock = headless()
    pane = panes()
    pane.attach(sock)
    os.kill(door.pid, sig)
    pane.wait_text(told)
    door.exit_code()
    assert not os.path.exists(sock), "the socket outlived the door"
    # Either way the sysop's terminal leaves the door's screen (rmcup).
    assert b"\x1b[?1049l" in pane.raw()[-400:], pane.raw()[-400:]


def test_sockets_option_lists_that_folder_only(hosted, node_dir, tmp_path):
    # Two doors in two runtime folders: --sockets names one, whatever the
    # runtime directory says, and its folder must pass the same rules.
    folders = []
    for name, node in (("a", "1"), ("b", "2")):
        runtime = tmp_path / name
        runtime.mkdir(mode=0o700)
        door = hosted([QUOTES, str(node_dir), node], node_dir, XDG_RUNTIME_DIR=str(runtime),
                      WK_SYSOP="on")
        door.wait_text(PROMPT)
        wait_socket(str(runtime / "wk" / ("node%s.sock" % node)))
        folders.append((runtime, door))
    (a, _), (b, _) = folders
    listed = subprocess.run([CLIENT, "--sockets", str(a / "wk")], capture_output=True, text=True,
                            timeout=10, env=dict(os.environ, XDG_RUNTIME_DIR=str(b)))
    rows = [l.split()[:2] for l in listed.stdout.splitlines()[1:]]
    assert (listed.returncode, rows) == (0, [["1", "quotes"]]), listed.stdout + listed.stderr
    os.chmod(str(a / "wk"), 0o755)
    refused = subprocess.run([CLIENT, "--sockets", str(a / "wk")], capture_output=True, text=True,
                             timeout=10, env=dict(os.environ, XDG_RUNTIME_DIR=str(b)))
    assert "refused" in refused.stderr and "quotes" not in refused.stdout, refused.stdout
    os.chmod(str(a / "wk"), 0o700)
    for _, door in folders:
        door.send(b"x")
        assert door.exit_code() == 10


def test_list_shows_a_hostile_caller_name_as_text(hosted, node_dir, tmp_path):
    # The name comes from the drop file: controls in it never reach the
    # sysop's terminal, CP437 letters arrive as UTF-8.
    name = "J\x1b]2;X\x07 \x8eRNI"
    (node_dir / "DOOR.SYS").write_bytes(door_sys(baud=38400, name=name).encode("latin-1"))
    runtime = tmp_path / "xdg"
    runtime.mkdir(mode=0o700)
    door = hosted([QUOTES, str(node_dir)], node_dir, XDG_RUNTIME_DIR=str(runtime), WK_SYSOP="on")
    door.wait_text(PROMPT)
    wait_socket(str(runtime / "wk" / "node1.sock"))
    listed = subprocess.run([CLIENT, "--sockets", str(runtime / "wk")], capture_output=True,
                            timeout=10)
    out = listed.stdout
    assert b"\x1b" not in out and b"\x07" not in out, out
    assert "? \u00c4".encode() in out, out
    door.send(b"x")
    assert door.exit_code() == 10


def test_client_ended_by_a_signal_detaches_and_restores_its_terminal(headless, panes):
    door, sock = headless()
    pane = panes()
    pane.attach(sock)
    shell = int(pane.tmux("display-message", "-p", "#{pane_pid}").stdout)
    with open("/proc/%d/task/%d/children" % (shell, shell)) as f:
        client = int(f.read().split()[0])
    os.kill(client, signal.SIGTERM)
    pane.wait_text("Detached from node 1; the door goes on.")
    assert pane.client_rc() == 0
    # Raw mode is gone: the pane's shell-side line discipline echoes again.
    modes = subprocess.run(["stty", "-a"], stdin=open(pane.tmux(
        "display-message", "-p", "#{pane_tty}").stdout.strip()), capture_output=True, text=True)
    assert " echo " in " %s " % modes.stdout.replace("\n", " "), modes.stdout
    assert door.running()
    door.send(b"x")
    assert door.exit_code() == 10
