"""Chat and the sysop's shell end to end: the real quote door in a tmux
pane, a caller with Debian's telnet client on the loopback listener."""

import os
import time

import pytest

from conftest import (PAGE_DOOR, QUOTES, Screen, door_sys, free_port, kill_quietly, read_until,
                      spawn_telnet, wait_listening)

PROMPT = "Press Any Key To Continue..."
# pyte's names for the caller's colours; bold makes them bright.
PYTE_LIGHT_RED, PYTE_WHITE = "red", "white"


@pytest.fixture
def door_dir(short_door_dir):
    return short_door_dir


def start_with_caller(door, door_dir, program, ready):
    """program in tmux with a telnet caller on the loopback listener, read
    until ready(caller's screen): (telnet pid, pty fd, screen)."""
    (door_dir / "DOOR.SYS").write_text(door_sys(baud=38400))
    port = free_port()
    door.start([program, str(door_dir)], door_dir, WK_LINK="listen:%d" % port,
               SHELL="/bin/sh", COMSPEC=None, PS1="wkshell$ ")
    wait_listening(port)
    pid, fd = spawn_telnet(port)
    try:
        screen = read_until(fd, Screen(), ready)
    except AssertionError:
        kill_quietly(pid)
        os.close(fd)
        raise
    return pid, fd, screen


@pytest.fixture
def caller(tmux_door, door_dir):
    """The quote door in tmux with a telnet caller who has read the quote:
    (door, telnet pty fd, caller's screen)."""
    pid, fd, screen = start_with_caller(tmux_door, door_dir, QUOTES, lambda s: PROMPT in s.text())
    tmux_door.wait(lambda ls: PROMPT in "\n".join(ls) and "[F9]=Help" in ls[24], what="page 1")
    yield tmux_door, fd, screen
    kill_quietly(pid)
    os.close(fd)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def pane_cell(door, needle):
    """The decoded pane cell where needle begins."""
    lines = door.lines()
    for y, line in enumerate(lines):
        x = line.find(needle)
        if x >= 0:
            return door.cells()[y][x]
    raise AssertionError("%r is not on the pane:\n%s" % (needle, "\n".join(lines)))


def test_chat_both_sides_in_their_colours_idle_and_escape(caller):
    door, fd, screen = caller
    pid = door.pid()
    door.keys("M-c")
    read_until(fd, screen, lambda s: "Sysop breaking in for chat..." in s.text())
    door.wait_text("Sysop breaking in for chat...")

    door.type("hello caller")
    door.keys("Enter")
    read_until(fd, screen, lambda s: "hello caller" in s.text())
    os.write(fd, b"hi sysop\r")
    read_until(fd, screen, lambda s: "hi sysop" in s.text())
    door.wait_text("hi sysop")

    # The caller's screen: the sysop in light red, the caller in white.
    at = screen.find("hello caller")
    assert (screen.fg(*at), screen.bold(*at)) == (PYTE_LIGHT_RED, True)
    at = screen.find("hi sysop")
    assert (screen.fg(*at), screen.bold(*at)) == (PYTE_WHITE, True)
    assert screen.find("hi sysop")[0] > screen.find("hello caller")[0]
    # The sysop's pane: the same colours as PC colours 0Ch and 0Fh.
    sysop, mine = pane_cell(door, "hello caller"), pane_cell(door, "hi sysop")
    assert (sysop.fg, sysop.bg in (None, 0)) == (9, True), sysop
    assert (mine.fg, mine.bg in (None, 0)) == (15, True), mine

    # Nobody types: chat waits without spending the processor.
    before, start = cpu_seconds(pid), time.monotonic()
    time.sleep(3.0)
    used, wall = cpu_seconds(pid) - before, time.monotonic() - start
    assert used < 0.05 * wall, "silent chat used %.2f s of CPU in %.1f s" % (used, wall)

    # Escape typed by the caller is only a key; the sysop's Escape ends chat.
    os.write(fd, b"\x1b")
    time.sleep(0.3)
    assert "Chat mode ended..." not in door.text()
    door.keys("Escape")
    read_until(fd, screen, lambda s: "Chat mode ended..." in s.text())
    lines = door.wait_text("Chat mode ended...")
    at = screen.find("Chat mode ended...")
    assert (screen.fg(*at), screen.bold(*at)) == (PYTE_LIGHT_RED, True)
    assert "[F9]=Help" in lines[24]
    # The door carries on: its key wait takes the caller's next key.
    assert door.running()
    os.write(fd, b"k")
    assert door.exit_code() == 10


def test_shell_returns_to_the_same_screen_and_folder(caller, door_dir):
    door, fd, screen = caller
    pid = door.pid()
    before = door.lines()
    door.keys("M-j")
    lines = door.wait_text("wkshell$")
    # The caller is told while the sysop is away, not after.
    read_until(fd, screen, lambda s: "Please wait a moment..." in s.text(), timeout=5)
    assert PROMPT not in "\n".join(lines) and "[F9]=Help" not in "\n".join(lines)
    # The caller's typing meanwhile never reaches the door.
    os.write(fd, b"q")
    door.type("cd /tmp; exit")
    door.keys("Enter")
    read_until(fd, screen, lambda s: "...Thanks for waiting" in s.text())
    lines = door.wait(lambda ls: "[F9]=Help" in ls[24] and PROMPT in "\n".join(ls),
                      what="the door's screen back")
    assert lines[23] == before[23] and lines[:12] == before[:12], "\n".join(lines)
    assert os.readlink("/proc/%d/cwd" % pid) == str(door_dir)
    time.sleep(0.3)
    assert door.running(), "a key typed during the shell reached the door"
    # A minute taken after the shell is written back into the drop-file
    # folder, not the folder the shell left.
    door.keys("Down")
    door.wait(lambda ls: "Time: 59 mins" in ls[24], what="59 minutes")
    os.write(fd, b"k")
    assert door.exit_code() == 10
    written = (door_dir / "DOOR.SYS").read_bytes().split(b"\r\n")
    assert written[0] == b"COM1:" and written[9] == b"JOHN SMITH" and len(written) == 53
    assert written[18] == b"59"


def test_page_beats_idle_then_sysop_answers_with_chat(tmux_door, door_dir):
    pid, fd, screen = start_with_caller(tmux_door, door_dir, PAGE_DOOR,
                                        lambda s: "Why would you like to chat?" in s.text())
    try:
        os.write(fd, b"need a hand\r")
        read_until(fd, screen, lambda s: "Paging Sysop for Chat." in s.text())
        # Status page 6 shows the reason.
        lines = tmux_door.wait(lambda ls: "Reason for chat : need a hand" in ls[24],
                               what="status page 6")
        assert lines[24].startswith(" Reason for chat : need a hand")
        door_pid = tmux_door.pid()
        # The beats: a bell and a dot a second, and no processor spent
        # between them, even while the caller types.
        before, start = cpu_seconds(door_pid), time.monotonic()
        dots = screen.raw.count(b"\a.")
        time.sleep(1.5)
        os.write(fd, b"abc")
        read_until(fd, screen, lambda s: s.raw.count(b"\a.") >= dots + 3, timeout=8)
        used, wall = cpu_seconds(door_pid) - before, time.monotonic() - start
        assert used < 0.05 * wall, "the page used %.2f s of CPU in %.1f s" % (used, wall)
        assert wall > 2.0, "three beats came in %.1f s" % wall

        tmux_door.keys("M-c")
        read_until(fd, screen, lambda s: "Sysop breaking in for chat..." in s.text())
        tmux_door.keys("Escape")
        read_until(fd, screen, lambda s: "Page over." in s.text())
        assert "Chat mode ended..." in screen.text() and "No response." not in screen.text()
        assert tmux_door.running()
        os.write(fd, b"k")
        assert tmux_door.exit_code() == 10
    finally:
        kill_quietly(pid)
        os.close(fd)
