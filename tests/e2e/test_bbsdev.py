"""BBSDEV.DRP as its hosts hand it to the real doors (its path in
BBSDEV_DRP and nothing else, the caller on the host's pseudo-terminal or on
an inherited socket), and as the door's argument or in its folder; the
caller's character set from its line 12 or, with WK_CHARSET=auto, asked of
the caller's terminal: a UTF-8 one, a CP437 one and one that never answers,
each a terminal emulator that answers where its cursor is as a real one
does, and tmux in a UTF-8 locale."""

import datetime
import os
import socket
import subprocess

import pyte
import pytest

from conftest import (KEYS_DOOR, QUOTES, Screen, TmuxPane, dorinfo, door_env, read_until,
                      run_on_socketpair, stop_door, tmux_door, wait_exit, wait_for)
from test_callers import Utf8Screen
from test_hosts import (close_stdio, cooked_pty, cwd_dir, door_on_pty, node_dir, prompt_shown,
                        served, tcp_pair)

INVALID = b"Critical Error [Greyfell]: Invalid door caller information file\n\n"
NO_LINK = b"Critical Error [Greyfell]: Fossil driver not installed.\n\n"
HEADER_CP437 = b"\xc4\xc4\xc4 box \xb3"   # HEADER.TXT's second line, as the door has it


def forced_off(minutes):
    """Line 11: the UTC time minutes from now."""
    when = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(minutes=minutes)
    return when.strftime("%Y-%m-%dT%H:%M:%SZ")


def bbsdev(end="\r\n", **lines):
    """A BBSDEV.DRP as its hosts write it, CR LF after every line; l2=...
    replaces a line."""
    body = ["1.0", "stdio", "", "Zo\u00eb Caller", "user-42", "80", "25", "Y", "N", "",
            forced_off(61), "UTF-8", "en-US", "ENiGMA 0.0.14", "Greyfell Test BBS",
            "Sam Sysop", "90", "3", "Y"]
    for key, text in lines.items():
        body[int(key[1:]) - 1] = str(text)
    return "".join(l + end for l in body).encode("utf-8")


def test_enigma_passes_bbsdev_drp_in_the_environment(cwd_dir, node_dir):
    """dropFileType: BBSDEV, io: stdio: the door on the host's cooked pty,
    started with no argument at all, finds the file through BBSDEV_DRP; line
    12 (UTF-8) has it send UTF-8, line 18 is its node.  The file is left as
    the host wrote it (the host deletes it)."""
    drp = node_dir / "BBSDEV.DRP"
    data = bbsdev()
    drp.write_bytes(data)
    (node_dir / "door.sys").write_bytes(b"not read\r\n")   # newer, beside it
    with door_on_pty(cwd_dir, [QUOTES], cooked_pty, BBSDEV_DRP=str(drp)) as (proc, master):
        screen = read_until(master, Utf8Screen(), prompt_shown)
        assert "\u2500\u2500\u2500 box \u2502" in screen.text()
        os.write(master, "\u00e9".encode())   # a UTF-8 key is a key
        assert wait_exit(proc) == 10
    assert proc.stderr.read() == b""
    assert drp.read_bytes() == data


@pytest.mark.parametrize("charset,box", [
    ("US-ASCII", b"--- box |"), ("IBM437", HEADER_CP437), ("utf-8", "\u2500\u2500\u2500 box \u2502".encode()),
])
def test_socket_caller_on_line_3_in_the_set_of_line_12(cwd_dir, node_dir, charset, box):
    """Line 2 socket, line 3 its number: the door's standard descriptors
    are closed and it serves the caller over the inherited socket, in the
    character set line 12 names (plain ASCII draws lines with + - |)."""
    caller, host_end = tcp_pair()
    drp = node_dir / "bbsdev.drp"
    drp.write_bytes(bbsdev(l2="socket", l3=host_end.fileno(), l12=charset))
    proc = subprocess.Popen([QUOTES], cwd=cwd_dir, env=door_env(BBSDEV_DRP=str(drp)),
                            pass_fds=(host_end.fileno(),), preexec_fn=close_stdio)
    host_end.close()
    try:
        code, screen = served(caller.fileno(), caller.sendall, proc)
        assert code == 10
        assert box in screen.raw, screen.raw[:300]
        if charset == "US-ASCII":
            assert max(screen.raw) < 0x80, "nothing past ASCII"
    finally:
        stop_door(proc)
        caller.close()


@pytest.mark.parametrize("way", ["argument", "folder"])
def test_found_as_the_argument_or_in_the_folder(cwd_dir, node_dir, way):
    """Without BBSDEV_DRP: the file named as the drop-file argument, or the
    newest in the drop-file folder."""
    (node_dir / "DOOR.SYS").write_bytes(b"older\r\n")
    os.utime(node_dir / "DOOR.SYS", (1, 1))
    (node_dir / "BBSDEV.DRP").write_bytes(bbsdev(l12="IBM437"))
    arg = str(node_dir / "BBSDEV.DRP") if way == "argument" else str(node_dir)
    proc, host = run_on_socketpair([QUOTES, arg], cwd_dir)
    try:
        code, screen = served(host.fileno(), host.sendall, proc)
        assert code == 10 and HEADER_CP437 in screen.raw
        assert proc.stderr.read() == b""
    finally:
        host.close()


@pytest.mark.parametrize("lines,first,second", [
    ({"l1": "2.0"}, INVALID, b", line 1: version 2.0: this door reads version 1 (1.x)"),
    ({"l4": "Evil\x1b[2J"}, INVALID, b", line 4: holds a control character (U+001B, byte 5)"),
    ({"l11": "2001-01-01T00:00:00Z"}, INVALID,
     b", line 11: the caller's time ended at 2001-01-01T00:00:00Z, which is past"),
    ({"l2": "serial", "l3": "4"}, NO_LINK,
     b", line 2: the caller is connected by serial, which this door cannot serve "
     b"(local, stdio or socket; or set WK_LINK)"),
    ({"l2": "socket", "l3": "50"}, NO_LINK, b", line 3: descriptor 50 is not open"),
], ids=["version", "control", "past", "serial", "socket-closed"])
def test_a_file_refused_says_which_line_and_why(cwd_dir, node_dir, lines, first, second):
    drp = node_dir / "BBSDEV.DRP"
    data = bbsdev(**lines)
    drp.write_bytes(data)
    proc, host = run_on_socketpair([QUOTES], cwd_dir, BBSDEV_DRP=str(drp))
    assert wait_exit(proc) == 0
    assert proc.stderr.read() == first + b"Greyfell: " + bytes(drp) + second + b"\n"
    host.settimeout(2)
    assert host.recv(100) == b"", "the caller is sent nothing"
    host.close()
    assert drp.read_bytes() == data


@pytest.mark.parametrize("display", ["Y", "N"])
def test_line_19_says_whether_the_sysops_terminal_shows_the_call(tmux_door, cwd_dir, node_dir,
                                                                 display):
    """The door in a terminal of the sysop's (a tmux pane) with its caller
    on a line the host holds: with Y the pane is the local console with its
    status line, with N the door stays headless and serves the caller alike."""
    drp = node_dir / "BBSDEV.DRP"
    drp.write_bytes(bbsdev(l19=display))
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(10)
    tmux_door.start([QUOTES], cwd_dir, connect=server.getsockname()[1], BBSDEV_DRP=str(drp))
    caller, _ = server.accept()
    server.close()
    try:
        screen = read_until(caller.fileno(), Screen(), prompt_shown)
        assert "The only quote." in screen.text()
        if display == "Y":
            tmux_door.wait(lambda ls: "[F9]=Help" in ls[24], what="the status line")
        else:
            assert tmux_door.running()
            lines = tmux_door.lines()
            assert not any(l.strip() for l in lines), "\n".join(lines)
        caller.sendall(b" ")
        assert tmux_door.exit_code() == 10
    finally:
        caller.close()


# ---- WK_CHARSET=auto --------------------------------------------------

class Terminal:
    """A caller's terminal on sock, as a terminal emulator shows it: UTF-8
    or CP437, answering the door's cursor-position question (unless it is
    one that never answers).  What it showed each time the cursor was put
    back is kept."""

    def __init__(self, sock, utf8, answers=True):
        term = self

        class Answering(pyte.Screen):
            def write_process_input(self, data):
                if answers:
                    sock.sendall(data.encode())

            def restore_cursor(self):
                super().restore_cursor()
                term.restored.append((list(self.display), (self.cursor.y, self.cursor.x)))
        self.utf8 = utf8
        self.restored = []
        self.screen = Answering(80, 25)
        self.stream = pyte.ByteStream(self.screen) if utf8 else pyte.Stream(self.screen)
        self.raw = bytearray()

    def feed(self, data):
        self.raw += data
        self.stream.feed(data if self.utf8 else data.decode("cp437"))

    def text(self):
        return "\n".join(self.screen.display)


HOST_MENU = b"WWIV door list: 1) Keys\r\nSelect: 1"


@pytest.mark.parametrize("utf8,answers,key", [
    (True, True, "\u00e9".encode()), (False, True, b"\x82"), (True, False, b"\x82"),
], ids=["utf8", "cp437", "never-answers"])
def test_auto_asks_the_callers_terminal(cwd_dir, utf8, answers, key):
    """The door asks before it sends a byte of its own: a UTF-8 terminal is
    then spoken UTF-8 (its e acute is the key 82h), a CP437 one CP437, and
    one that never answers keeps CP437 after a short wait.  The question
    leaves nothing on the caller's screen, the host's menu stands as it was,
    and no byte of the answers reaches the door as a key: keys_door shows
    only the keys typed."""
    (cwd_dir / "DORINFO1.DEF").write_text(dorinfo(baud=38400, ansi=1))
    proc, host = run_on_socketpair([KEYS_DOOR, str(cwd_dir)], cwd_dir, WK_CHARSET="auto")
    try:
        term = Terminal(host, utf8, answers)
        term.feed(HOST_MENU)
        read_until(host.fileno(), term, lambda t: "Keys:" in t.text())
        # The screen as the probe left it, before the door's own output.
        assert len(term.restored) == 2, "saved, probed, blanked and put back"
        lines, cursor = term.restored[-1]
        assert lines[0].rstrip() == "WWIV door list: 1) Keys"
        assert lines[1].rstrip() == "Select: 1", "the probe left nothing behind"
        assert not any(l.strip() for l in lines[2:])
        assert cursor == (1, 9), "the cursor where the host left it"
        assert term.screen.display[1].rstrip() == "Select: 1Keys:"
        host.sendall(key)
        read_until(host.fileno(), term, lambda t: "[82]" in t.text())
        host.sendall(b"q")
        read_until(host.fileno(), term, lambda t: "[71]" in t.text())
        assert wait_exit(proc) == 10
        assert term.screen.display[2].rstrip() == "[82][71]", term.text()
        assert proc.stderr.read() == b""
    finally:
        stop_door(proc)
        host.close()


def test_auto_in_tmux_with_a_utf8_locale(cwd_dir, tmp_path, monkeypatch):
    """tmux, whose pane answers where its cursor is as xterm does, runs the
    door on its pseudo-terminal as the caller's line: the header's box line
    shows as box lines, with WK_CHARSET=auto alone."""
    monkeypatch.setenv("LC_ALL", "C.UTF-8")
    (cwd_dir / "DORINFO1.DEF").write_text(dorinfo(baud=38400, ansi=1))
    pane = TmuxPane(tmp_path / "pane", "auto")
    try:
        env = "WK_CHARSET=auto WK_SYSOP=off TERM=screen-256color"
        pane.tmux("new-session", "-d", "-x", "80", "-y", "25",
                  "cd %s && exec env %s %s %s" % (cwd_dir, env, QUOTES, cwd_dir))
        pane.wait_text("Press Any Key To Continue...")
        assert "\u2500\u2500\u2500 box \u2502" in pane.text(), pane.text()
        assert "\u00e9" not in pane.text()
        pane.keys("x")
        wait_for(lambda: pane.tmux("list-sessions", check=False).returncode != 0, "the door to end")
    finally:
        pane.kill()
