"""The quote door end to end: a caller connects, reads the header and the
quote, presses a key, and the door hands the caller back with errorlevel 10."""

import os
import select
import subprocess
import time

from conftest import (QUOTES, Screen, wait_listening, dorinfo, door_env, free_port,
                      kill_quietly, read_until, spawn_telnet, start_on_socketpair, wait_exit)

LIGHT_GREEN, WHITE, YELLOW, LIGHT_RED = "green", "white", "brown", "red"


def prompt_shown(s):
    return "Press Any Key To Continue..." in s.text()


def check_caller_screen(screen):
    pos = screen.find("Greyfell Header Line")
    assert pos, screen.text()
    row, col = pos
    assert screen.fg(row, col) == LIGHT_GREEN and screen.bold(row, col)
    assert screen.find("\u2500\u2500\u2500 box \u2502"), "CP437 box bytes did not arrive unchanged"
    q = screen.find("The only quote.")
    assert q and screen.fg(*q) == WHITE and screen.bold(*q)
    assert "preamble" not in screen.text()
    c = screen.find("Saymark, Greyfell Doors")
    assert c and screen.fg(*c) == YELLOW and screen.bold(*c)
    p = screen.find("Press Any Key To Continue...")
    assert p and screen.fg(*p) == LIGHT_RED and screen.bold(*p)


def test_stdio_socketpair_caller_sees_quote_and_key_ends_with_10(door_dir):
    (door_dir / "DORINFO1.DEF").write_text(dorinfo(baud=2400, ansi=1))
    proc, host = start_on_socketpair(door_dir, [str(door_dir)])
    # The screen leaves in one write: the first read holds it all, prompt too.
    select.select([host], [], [], 10)
    first = host.recv(65536)
    assert first.endswith(b"Press Any Key To Continue..."), first
    screen = Screen()
    screen.feed(first)
    check_caller_screen(screen)
    host.sendall(b"x")
    assert wait_exit(proc) == 10
    host.close()


def test_caller_hanging_up_ends_with_1_within_a_second(door_dir):
    (door_dir / "DORINFO1.DEF").write_text(dorinfo(baud=2400))
    proc, host = start_on_socketpair(door_dir, [str(door_dir)])
    read_until(host.fileno(), Screen(), prompt_shown)
    start = time.monotonic()
    host.close()
    assert wait_exit(proc) == 1
    assert time.monotonic() - start < 1.0


def test_real_telnet_client_over_loopback_listener(door_dir):
    (door_dir / "DORINFO1.DEF").write_text(dorinfo(baud=38400, ansi=1))
    port = free_port()
    proc = subprocess.Popen([QUOTES, str(door_dir)], cwd=door_dir, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            env=door_env(WK_LINK="listen:%d" % port))
    wait_listening(port)
    pid, fd = spawn_telnet(port)
    try:
        screen = read_until(fd, Screen(), prompt_shown)
        check_caller_screen(screen)
        os.write(fd, b"k")
        assert wait_exit(proc) == 10
    finally:
        kill_quietly(pid)
        os.close(fd)


def test_missing_drop_file_is_fatal_with_exit_code_0(tmp_path):
    log = tmp_path / "door.log"
    proc = subprocess.run([QUOTES, str(tmp_path)], cwd=tmp_path, capture_output=True,
                          stdin=subprocess.DEVNULL, env=door_env(WK_LOG=str(log)), timeout=10)
    assert proc.returncode == 0
    first = b"Critical Error [Greyfell]: Door information file missing.\n\n"
    second = (b"Greyfell: no drop file in %s: looked for DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT, "
              b"DOOR.SYS, CALLINFO.BBS, DOOR32.SYS or BBSDEV.DRP (in any case)\n" % bytes(tmp_path))
    # The default link is standard input and output, so the lines go to standard error.
    assert proc.stderr == first + second and proc.stdout == b""
    logged = [l.split(b": ", 1)[1] for l in log.read_bytes().splitlines()]
    assert logged == [first.rstrip(b"\n"), second.rstrip(b"\n")]
