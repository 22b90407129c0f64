"""Bad drop files on the real binary: binary garbage, NUL bytes, lines of
thousands of characters, numbers out of range, and a drop-file path longer
than the kit's path buffers.  The door either reads the file by the rules
or ends with the invalid-file message and exit code 0; it never crashes or
hangs.  A call that changed nothing leaves the host's file exactly as it
was, however odd its bytes.  A drop-file path is used whole or refused at
start-up, never cut.  Run in the plain and in the sanitizer build alike
(WK_BUILD_DIR)."""

import os
import random
import select
import socket
import subprocess
import time

import pytest

from conftest import BUILD, door_env, door_sys, dorinfo

FLOOD = os.path.join(BUILD, "flood")
INVALID = b"Critical Error [Greyfell]: Invalid door caller information file\n\n"
TOO_LONG = b"Critical Error [Greyfell]: Door information path too long.\n\n"


def crlf(lines):
    return b"".join((l if isinstance(l, bytes) else l.encode()) + b"\r\n" for l in lines)


def garbage(seed, size):
    rng = random.Random(seed)
    return bytes(rng.randrange(256) for _ in range(size))


def sfdoors(**over):
    lines = ["42", "JOHN SMITH", "SECRET", "carried 4", "2400", "1", "60", "carried 8",
             "carried 9", "TRUE", "100", "3", "4", "c14", "c15", "c16", "FALSE", "c18", "c19",
             "c20", "TRUE", "c22", "c23", "c24", "c25", "c26", "c27", "10", "20", "30",
             "555-1212", "SPRINGFIELD, OR"]
    for line, text in over.items():
        lines[int(line[1:]) - 1] = text
    return crlf(lines)


def chain(**over):
    lines = ["42", "JOHNNY", "JOHN SMITH", "CALLSIGN", "c5", "M", "c7", "01-15-93", "80", "24",
             "100", "0", "0", "1", "1", "    3600.00", "c17", "c18", "c19", "2400", "1", "c22",
             "SECRET", "c24", "c25", "c26", "c27", "c28", "c29", "c30"]
    for line, text in over.items():
        lines[int(line[1:]) - 1] = text
    return crlf(lines)


def doorsys(**over):
    lines = door_sys(baud=2400).encode().split(b"\r\n")[:-1]
    for line, text in over.items():
        lines[int(line[1:]) - 1] = text if isinstance(text, bytes) else text.encode()
    return crlf(lines)


LONG = "X" * 5000

# (id, file, bytes, expected): expected is "invalid", "any" (read, or
# refused as invalid), or the exit code of a file read by the rules.
CASES = [
    ("doorsys-empty", "DOOR.SYS", b"", "invalid"),
    ("sfdoors-empty", "SFDOORS.DAT", b"", "invalid"),
    ("chain-only-ctrl-z", "CHAIN.TXT", b"\x1a" + chain(), "invalid"),
    ("dorinfo-11-lines", "DORINFO1.DEF", crlf(dorinfo().encode().split(b"\r\n")[:11]), "invalid"),
    ("callinfo-truncated-by-ctrl-z", "CALLINFO.BBS", crlf(["JOHN SMITH"] * 10) + b"\x1a" +
     crlf(["x"] * 30), "invalid"),
    ("doorsys-binary-garbage", "DOOR.SYS", garbage(1, 3000), "any"),
    ("sfdoors-binary-garbage", "SFDOORS.DAT", garbage(2, 9000), "any"),
    ("chain-binary-garbage", "CHAIN.TXT", garbage(3, 9000), "any"),
    ("dorinfo-binary-garbage", "DORINFO1.DEF", garbage(4, 9000), "any"),
    ("callinfo-binary-garbage", "CALLINFO.BBS", garbage(5, 9000), "any"),
    ("dorinfo-nul-bytes", "DORINFO1.DEF",
     dorinfo().encode().replace(b"JOHN", b"JO\0HN").replace(b"SAM", b"\0\0\0"), 10),
    ("doorsys-nul-in-name", "DOOR.SYS", doorsys(l10=b"JOHN\0SMITH"), 10),
    ("sfdoors-nul-in-carried-line", "SFDOORS.DAT", sfdoors(l4="carr\0ied 4", l8="\0"), 10),
    ("chain-nul-in-carried-line", "CHAIN.TXT", chain(l5="c\x005", l30="c\x0030"), 10),
    # A long line is cut for its field and the rest of it passed over, so
    # nothing after it shifts and the call runs as the host meant it.
    ("doorsys-line-of-5000", "DOOR.SYS", doorsys(l10=LONG), 10),
    ("doorsys-carried-line-of-5000", "DOOR.SYS", doorsys(l2=LONG), 10),
    ("sfdoors-line-of-5000", "SFDOORS.DAT", sfdoors(l4=LONG), 10),
    ("chain-alias-of-5000", "CHAIN.TXT", chain(l2=LONG), 10),
    ("dorinfo-system-of-100000", "DORINFO1.DEF",
     dorinfo().encode().replace(b"GREYFELL TEST BBS", b"G" * 100000), 10),
    ("sfdoors-port-300", "SFDOORS.DAT", sfdoors(l6="300"), 10),
    ("chain-port-300", "CHAIN.TXT", chain(l21="300"), 10),
    # 4294967296 is 0 in 32 bits: a local call.
    ("doorsys-baud-4294967296", "DOOR.SYS", doorsys(l5="4294967296"), 10),
    ("sfdoors-baud-4294967296", "SFDOORS.DAT", sfdoors(l5="4294967296"), 10),
    ("chain-baud-4294967296", "CHAIN.TXT", chain(l20="4294967296"), 10),
    # 99999 minutes kept in 16 signed bits is -31073: no time left.
    ("doorsys-minutes-99999", "DOOR.SYS", doorsys(l19="99999"), 3),
    ("sfdoors-minutes-99999", "SFDOORS.DAT", sfdoors(l7="99999"), 3),
    ("chain-seconds-99999-minutes", "CHAIN.TXT", chain(l16="5999940.00"), 3),
    ("doorsys-minutes-300-digits", "DOOR.SYS", doorsys(l19="9" * 300), 3),
    ("dorinfo-minutes-99999", "DORINFO1.DEF", dorinfo(minutes=99999).encode(), 3),
]


def run_door(folder, timeout=20.0):
    """flood with one line over a socket pair; the caller reads to the end.
    Gives (exit code, standard error)."""
    host, door = socket.socketpair()
    proc = subprocess.Popen([FLOOD, str(folder), "1"], stdin=door, stdout=door,
                            stderr=subprocess.PIPE, env=door_env())
    door.close()
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        r, _, _ = select.select([host], [], [], 0.1)
        if r and not host.recv(65536):
            break
        if proc.poll() is not None and not r:
            break
    host.close()
    try:
        code = proc.wait(timeout=max(0.1, end - time.monotonic()))
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise AssertionError("the door hung on this file")
    return code, proc.stderr.read()


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_bad_drop_file_is_read_by_the_rules_or_refused(tmp_path, case):
    _, name, data, expected = case
    (tmp_path / name).write_bytes(data)
    code, err = run_door(tmp_path)
    after = (tmp_path / name).read_bytes()
    assert os.listdir(tmp_path) == [name], "files left: %r" % os.listdir(tmp_path)
    if expected == "invalid" or (expected == "any" and code == 0):
        # The first line as it always was; the second names the file read.
        assert code == 0 and err.startswith(INVALID), (code, err)
        second = err[len(INVALID):]
        assert second.startswith(b"Greyfell: %s/%s " % (bytes(tmp_path), name.encode())), second
        assert second.count(b"\n") == 1 and second.endswith(b"\n"), second
        assert after == data
        return
    assert code < 128, "the door died of signal %d: %r" % (code - 128, err[-2000:])
    assert b"ERROR" not in err and b"runtime error" not in err, err[-2000:]
    if expected == "any":
        assert code in (3, 10), (code, err)
    else:
        assert code == expected, (code, err)
    assert err == b""
    # The call changed nothing: every format, written back or not, is as
    # the host left it.
    assert after == data, "%s was changed by a call that changed nothing" % name


@pytest.mark.parametrize("length", [50, 59, 60, 80, 200, 254, 255, 256, 1000])
def test_drop_file_path_longer_than_the_path_buffers(tmp_path, length):
    """The door takes drop-file paths of up to 255 characters whole; a
    longer one is refused at start-up, and no folder it would name cut is
    read or written.  A relative path of each length."""
    parts = []
    while sum(len(p) + 1 for p in parts) < length:
        parts.append("d" * 200)
    rel = "/".join(parts)[:length]
    folder = tmp_path / rel
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "DOOR.SYS").write_bytes(doorsys())
    # What the path cut to 255 characters would name, holding a decoy.
    cut = tmp_path / rel[:255]
    if length > 255:
        cut.mkdir(parents=True, exist_ok=True)
        (cut / "DOOR.SYS").write_bytes(doorsys())
    host, door = socket.socketpair()
    proc = subprocess.Popen([FLOOD, rel, "1"], cwd=tmp_path, stdin=door, stdout=door,
                            stderr=subprocess.PIPE, env=door_env())
    door.close()
    host.settimeout(20)
    seen = b""
    try:
        while True:
            data = host.recv(65536)
            if not data:
                break
            seen += data
    except socket.timeout:
        pass
    host.close()
    try:
        code = proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise AssertionError("the door hung")
    err = proc.stderr.read()
    if length <= 255:
        # The whole path is used: the file is read, and the call changed nothing.
        assert (code, err) == (10, b"")
        assert (folder / "DOOR.SYS").read_bytes() == doorsys()
    else:
        assert (code, err, seen) == (0, TOO_LONG + b"Greyfell: the drop-file folder or path given "
                                     b"is longer than 255 characters\n", b"")
        assert (folder / "DOOR.SYS").read_bytes() == doorsys()
        assert (cut / "DOOR.SYS").read_bytes() == doorsys()
