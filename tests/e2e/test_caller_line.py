"""The caller's line on the real binaries: output that leaves while the
door computes, the host's descriptors handed back as they came in every
ending, telnet as a host hands it over, hostile subnegotiations, and links
that are not lines at all."""

import fcntl
import os
import pty
import select
import signal
import socket
import stat
import subprocess
import time

import pytest

from conftest import (BUILD, QUOTES, Screen, door_env, door_on_socketpair, door_sys, free_port,
                      read_until, run_on_socketpair, stop_door, wait_exit)

WAIT_DOOR = os.path.join(BUILD, "tests", "wait_door")
IAC, SB, SE, WILL, DO = 255, 250, 240, 251, 253


def prompt_shown(screen):
    return "Press Any Key To Continue..." in screen.text()


def recv_within(sock, needle, timeout):
    """Bytes from sock until needle is among them; None when time ran out."""
    got = b""
    end = time.monotonic() + timeout
    while needle not in got:
        left = end - time.monotonic()
        if left <= 0:
            return None
        r, _, _ = select.select([sock], [], [], left)
        if r:
            data = sock.recv(65536)
            if not data:
                return None
            got += data
    return got


# ---- Output leaves by itself -------------------------------------------

@pytest.mark.parametrize("link", ["stdio", "connect"])
def test_please_wait_reaches_the_caller_while_the_door_computes(tmp_path, link):
    (tmp_path / "DOOR.SYS").write_text(door_sys(baud=2400))
    env = {}
    if link == "connect":
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        env["WK_LINK"] = "connect:127.0.0.1:%d" % listener.getsockname()[1]
        proc = subprocess.Popen([WAIT_DOOR, str(tmp_path), "3"], cwd=tmp_path,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, env=door_env(**env))
        listener.settimeout(10)
        host, _ = listener.accept()
        listener.close()
    else:
        proc, host = run_on_socketpair([WAIT_DOOR, str(tmp_path), "3"], tmp_path)
    try:
        # The door notes the moment the kit took the text; from then on it
        # makes no kit call for three seconds.
        r, _, _ = select.select([proc.stderr], [], [], 10)
        assert r and proc.stderr.readline() == b"sent\n"
        sent = time.monotonic()
        got = recv_within(host, b"Please wait...", 3)
        arrived = time.monotonic()
        assert got is not None, "the text never came while the door computed"
        assert arrived - sent < 0.1
        assert b"Done." not in got
        assert recv_within(host, b"Done.", 10) is not None
        assert wait_exit(proc) == 10
    finally:
        stop_door(proc)
        host.close()


# ---- The host's descriptors as they came -------------------------------

def nonblocking(fd):
    return bool(fcntl.fcntl(fd, fcntl.F_GETFL) & os.O_NONBLOCK)


ENDINGS = ["key", "hang-up", "sighup", "sigusr1", "bad-telnet"]


# Nothing can put a terminal back after SIGKILL: that ending is the socket's.
@pytest.mark.parametrize("line,ending", [(l, e) for l in ("socket", "pty") for e in ENDINGS] +
                         [("socket", "sigkill")])
def test_host_descriptor_blocks_again_after_the_ending(door_dir, line, ending):
    """fd 0 and 1 share one open file description (as hosts and forkpty
    hand them over); after any ending the host's next read must block.  A
    socket is never made non-blocking at all, so even a door killed with
    SIGKILL leaves it as it was; a terminal is, for the call."""
    (door_dir / "DOOR.SYS").write_text(door_sys(baud=2400))
    if line == "socket":
        host, door = socket.socketpair()
        host_fd, door_fd = host.fileno(), door.fileno()
    else:
        host_fd, door_fd = pty.openpty()
    assert not nonblocking(door_fd)
    env = {"WK_TELNET": "maybe"} if ending == "bad-telnet" else {}
    proc = subprocess.Popen([QUOTES, str(door_dir)], cwd=door_dir, stdin=door_fd, stdout=door_fd,
                            stderr=subprocess.PIPE, env=door_env(**env))
    try:
        if ending == "bad-telnet":
            assert wait_exit(proc) == 0
        else:
            read_until(host_fd, Screen(), prompt_shown)
            assert nonblocking(door_fd) == (line == "pty")
            if ending == "key":
                os.write(host_fd, b" ")
                assert wait_exit(proc) == 10
            elif ending == "hang-up" and line == "socket":
                host.shutdown(socket.SHUT_WR)
                assert wait_exit(proc) == 1
            elif ending == "hang-up":
                proc.send_signal(signal.SIGHUP)   # the pty's master stays with the host
                assert wait_exit(proc) == 1
            elif ending == "sighup":
                proc.send_signal(signal.SIGHUP)
                assert wait_exit(proc) == 1
            elif ending == "sigkill":
                proc.kill()
                assert wait_exit(proc) == -signal.SIGKILL
            else:
                proc.send_signal(signal.SIGUSR1)
                assert wait_exit(proc) == -signal.SIGUSR1
        assert not nonblocking(door_fd), "the host's descriptor was left non-blocking"
    finally:
        stop_door(proc)
        if line == "socket":
            host.close()
            door.close()
        else:
            os.close(host_fd)
            os.close(door_fd)


# ---- Telnet as the host hands it over ----------------------------------

def telnet_caller(door_dir):
    """The quote door told its socket-pair line speaks telnet, for a with
    block: (the door, the caller's end)."""
    return door_on_socketpair([QUOTES, str(door_dir)], door_dir, WK_TELNET="on")


def test_handed_over_telnet_offers_nothing_but_answers_the_client(door_dir):
    (door_dir / "DOOR.SYS").write_text(door_sys(baud=2400))
    with telnet_caller(door_dir) as (proc, host):
        screen = Screen()
        raw = bytearray()
        end = time.monotonic() + 10
        while not prompt_shown(screen):
            assert time.monotonic() < end, screen.text()
            r, _, _ = select.select([host], [], [], 1)
            if r:
                data = host.recv(65536)
                assert data
                raw += data
                screen.feed(data)
        assert bytes([IAC, WILL]) not in raw and bytes([IAC, DO]) not in raw, bytes(raw)
        host.sendall(bytes([IAC, DO, 1]))   # the client asks the door to echo
        got = recv_within(host, bytes([IAC, WILL, 1]), 5)
        assert got is not None
        host.sendall(b" ")
        assert wait_exit(proc) == 10


@pytest.mark.parametrize("length", [17000, 200000])
def test_long_subnegotiation_never_reaches_the_input(door_dir, length):
    (door_dir / "DOOR.SYS").write_text(door_sys(baud=2400))
    with telnet_caller(door_dir) as (proc, host):
        read_until(host.fileno(), Screen(), prompt_shown)
        body = b"".join(b"x" if i % 7 else b"\xff\xff" for i in range(length))   # FFh escaped inside
        host.sendall(bytes([IAC, SB, 24, 0]) + body)
        time.sleep(1.0)
        assert proc.poll() is None, "the subnegotiation was taken as the caller's typing"
        host.sendall(bytes([IAC, SE]))
        time.sleep(0.3)
        assert proc.poll() is None, "the end of the subnegotiation was taken as a key"
        host.sendall(b" ")
        assert wait_exit(proc) == 10


@pytest.mark.parametrize("before", [b"", bytes([IAC, SB, 36, 0, IAC, SB])],
                         ids=["alone", "inside-another"])
def test_a_clients_compression_start_is_not_obeyed(door_dir, before):
    """The door never agrees to compression: a client's IAC SB COMPRESS2 IAC
    SE leaves the line as it was, and the next byte is a key."""
    (door_dir / "DOOR.SYS").write_text(door_sys(baud=2400))
    with telnet_caller(door_dir) as (proc, host):
        read_until(host.fileno(), Screen(), prompt_shown)
        host.sendall(before + bytes([IAC, SB, 86, IAC, SE]))
        time.sleep(0.3)
        assert proc.poll() is None, "the call ended on the client's compression start"
        host.sendall(b" ")
        assert wait_exit(proc) == 10


# ---- Links that are not lines -------------------------------------------

def run_refused(door_dir, link, **kwargs):
    (door_dir / "DOOR.SYS").write_text(door_sys(baud=2400))
    proc = subprocess.Popen([QUOTES, str(door_dir)], cwd=door_dir, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=door_env(WK_LINK=link), **kwargs)
    out, err = proc.communicate(timeout=15)
    assert proc.returncode == 0
    return out.decode() + err.decode()


@pytest.mark.parametrize("kind", ["file", "fifo"])
def test_device_that_is_no_terminal_is_refused_and_left_alone(door_dir, kind):
    path = door_dir / "line"
    if kind == "file":
        path.write_bytes(b"key presses\r\n")
    else:
        os.mkfifo(path)
    before = path.read_bytes() if kind == "file" else None
    said = run_refused(door_dir, "device:%s" % path)
    assert "device:%s" % path in said and "not a terminal" in said, said
    if kind == "file":
        assert path.read_bytes() == before
    else:
        assert stat.S_ISFIFO(os.stat(path).st_mode)


def test_descriptor_that_is_a_regular_file_is_refused(door_dir):
    path = door_dir / "keys.txt"
    path.write_bytes(b"abc\r\n")
    fd = os.open(path, os.O_RDWR)
    try:
        said = run_refused(door_dir, "fd:%d" % fd, pass_fds=(fd,))
    finally:
        os.close(fd)
    assert "fd:%d" % fd in said and "socket, terminal or pipe" in said, said
    assert path.read_bytes() == b"abc\r\n"


def test_reason_lines_name_the_value_the_forms_and_the_address(door_dir):
    said = run_refused(door_dir, "telnet://bbs")
    assert "WK_LINK=telnet://bbs" in said and "connect:HOST:PORT" in said and "fd:N" in said, said
    port = free_port()
    said = run_refused(door_dir, "connect:127.0.0.1:%d" % port)
    assert "127.0.0.1:%d" % port in said and "refused" in said.lower(), said


# ---- A caller's paste ----------------------------------------------------

PASTE_DOOR = os.path.join(BUILD, "tests", "paste_door")


@pytest.mark.parametrize("length,room", [(100, 200), (20000, 30000)])
def test_a_pasted_line_arrives_whole(tmp_path, length, room):
    """A line pasted in one write, Enter included, into wk_input_str with
    room for it: every character arrives, in order, though the line is
    longer than the kit's ring (100) or than the link's own buffer too
    (20000: the rest waits in the system's)."""
    (tmp_path / "DOOR.SYS").write_text(door_sys(baud=38400))
    line = bytes(33 + (i * 7) % 94 for i in range(length))
    with door_on_socketpair([PASTE_DOOR, str(tmp_path), str(room)], tmp_path) as (proc, host):
        assert recv_within(host, b"Line: ", 10) is not None
        host.sendall(line + b"\r")
        got = recv_within(host, b".\n\r", 20)
        assert got is not None, "the line never ended"
        assert b"Got %d, sum %d." % (length, sum(line)) in got
        assert got.startswith(line), "echoed as typed"
        assert wait_exit(proc) == 10
