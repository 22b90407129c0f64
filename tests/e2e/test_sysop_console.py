"""The sysop's console end to end: the real quote door in a tmux pane, its
status line and the sysop's hot keys, for a local call and for callers on
real sockets."""

import os
import re
import socket
import time

import pytest

from conftest import (QUOTES, Screen, door_sys, dorinfo, free_port, kill_quietly, read_until,
                      spawn_telnet, wait_listening)

PROMPT = "Press Any Key To Continue..."


@pytest.fixture
def door_dir(short_door_dir):
    return short_door_dir


def col(line, column, text):
    """text stands in line from the 1-based column."""
    return line[column - 1:column - 1 + len(text)] == text


def page1_shown(lines):
    return "[F9]=Help" in lines[24]


def listen_socket():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(1)
    s.settimeout(10)
    return s


def start_hosted(tmux_door, door_dir, baud=38400):
    """A remote DOOR.SYS caller whose line the host holds (WK_LINK=fd:N);
    the test's socket is the caller's end."""
    (door_dir / "DOOR.SYS").write_text(door_sys(baud=baud))
    server = listen_socket()
    tmux_door.start([QUOTES, str(door_dir)], door_dir, connect=server.getsockname()[1])
    caller, _ = server.accept()
    server.close()
    screen = read_until(caller.fileno(), Screen(), lambda s: PROMPT in s.text())
    tmux_door.wait(lambda ls: PROMPT in "\n".join(ls) and page1_shown(ls), what="page 1")
    return caller, screen


def read_to_end(sock, timeout=5.0):
    """Everything the socket gives until its end; AssertionError when it stays open."""
    sock.settimeout(timeout)
    got = b""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            data = sock.recv(4096)
        except ConnectionResetError:
            return got
        except socket.timeout:
            break
        if not data:
            return got
        got += data
    raise AssertionError("the caller's line is still open; it carried %r" % got[-200:])


def test_local_call_page_keys_and_status_off_gives_all_rows(tmux_door, door_dir):
    (door_dir / "DOOR.SYS").write_text(door_sys(baud=0))
    tmux_door.start([QUOTES, str(door_dir)], door_dir)
    lines = tmux_door.wait(lambda ls: PROMPT in "\n".join(ls) and page1_shown(ls), what="page 1")
    assert lines[23].startswith("John Smith of Springfield, Or at 0 BPS"), lines[23]
    assert col(lines[23], 70, "[Node: 1]")
    r25 = lines[24]
    assert col(r25, 1, "Security: 100") and col(r25, 18, "Time: 60 mins")
    assert col(r25, 40, "[ANSI]") and col(r25, 70, "[F9]=Help")
    cells = tmux_door.cells()
    # Black on light grey, the caller window light grey on black.
    odd = [(i, c) for i, c in enumerate(cells[23] + cells[24][:79])
           if c.bg != 7 or (c.char != " " and c.fg != 0)]
    assert not odd, odd[:5]
    prompt_row = next(i for i, l in enumerate(lines) if PROMPT in l)
    assert cells[prompt_row][0].bg in (None, 0)

    clock = r"\[Time:\d\d:\d\d\]"
    pages = [
        ("F2", [(1, "Voice#: 555-1212"), (23, "Last Call    : 15-Jan-93"), (58, "First Call :")],
               [(1, "Data #: 555-3434"), (23, "Times Called : 12"), (59, "Birthdate :")]),
        ("F3", [(1, "Uploads : 5"), (32, "Downloads : 6")], []),
        ("F4", [(1, "Last Caller:"), (40, "Total System Calls :")], []),
        ("F5", [], []),
        ("F6", [], []),
        ("F9", [(3, "Alt: [C]hat [H]angup [L]ockout [J]Dos [K]eyboard-Off [D]rop to BBS")], None),
    ]
    for key, row24, row25 in pages:
        tmux_door.keys(key)
        want24 = lambda ls, row24=row24: all(col(ls[23], c, t) for c, t in row24) and \
            (row24 or ls[23].strip() == "")
        lines = tmux_door.wait(want24, what="%s row 24" % key)
        if row25 is not None:
            assert all(col(lines[24], c, t) for c, t in row25), (key, lines[24])
            if not row25:
                assert lines[24].strip() == "", (key, lines[24])
        else:
            assert lines[24].strip(), "the credit line is missing"
        if key == "F4":
            assert re.search(clock, lines[23]) and lines[23].index("[Time:") == 67, lines[23]
        # The door program never sees the page keys: it is still waiting.
        assert PROMPT in "\n".join(lines) and tmux_door.running()
        cells = tmux_door.cells()
        assert cells[23][0].bg == 7 and cells[24][79].bg == 7, key

    # Chat lines scroll within rows 1-23 while a page is shown.
    tmux_door.keys("F1")
    tmux_door.wait(page1_shown, what="page 1")
    tmux_door.keys("M-c")
    tmux_door.wait_text("Sysop breaking in for chat...")

    def chat_lines(prefix, count):
        for n in range(1, count + 1):
            tmux_door.type("%s%02d" % (prefix, n))
            tmux_door.keys("Enter")
            tmux_door.wait_text("%s%02d" % (prefix, n))

    chat_lines("L", 26)
    lines = tmux_door.wait(lambda ls: ls[21].strip() == "L26", what="L26 on row 22")
    assert lines[22].strip() == "" and page1_shown(lines)
    assert lines[23].startswith("John Smith of Springfield, Or at 0 BPS")

    # F10: the status rows go blank in light grey on black ...
    tmux_door.keys("F10")
    lines = tmux_door.wait(lambda ls: ls[23].strip() == "" and ls[24].strip() == "",
                           what="F10 blanking")
    cells = tmux_door.cells()
    assert all(c.bg in (None, 0) for c in cells[23] + cells[24]), cells[24][79]
    # ... and the caller window takes them: the chat goes on down to row 25.
    chat_lines("M", 3)
    lines = tmux_door.wait(lambda ls: ls[23].strip() == "M03", what="M03 on row 24")
    assert [l.strip() for l in lines[20:25]] == ["L26", "M01", "M02", "M03", ""], lines[20:]
    # F1 brings page 1 back and raises the screen by two rows.
    tmux_door.keys("F1")
    lines = tmux_door.wait(page1_shown, what="page 1 again")
    assert [l.strip() for l in lines[19:23]] == ["M01", "M02", "M03", ""], "\n".join(lines)
    assert lines[23].startswith("John Smith of Springfield, Or at 0 BPS")
    tmux_door.keys("Escape")
    tmux_door.wait_text("Chat mode ended...")
    assert tmux_door.running()
    tmux_door.type("x")
    assert tmux_door.exit_code() == 10


def test_remote_caller_time_keys_and_keyboard_off(tmux_door, door_dir):
    (door_dir / "DORINFO1.DEF").write_text(dorinfo(baud=38400, minutes=60, security=75))
    port = free_port()
    tmux_door.start([QUOTES, str(door_dir)], door_dir, WK_LINK="listen:%d" % port)
    wait_listening(port)
    pid, fd = spawn_telnet(port)
    try:
        read_until(fd, Screen(), lambda s: PROMPT in s.text())
        lines = tmux_door.wait(lambda ls: page1_shown(ls) and PROMPT in "\n".join(ls),
                               what="page 1")
        assert lines[23].startswith("John Smith of Springfield, Or at 38400 BPS"), lines[23]
        assert col(lines[24], 1, "Security: 75") and col(lines[24], 18, "Time: 60 mins")

        # Up and Down show at once, not at the next refresh (every 100 ticks,
    # 5.5 s): each change must show within 2 s.
        for key, minutes in (("Up", 61), ("Up", 62), ("Down", 61)):
            start = time.monotonic()
            tmux_door.keys(key)
            tmux_door.wait(lambda ls, m=minutes: col(ls[24], 18, "Time: %d mins" % m),
                           timeout=10, what="%d minutes" % minutes)
            assert time.monotonic() - start < 2.0

        # Sysop next: its mark comes and goes at once.
        tmux_door.keys("M-n")
        tmux_door.wait(lambda ls: col(ls[24], 35, "[SN] [ANSI]"), timeout=2, what="[SN]")
        tmux_door.keys("M-n")
        tmux_door.wait(lambda ls: col(ls[24], 35, "     [ANSI]"), timeout=2, what="[SN] gone")

        tmux_door.keys("M-k")
        lines = tmux_door.wait(lambda ls: col(ls[23], 58, "[Keyboard]"), what="[Keyboard]")
        marker = tmux_door.cells()[23][57:67]
        assert "".join(c.char for c in marker) == "[Keyboard]"
        assert all(c.blink and (c.fg, c.bg) == (0, 7) for c in marker), marker
        assert not tmux_door.cells()[23][0].blink
        # The caller's key is read and thrown away: the door waits on.
        os.write(fd, b"x")
        time.sleep(1.0)
        assert tmux_door.running(), "the caller's key reached the door with the keyboard off"
        tmux_door.keys("M-k")
        tmux_door.wait(lambda ls: not col(ls[23], 58, "[Keyboard]") and page1_shown(ls),
                       what="the marker gone")
        os.write(fd, b"y")
        assert tmux_door.exit_code() == 10
    finally:
        kill_quietly(pid)
        os.close(fd)


@pytest.mark.parametrize("key, code, hung_up, security", [
    ("M-h", 2, True, "100"),    # hang up
    ("M-d", 5, False, "100"),   # drop to the BBS, the line stays up
    ("M-l", 2, True, "0"),      # lock out: security 0 and hang up
])
def test_ending_keys_errorlevel_line_and_drop_file(tmux_door, door_dir, key, code, hung_up,
                                                   security):
    caller, _ = start_hosted(tmux_door, door_dir)
    try:
        tmux_door.keys(key)
        assert tmux_door.exit_code() == code
        # The host still holds its copy of the line; only a hang-up by the
        # door ends it for the caller.
        if hung_up:
            got = read_to_end(caller)
            assert b"host:" not in got
        else:
            caller.sendall(b"ping")
            caller.settimeout(5)
            got = b""
            while b"host:ping" not in got:
                data = caller.recv(4096)
                assert data, "the line was closed after dropping to the BBS"
                got += data
            assert tmux_door.line_state() is None
        # Only a changed security line is new; the rest is the host's.
        lines = (door_dir / "DOOR.SYS").read_bytes().split(b"\r\n")
        assert lines[14] == security.encode() and lines[9] == b"JOHN SMITH"
        assert lines[4] == b"38400" and len(lines) == 53
    finally:
        caller.close()


@pytest.mark.parametrize("term", ["vt999", "dumb"])
def test_local_call_with_unusable_term_gets_the_ansi_console(tmux_door, door_dir, term):
    (door_dir / "DOOR.SYS").write_text(door_sys(baud=0))
    tmux_door.start([QUOTES, str(door_dir)], door_dir, TERM=term)
    lines = tmux_door.wait(lambda ls: PROMPT in "\n".join(ls) and page1_shown(ls), what="page 1")
    assert lines[23].startswith("John Smith of Springfield, Or at 0 BPS")
    # The keys work: F2 shows page 2, a key ends the call.
    tmux_door.keys("F2")
    tmux_door.wait(lambda ls: "Voice#: 555-1212" in ls[23], what="status page 2")
    tmux_door.keys("x")
    assert tmux_door.exit_code() == 10
    err = tmux_door._file("stderr") or ""
    assert err.count("TERM=%s is unknown or cannot place the cursor" % term) == 1, err


@pytest.mark.parametrize("cols,rows", [(80, 24), (100, 30)])
def test_local_console_keeps_the_status_rows_at_the_bottom(tmux_door, door_dir, tmp_path,
                                                           cols, rows):
    (door_dir / "DOOR.SYS").write_text(door_sys(baud=0))
    runtime = tmp_path / "xdg"
    runtime.mkdir(mode=0o700)
    tmux_door.start([QUOTES, str(door_dir)], door_dir, size=(cols, rows), WK_SYSOP="on",
                    XDG_RUNTIME_DIR=str(runtime))
    shown = min(rows, 25)
    out = tmux_door.tmux("capture-pane", "-p", check=False).stdout.split("\n")[:rows]
    end = time.monotonic() + 10
    while not (len(out) >= shown and out[shown - 2].startswith("John Smith of Springfield")):
        assert time.monotonic() < end, "\n".join(out)
        time.sleep(0.05)
        out = tmux_door.tmux("capture-pane", "-p", check=False).stdout.split("\n")[:rows]
    assert out[shown - 1].startswith("Security: 100")
    # A short terminal loses the caller window's top row; the header (row 5
    # of the window) moves up by as much.
    header_row = 4 - (25 - shown)
    assert out[header_row].startswith("Greyfell Header Line"), out
    assert all(line.strip() == "" for line in out[25:]), out
    # The console is this terminal: no socket for another one (looked for
    # after the door's first wait, where a headless door opens it).
    time.sleep(0.3)
    assert not os.path.exists(str(runtime / "wk" / "node1.sock"))
    tmux_door.keys("x")
    assert tmux_door.exit_code() == 10
