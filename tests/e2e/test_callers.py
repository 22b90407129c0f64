"""What callers on today's terminals see of the real quote and page doors:
a UTF-8 terminal under WK_CHARSET=utf8, the ANSI clear over what the host
left on the screen, the colour reset before the host gets the line back,
and DEL as Backspace in line input and chat."""

import os

import pyte
import pytest

from conftest import (BUILD, PAGE_DOOR, QUOTES, Screen, dorinfo, door_env, free_port, kill_quietly,
                      read_until, run_on_socketpair, spawn_telnet, wait_exit, wait_listening)
from test_chat_shell import start_with_caller
from test_quote_door import check_caller_screen, prompt_shown

import fcntl
import struct
import subprocess
import termios

CALLERS_DOOR = os.path.join(BUILD, "tests", "callers_door")
HOST_LEFTOVER = b"WWIV door list: 1) Quotes  2) Tradewars\r\nSelect: 1\r\n"


class Utf8Screen(Screen):
    """A UTF-8 terminal: the bytes decoded as UTF-8, a character split
    across reads put together as a terminal does."""

    def __init__(self, cols=80, rows=25):
        super().__init__(cols, rows)
        self.stream = pyte.ByteStream(self.screen)

    def feed(self, data):
        self.raw += data
        self.stream.feed(data)


def read_to_end(sock, screen, timeout=10.0):
    """Feed everything until the door lets go of the line."""
    sock.settimeout(timeout)
    while True:
        data = sock.recv(65536)
        if not data:
            return screen
        screen.feed(data)


def start_door(door_dir, program=QUOTES, *args, **env):
    """program on a socket pair with door_dir and args on its command line."""
    return run_on_socketpair([program, str(door_dir)] + list(args), door_dir, **env)


@pytest.mark.parametrize("charset", ["utf8", "cp437"])
def test_ansi_caller_is_cleared_shown_the_header_and_reset_at_the_end(door_dir, charset):
    (door_dir / "DORINFO1.DEF").write_text(dorinfo(baud=2400, ansi=1))
    proc, host = start_door(door_dir, WK_CHARSET=charset)
    screen = Utf8Screen() if charset == "utf8" else Screen()
    screen.feed(HOST_LEFTOVER)   # what the host's menu left on the caller's screen
    read_until(host.fileno(), screen, prompt_shown)
    check_caller_screen(screen)   # the header's box line among the checks
    assert "WWIV" not in screen.text() and "Select" not in screen.text(), screen.text()
    door_bytes = bytes(screen.raw[len(HOST_LEFTOVER):])
    # The start-up colour, then the clear.
    assert door_bytes.startswith(b"\x1b[0;37;40m\f\x1b[2J\x1b[H"), door_bytes[:30]
    if charset == "utf8":
        door_bytes.decode("utf-8")   # strict: every byte is well-formed UTF-8
        assert "\u2500\u2500\u2500 box \u2502".encode() in door_bytes
    else:
        assert b"\xc4\xc4\xc4 box \xb3" in door_bytes

    host.sendall(b"x")
    read_to_end(host, screen)
    assert wait_exit(proc) == 10
    assert screen.raw.endswith(b"\x1b[0m"), screen.raw[-20:]
    attrs = screen.screen.cursor.attrs
    assert (attrs.fg, attrs.bg, attrs.bold) == ("default", "default", False)
    host.close()


def test_caller_without_graphics_gets_the_form_feed_alone_and_no_reset(door_dir):
    (door_dir / "DORINFO1.DEF").write_text(dorinfo(baud=2400, ansi=0))
    proc, host = start_door(door_dir)
    screen = read_until(host.fileno(), Screen(), prompt_shown)
    host.sendall(b"x")
    read_to_end(host, screen)
    assert wait_exit(proc) == 10
    assert screen.raw.startswith(b"\f") and b"\x1b" not in screen.raw, screen.raw[:40]


def test_utf8_telnet_caller_sees_the_header_right_and_types_back_in_cp437(door_dir):
    """Debian's telnet client on a UTF-8 pseudo-terminal, the listener's
    telnet framing around the translation."""
    (door_dir / "DORINFO1.DEF").write_text(dorinfo(baud=38400, ansi=1))
    port = free_port()
    proc = subprocess.Popen([QUOTES, str(door_dir)], cwd=door_dir, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            env=door_env(WK_LINK="listen:%d" % port, WK_CHARSET="utf8"))
    wait_listening(port)
    pid, fd = spawn_telnet(port)
    try:
        screen = read_until(fd, Utf8Screen(), prompt_shown)
        check_caller_screen(screen)
        os.write(fd, "\u2500".encode())   # a box line typed back is a key too
        assert wait_exit(proc) == 10
    finally:
        kill_quietly(pid)
        os.close(fd)


def test_bad_charset_is_no_driver_with_the_reason(door_dir):
    (door_dir / "DORINFO1.DEF").write_text(dorinfo(baud=2400))
    proc, host = start_door(door_dir, WK_CHARSET="utf-8")
    assert wait_exit(proc) == 0
    err = proc.stderr.read().decode()
    assert "Critical Error [Greyfell]: Fossil driver not installed." in err
    assert "WK_CHARSET: utf-8" in err and "cp437, utf8, ascii or auto" in err
    host.close()


def test_del_is_backspace_in_the_page_reason(door_dir):
    (door_dir / "DORINFO1.DEF").write_text(dorinfo(baud=2400, ansi=1))
    proc, host = start_door(door_dir, program=PAGE_DOOR)
    screen = read_until(host.fileno(), Screen(), lambda s: "Why would you like to chat?" in s.text())
    read_until(host.fileno(), screen, lambda s: s.screen.cursor.x == 1 and s.find("[\u2500"))
    host.sendall(b"5\x7f7\r")
    read_until(host.fileno(), screen, lambda s: "Paging Sysop" in s.text())
    row = screen.find("[\u2500")[0] + 1   # the reason's line, under the frame
    assert screen.screen.display[row].rstrip() == " 7", screen.text()
    host.close()
    assert wait_exit(proc) == 1


@pytest.fixture
def chat_door_dir(short_door_dir):
    return short_door_dir


def test_del_is_backspace_in_chat(tmux_door, chat_door_dir):
    pid, fd, screen = start_with_caller(tmux_door, chat_door_dir, QUOTES,
                                        lambda s: "Press Any Key To Continue..." in s.text())
    try:
        tmux_door.wait(lambda ls: "[F9]=Help" in ls[24], what="page 1")
        tmux_door.keys("M-c")
        read_until(fd, screen, lambda s: "Sysop breaking in for chat..." in s.text())
        os.write(fd, b"helq\x7fp me\r")
        read_until(fd, screen, lambda s: "help me" in s.text())
        tmux_door.wait_text("help me")
        assert "helq" not in tmux_door.text() and "helq" not in screen.text()
        tmux_door.keys("Escape")
        read_until(fd, screen, lambda s: "Chat mode ended..." in s.text())
        os.write(fd, b"x")
        assert tmux_door.exit_code() == 10
    finally:
        kill_quietly(pid)
        os.close(fd)


def sauce_record(comments):
    """A SAUCE record of 128 bytes announcing comments comment lines."""
    r = b"SAUCE00" + b"Art".ljust(35) + b"Sam".ljust(20) + b"Greyfell".ljust(20) + b"20261222"
    r = r.ljust(104, b"\0") + bytes([comments])
    return r.ljust(128, b"\0")


ART = b"\x1b[1;33mArt line one \xdb\xdb\r\n\x1b[0mline two @\x0e\r\n"


def art_file(door_dir):
    path = door_dir / "ART.ANS"
    path.write_bytes(ART + b"\x1a" + b"COMNT" + b"c" * 64 + sauce_record(1))
    return path


def test_file_sent_without_its_sauce_then_more_prompt(door_dir):
    (door_dir / "DORINFO1.DEF").write_text(dorinfo(baud=2400, ansi=1))
    art = art_file(door_dir)
    proc, host_end = start_door(door_dir, CALLERS_DOOR, str(art))
    screen = read_until(host_end.fileno(), Screen(), lambda s: "Press a key." in s.text())
    host_end.sendall(b" ")
    read_until(host_end.fileno(), screen, lambda s: "More? [Y/n]" in s.text())
    assert "Screen 80x24" in screen.text(), "a socket knows no size"
    assert ART in screen.raw, "the art went out byte for byte"
    for left_out in (b"SAUCE00", b"COMNT", b"\x1a"):
        assert left_out not in screen.raw
    assert "Sent 1" in screen.text()
    host_end.sendall(b"n")
    read_until(host_end.fileno(), screen, lambda s: "More 0" in s.text())
    assert "More? [Y/n]" not in screen.text(), "the prompt is wiped"
    assert wait_exit(proc) == 10
    host_end.close()


def told_its_size(fd, proc, size, answer, after):
    """The caller on fd presses a key, finds the door's screen size at the
    More prompt, answers it and sees after; the door ends with 10."""
    screen = read_until(fd, Screen(), lambda s: "Press a key." in s.text())
    os.write(fd, b"x")
    read_until(fd, screen, lambda s: "More? [Y/n]" in s.text())
    assert "Screen %s" % size in screen.text(), screen.text()
    os.write(fd, answer)
    read_until(fd, screen, lambda s: after in s.text())
    assert wait_exit(proc) == 10


def test_pseudo_terminal_caller_has_its_window_size(door_dir):
    """A host that runs the door on a pseudo-terminal (forkpty) of 100x30."""
    (door_dir / "DORINFO1.DEF").write_text(dorinfo(baud=2400, ansi=1))
    master, slave = os.openpty()
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
    proc = subprocess.Popen([CALLERS_DOOR, str(door_dir), str(art_file(door_dir))], cwd=door_dir,
                            stdin=slave, stdout=slave, stderr=subprocess.PIPE, env=door_env())
    os.close(slave)
    try:
        told_its_size(master, proc, "100x30", b"y", "More 1")
    finally:
        os.close(master)


def test_telnet_client_tells_its_window_size(door_dir):
    """Debian's telnet client in a 120x40 window answers the listener's DO NAWS."""
    (door_dir / "DORINFO1.DEF").write_text(dorinfo(baud=38400, ansi=1))
    port = free_port()
    proc = subprocess.Popen([CALLERS_DOOR, str(door_dir), str(art_file(door_dir))], cwd=door_dir,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, env=door_env(WK_LINK="listen:%d" % port))
    wait_listening(port)
    pid, fd = spawn_telnet(port)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 120, 0, 0))
    try:
        told_its_size(fd, proc, "120x40", b"q", "More 0")
    finally:
        kill_quietly(pid)
        os.close(fd)
