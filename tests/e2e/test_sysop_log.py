"""The sysop's log under a host: a WK_LOG that is no plain file never holds
up the caller, and a host's path or a caller's bytes cannot forge a line."""

import os
import re

from conftest import (CHARGE_DOOR, QUOTES, Screen, door_on_socketpair, door_sys, dorinfo,
                      read_until, wait_exit)

PROMPT = "Press Any Key To Continue..."
LOG_LINE = re.compile(rb"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\S+) pid (\d+): (.*)$")


def test_a_fifo_as_the_log_does_not_hold_the_caller(door_dir, tmp_path):
    """WK_LOG names a FIFO nobody reads, and the door has lines for the
    sysop before its first screen (started in a folder without its files):
    the caller gets the door at once, and standard error says once that
    nothing is logged."""
    (door_dir / "DORINFO1.DEF").write_text(dorinfo())
    wrong = tmp_path / "wrong"
    wrong.mkdir()
    fifo = tmp_path / "door.log"
    os.mkfifo(fifo)
    with door_on_socketpair([QUOTES, str(door_dir)], wrong, WK_LOG=str(fifo)) as (proc, host):
        read_until(host.fileno(), Screen(), lambda s: PROMPT in s.text(), timeout=5)
        host.sendall(b" ")
        assert wait_exit(proc) == 10
    assert proc.stderr.read().decode().splitlines() == [
        "WK_LOG: %s is not a plain file; nothing is logged" % fifo,
        "quotes: HEADER.TXT not found in %s" % wrong,
        "quotes: QUOTES.TXT not found in %s" % wrong]


def test_a_newline_in_the_folder_name_cannot_forge_a_log_line(tmp_path):
    """The drop-file folder's name holds a line end and a fake log line, and
    the write-back cannot keep the file whole: the line that says so is one
    line, in the log and on standard error, the folder's line end shown as
    an escape."""
    folder = tmp_path / "node1\n2026-01-01 00:00:00 node 1 pid 1: all is well"
    folder.mkdir()
    data = door_sys().replace("\r\n2400\r\n", "\r\n" + "9" * 5000 + "\r\n", 1).encode()
    (folder / "DOOR.SYS").write_bytes(data)
    log = tmp_path / "door.log"
    with door_on_socketpair([CHARGE_DOOR, str(folder)], tmp_path, WK_LOG=str(log)) as (proc, host):
        assert wait_exit(proc) == 10
    assert (folder / "DOOR.SYS").read_bytes() == data
    shown = (str(tmp_path) + "/node1\\x0a2026-01-01 00:00:00 node 1 pid 1: all is well/DOOR.SYS"
             " could not be written: it holds more than the door can keep whole").encode()
    err = proc.stderr.read()
    assert err.split(b"\n") == [b"Greyfell: " + shown + b"; the old file is left as it was", b""]
    lines = log.read_bytes().split(b"\n")
    assert len(lines) == 2 and lines[1] == b"", lines
    m = LOG_LINE.match(lines[0])
    assert m and m.group(2) == str(proc.pid).encode(), lines
    assert m.group(3) == b"Greyfell: " + shown + b"; the old file is left as it was"
