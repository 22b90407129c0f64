"""What the real door leaves behind: on each drop-file format, a caller's
visit ended with a key rewrites the file the format says, or nothing."""

import os
import struct

import pytest

from conftest import Screen, door_sys, read_until, start_on_socketpair, wait_exit

OLD = 946684800  # 2000-01-01: a stamp the door's rewrite is sure to change


def crlf(lines):
    return "".join(l + "\r\n" for l in lines).encode()


def sfdoors():
    lines = ["42", "JOHN SMITH", "SECRET", "carried 4", "2400", "1", "60", "carried 8",
             "carried 9", "TRUE", "100", "5", "6", "carried 14", "carried 15", "carried 16",
             "FALSE", "carried 18", "carried 19", "carried 20", "TRUE"]
    lines += ["carried %d" % n for n in range(22, 28)]
    lines += ["7", "8", "9", "555-1212", "SPRINGFIELD, OR"]
    return crlf(lines)


def chain():
    lines = ["42", "JOHNNY", "JOHN SMITH", "", "carried 5", "MALE", "carried 7", "01-15-93",
             "80", "24", "100", "0", "0", "1", "1", "3600.00", "carried 17", "carried 18",
             "carried 19", "2400", "1", "carried 22", "SECRET"]
    lines += ["carried %d" % n for n in range(24, 31)]
    return crlf(lines)


def callinfo():
    lines = ["JOHN SMITH", "skip", "SPRINGFIELD, OR", "100", "60", "COLOR", "SECRET"]
    lines += ["skip"] * 9 + ["555-1212"] + ["skip"] * 5 + ["24"] + ["skip"] * 5
    lines += ["COM1", "skip", "2400"]
    return crlf(lines)


def exitinfo(length):
    """An EXITINFO.BBS record of the given length: a remote ANSI caller with an hour left."""
    rec = bytearray(length)
    rec[0:2] = struct.pack("<H", 2400)
    name = b"John Smith"
    rec[241] = len(name)
    rec[242:242 + len(name)] = name
    rec[360] = 0x08
    if length >= 437:
        rec[435:437] = struct.pack("<h", 60)
    return bytes(rec)


def visit(folder):
    """A caller on the door's standard input and output reads the prompt and presses a key."""
    proc, host = start_on_socketpair(folder, [str(folder)])
    read_until(host.fileno(), Screen(), lambda s: "Press Any Key To Continue..." in s.text())
    host.sendall(b" ")
    code = wait_exit(proc)
    host.close()
    return code


def lay(folder, files):
    for name, data in files.items():
        path = folder / name
        path.write_bytes(data)
        os.utime(path, (OLD, OLD))


def rewritten(path):
    return os.stat(path).st_mtime != OLD


@pytest.mark.parametrize("name,data,lines,checks", [
    ("DOOR.SYS", door_sys(lines=52).encode(), 29, {0: "COM1:", 9: "John Smith", 19: "G"}),
    ("SFDOORS.DAT", sfdoors(), 32, {1: "John Smith", 5: "1", 9: "TRUE", 16: "FALSE"}),
    ("CHAIN.TXT", chain(), 30, {2: "John Smith", 5: "M", 15: "    3600.00", 19: "2400"}),
], ids=["door.sys", "sfdoors.dat", "chain.txt"])
def test_writable_formats_are_rewritten_whole(door_dir, name, data, lines, checks):
    lay(door_dir, {name: data})
    assert visit(door_dir) == 10
    path = door_dir / name
    assert rewritten(path)
    text = path.read_bytes()
    assert text.endswith(b"\r\n") and b"\n" not in text.replace(b"\r\n", b"")
    got = text.decode("cp437").split("\r\n")[:-1]
    assert len(got) == lines
    for index, value in checks.items():
        assert got[index] == value, (index, got[index])
    # Lines the door does not interpret come back exactly as they were.
    old = data.decode("cp437").split("\r\n")
    for index, line in enumerate(got):
        if line.startswith("carried") or line.startswith("EXTRA"):
            assert line == old[index]
    assert sorted(os.listdir(door_dir)) == sorted(["HEADER.TXT", "QUOTES.TXT", name])


@pytest.mark.parametrize("name,data", [
    ("DORINFO1.DEF", crlf(["BBS", "SAM", "SYSOP", "COM1", "2400 BAUD", "0", "JOHN", "SMITH",
                           "TOWN", "1", "100", "60"])),
    ("CALLINFO.BBS", callinfo()),
], ids=["dorinfo1.def", "callinfo.bbs"])
def test_read_only_formats_are_never_written(door_dir, name, data):
    lay(door_dir, {name: data})
    assert visit(door_dir) == 10
    assert not rewritten(door_dir / name)
    assert (door_dir / name).read_bytes() == data


def test_exitinfo_beside_door_sys_is_the_one_written_back(door_dir):
    ds, ei = door_sys(lines=52).encode(), exitinfo(1493)
    lay(door_dir, {"DOOR.SYS": ds, "EXITINFO.BBS": ei})
    assert visit(door_dir) == 10
    assert not rewritten(door_dir / "DOOR.SYS")
    assert (door_dir / "DOOR.SYS").read_bytes() == ds
    assert rewritten(door_dir / "EXITINFO.BBS")
    assert (door_dir / "EXITINFO.BBS").read_bytes() == ei


def test_too_short_exitinfo_leaves_door_sys_to_be_rewritten(door_dir):
    ds, ei = door_sys(lines=52).encode(), exitinfo(400)
    lay(door_dir, {"DOOR.SYS": ds, "EXITINFO.BBS": ei})
    assert visit(door_dir) == 10
    assert rewritten(door_dir / "DOOR.SYS")
    assert len((door_dir / "DOOR.SYS").read_bytes().split(b"\r\n")) == 30
    assert not rewritten(door_dir / "EXITINFO.BBS")
    assert (door_dir / "EXITINFO.BBS").read_bytes() == ei
