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
