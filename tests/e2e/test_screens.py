"""Callers whose screen is not 80x24, end to end: a telnet client's window
size known at the door's first question, a box round a 100x30 screen as the
caller, the local console and the attached console see it, and a window
change of the host's pseudo-terminal reaching the door's hook."""

import fcntl
import os
import pty
import struct
import termios

from conftest import (BUILD, Screen, dorinfo, kill_quietly, read_until, wait_listening,
                      wait_socket, free_port)
from test_sysop_attach import hosted, node_dir, panes, sock_dir  # noqa: F401 (fixtures)

SCREEN_DOOR = os.path.join(BUILD, "tests", "screen_door")
TOP_LEFT, LINE, TOP_RIGHT, SIDE, BOTTOM_LEFT, BOTTOM_RIGHT = "┌─┐│└┘"


def set_size(fd, cols, rows):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


def telnet_in_window(port, cols, rows):
    """Debian's telnet client on a pseudo-terminal of cols x rows from the
    start, so its first window size is that one: (pid, fd)."""
    pid, fd = pty.fork()
    if pid == 0:
        set_size(0, cols, rows)
        os.execvp("telnet", ["telnet", "127.0.0.1", str(port)])
    return pid, fd


def top_left_part(lines):
    """The sysop's window shows the top left 80x23 of the box, the size
    said inside it."""
    return (lines[0] == TOP_LEFT + LINE * 79 and lines[1].startswith(SIDE + " ") and
            "x30" in lines[1] and
            all(line.rstrip() == SIDE for line in lines[2:23]))


def bottom_right_part(lines):
    """... and, with the cursor in the bottom right corner, that part."""
    return lines[22] == LINE * 79 + BOTTOM_RIGHT and lines[0].rstrip() == " " * 79 + SIDE


def test_listener_knows_the_telnet_clients_window_at_the_first_question(tmux_door, door_dir):
    """The door asks at once: the listener's first answer waits for the
    client's NAWS.  The sysop's console, 80x25, shows the top left part of
    the caller's 100x30 box, and the bottom right part once the cursor is
    there; the status line stays in rows 24 and 25."""
    (door_dir / "DORINFO1.DEF").write_text(dorinfo(baud=38400, ansi=1))
    port = free_port()
    tmux_door.start([SCREEN_DOOR, str(door_dir)], door_dir, WK_LINK="listen:%d" % port)
    wait_listening(port)
    pid, fd = telnet_in_window(port, 100, 30)
    try:
        screen = read_until(fd, Screen(100, 30), lambda s: "Screen " in s.text())
        read_until(fd, screen, lambda s: "Screen 100x30" in s.text())
        assert screen.screen.display[29] == BOTTOM_LEFT + LINE * 98 + BOTTOM_RIGHT
        lines = tmux_door.wait(top_left_part, what="the top left part of the box")
        assert "[F9]=Help" in lines[24], lines[24]
        os.write(fd, b"b")
        lines = tmux_door.wait(bottom_right_part, what="the bottom right part of the box")
        assert "[F9]=Help" in lines[24], lines[24]
        os.write(fd, b"q")
        assert tmux_door.exit_code() == 10
    finally:
        kill_quietly(pid)
        os.close(fd)


def test_window_change_reaches_the_hook_and_the_attached_console(hosted, node_dir, sock_dir,
                                                                 panes):
    """A forkpty host's caller changes the window: the door's hook draws
    its screen again for 100x30 without a key, and the attached console
    shows the part around the caller's cursor, never garbage."""
    sock = str(sock_dir / "node1.sock")
    door = hosted([SCREEN_DOOR, str(node_dir)], node_dir, WK_SYSOP=sock)
    door.screen = Screen(100, 30)
    door.wait_text("Screen 80x24")
    wait_socket(sock)
    set_size(door.fd, 100, 30)
    door.wait_text("Resized 100x30")
    assert door.screen.screen.display[29] == BOTTOM_LEFT + LINE * 98 + BOTTOM_RIGHT
    pane = panes()
    pane.attach(sock, "the top left part", also=top_left_part)
    door.send(b"b")
    pane.wait(bottom_right_part, what="the bottom right part")
    # The door's thread and, on a remote call, the link's writer at most
    # (ThreadSanitizer, when the door runs under it, adds one of its own).
    tasks = os.listdir("/proc/%d/task" % door.pid)
    names = [open("/proc/%d/task/%s/comm" % (door.pid, t)).read().strip() for t in tasks]
    with open("/proc/%d/maps" % door.pid) as f:
        tsan = "libtsan" in f.read()
    assert names.count("wk-writer") <= 1, names
    assert 1 <= len(names) - names.count("wk-writer") <= (2 if tsan else 1), names
    door.send(b"q")
    assert door.exit_code() == 10
