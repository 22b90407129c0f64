"""Decoded keys, lines, choices and menus on the real binaries: a caller on
a socket pair whose terminal sends its keys' sequences in pieces, and the
sysop's keys from the door's console in a tmux pane."""

import os
import time

from conftest import (BUILD, Screen, door_on_socketpair, door_sys, read_until, wait_exit)

LINES_DOOR = os.path.join(BUILD, "tests", "lines_door")


def keys_shown(screen, codes):
    return "".join("<%X>" % c for c in codes) in screen.text().replace("\n", "")


def test_caller_keys_arrive_whole_though_split_across_reads(tmp_path):
    (tmp_path / "DOOR.SYS").write_text(door_sys(baud=38400))
    with door_on_socketpair([LINES_DOOR, str(tmp_path), "keys"], tmp_path) as (proc, host):
        screen = read_until(host.fileno(), Screen(), lambda s: "Keys:" in s.text())
        # Each key in two writes, 80 ms apart: the door reads them apart.
        for first, rest in [(b"\x1b[", b"A"), (b"\x1b[1;5", b"D"), (b"\x1bO", b"P"),
                            (b"\x1b[2", b"4~")]:
            host.sendall(first)
            time.sleep(0.08)
            host.sendall(rest)
        want = [0x148, 0x14B, 0x13B, 0x186]
        read_until(host.fileno(), screen, lambda s: keys_shown(s, want))
        # A lone Escape is the Escape key after a short wait.
        host.sendall(b"\x1b")
        read_until(host.fileno(), screen, lambda s: keys_shown(s, want + [0x1B]), timeout=3)
        host.sendall(b"\x1b[99~q")
        read_until(host.fileno(), screen, lambda s: keys_shown(s, want + [0x1B, 0x71]))
        assert wait_exit(proc) == 10


def test_sysop_keys_come_as_the_same_codes(tmux_door, tmp_path):
    (tmp_path / "DOOR.SYS").write_text(door_sys(baud=0))
    tmux_door.start([LINES_DOOR, str(tmp_path), "keys"], tmp_path)
    tmux_door.wait_text("Keys:")
    for key in ["PPage", "NPage", "End", "Home", "F12", "F7", "Delete", "Escape"]:
        tmux_door.keys(key)
        time.sleep(0.1)
    want = "<149><151><14F><147><186><141><153><1B>"
    tmux_door.wait(lambda ls: want in "".join(ls), what=want)
    tmux_door.type("q")
    assert tmux_door.exit_code() == 10


def test_line_editor_takes_a_paste_longer_than_its_field(tmp_path):
    (tmp_path / "DOOR.SYS").write_text(door_sys(baud=38400))
    with door_on_socketpair([LINES_DOOR, str(tmp_path), "edit"], tmp_path) as (proc, host):
        screen = read_until(host.fileno(), Screen(), lambda s: "Name: Guest" in s.text())
        # Home in two pieces, then a paste of 26 letters, Enter and the
        # next answer in one write: the field keeps what fits.
        host.sendall(b"\x1b[")
        time.sleep(0.08)
        host.sendall(b"H")
        host.sendall(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ" * 4 + b"\r12x34\r")
        read_until(host.fileno(), screen, lambda s: "] 4" in s.text())
        text = screen.text()
        assert "Name: ABCDEGuest" in text and "[ABCDEGuest] 10" in text, text
        assert "PIN: ****" in text and "[1234] 4" in text, text
        assert "x" not in text.split("PIN:")[1]
        assert wait_exit(proc) == 10


def test_caller_answers_the_inactivity_hook_and_the_line_goes_on(tmp_path):
    (tmp_path / "DOOR.SYS").write_text(door_sys(baud=38400))
    with door_on_socketpair([LINES_DOOR, str(tmp_path), "warn"], tmp_path) as (proc, host):
        screen = read_until(host.fileno(), Screen(), lambda s: "Say: " in s.text())
        host.sendall(b"hi")
        # About a second later (6 s timeout, warned 5 s before) the hook asks.
        read_until(host.fileno(), screen, lambda s: "Still there? [y/N]" in s.text())
        host.sendall(b"y")
        read_until(host.fileno(), screen, lambda s: "(answer 1)" in s.text())
        host.sendall(b" there\r")
        read_until(host.fileno(), screen, lambda s: "[hi there] 8" in s.text())
        assert wait_exit(proc) == 10
        lines = screen.text().split("\n")
        assert lines[1].startswith("Inactivity timeout in 5 seconds..."), screen.text()
        assert any(l.startswith("hi there") for l in lines), screen.text()


def test_lightbar_menu_on_an_ansi_terminal(tmp_path):
    (tmp_path / "DOOR.SYS").write_text(door_sys(baud=38400))
    with door_on_socketpair([LINES_DOOR, str(tmp_path), "menu"], tmp_path) as (proc, host):
        screen = read_until(host.fileno(), Screen(), lambda s: "Quit" in s.text())
        lines = screen.text().split("\n")
        assert [l[4:18] for l in lines[1:5]] == ["Read mail     ", "Write a letter",
                                                  "Who is on     ", "Quit          "]
        # The bar (blue) on the second item, across its whole width.
        assert screen.screen.buffer[2][4].bg == "blue" and screen.screen.buffer[2][17].bg == "blue"
        assert screen.screen.buffer[1][4].bg == "black"
        def bar_on(row):
            return lambda s: all(s.screen.buffer[r][4].bg == ("blue" if r == row else "black")
                                 for r in range(1, 5))
        # Down in two pieces: Who is on.
        host.sendall(b"\x1b[")
        time.sleep(0.08)
        host.sendall(b"B")
        read_until(host.fileno(), screen, bar_on(3))
        # The hot key R, then Down again: Write a letter.
        host.sendall(b"r")
        read_until(host.fileno(), screen, bar_on(1))
        host.sendall(b"\x1b[B")
        read_until(host.fileno(), screen, bar_on(2))
        host.sendall(b"\r")
        read_until(host.fileno(), screen, lambda s: "(picked 1)" in s.text())
        assert screen.text().split("\n")[5].startswith("(picked 1)")
        assert wait_exit(proc) == 10


def test_menu_without_ansi_is_a_lettered_list(tmp_path):
    (tmp_path / "DOOR.SYS").write_text(door_sys(baud=38400, graphics="NG"))
    with door_on_socketpair([LINES_DOOR, str(tmp_path), "menu"], tmp_path) as (proc, host):
        screen = read_until(host.fileno(), Screen(), lambda s: "Your choice: " in s.text())
        assert "\x1b" not in screen.raw.decode("cp437")
        lines = screen.text().split("\n")
        assert [l.rstrip() for l in lines[1:5]] == ["    R) Read mail", "W) Write a letter",
                                                     "O) Who is on", "Q) Quit"]
        host.sendall(b"o")
        read_until(host.fileno(), screen, lambda s: "(picked 2)" in s.text())
        assert "Your choice: O" in screen.text()
        assert wait_exit(proc) == 10
