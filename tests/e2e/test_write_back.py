"""What the real door leaves behind: the drop files as today's hosts write
them come back exactly as they were after a call that changed nothing (not
even rewritten), and with only the changed lines new after one that did."""

import fcntl
import os
import signal
import socket
import struct
import time

import pytest

from conftest import QUOTES, Screen, read_until, start_on_socketpair, wait_exit

OLD = 946684800  # 2000-01-01: a stamp any rewrite is sure to change
PROMPT = "Press Any Key To Continue..."


def crlf(lines):
    return "".join(l + "\r\n" for l in lines).encode()


def lf(lines):
    return "".join(l + "\n" for l in lines).encode()


def door_sys_52():
    """DOOR.SYS as Synchronet and ENiGMA write it: 52 lines (ENiGMA ends
    them in CR LF, Synchronet in LF alone for a native program)."""
    return ["COM1:", "115200", "8", "1", "115200", "Y", "Y", "Y", "Y", "JOHN SMITH",
            "Portland, OR", "503-555-1212", "503-555-3434", "SECRET", "100", "12",
            "01-15-93", "3600", "60", "GR", "24", "Y", "1,2,3", "7", "12-31-99", "42", "Z",
            "5", "6", "100", "9999", "01-01-70", "/sbbs/data/", "/sbbs/data/", "Sam Sysop",
            "Johnny", "00:00", "Y", "Y", "Y", "7", "0", "01-01-93", "12:00", "11:00", "9999",
            "0", "100", "200", "a comment", "0", "0"]


def sfdoors():
    lines = ["42", "JOHN SMITH", "SECRET", "carried 4", "115200", "1", "60", "carried 8",
             "carried 9", "TRUE", "100", "5", "6", "carried 14", "carried 15", "carried 16",
             "FALSE", "carried 18", "carried 19", "carried 20", "TRUE"]
    lines += ["carried %d" % n for n in range(22, 28)]
    lines += ["7", "8", "9", "555-1212", "Portland, OR", "past the last line"]
    return lines


def wwiv_chain():
    """WWIV's chain.txt: 32 lines, the sysop's name of 21 characters on line 23."""
    return ["42", "JOHNNY", "JOHN SMITH", "", "33", "M", "0", "01/15/93", "80", "24", "100",
            "0", "0", "1", "1", "3600.000000", "/wwiv/gfiles/", "/wwiv/data/", "sysop.log",
            "57600", "1", "Greyfell Test BBS", "Samuel Q. Sysopsworth", "36000", "120", "0",
            "0", "0", "0", "8N1", "57600", "1"]


# name, file bytes, and the lines (0-based) a lost minute and a lock-out
# change (DOOR.SYS: its seconds left follow its minutes left)
FORMATS = [
    ("DOOR.SYS", crlf(door_sys_52()), {14: "0", 17: "3540", 18: "59"}),
    ("DOOR.SYS", lf(door_sys_52()), {14: "0", 17: "3540", 18: "59"}),
    ("SFDOORS.DAT", crlf(sfdoors()), {10: "0", 6: "59"}),
    ("chain.txt", lf(wwiv_chain()), {10: "0", 15: "    3540.00"}),
]
IDS = ["door.sys-52", "synchronet-door.sys-lf", "sfdoors.dat", "wwiv-chain.txt"]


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
    read_until(host.fileno(), Screen(), lambda s: PROMPT in s.text())
    host.sendall(b" ")
    code = wait_exit(proc)
    err = proc.stderr.read().decode()
    host.close()
    return code, err


def lay(folder, files):
    for name, data in files.items():
        path = folder / name
        path.write_bytes(data)
        os.utime(path, (OLD, OLD))


def identity(path):
    st = os.lstat(path)
    return st.st_ino, st.st_mtime_ns


def untouched(path):
    return os.stat(path).st_mtime == OLD


def hosted(tmux_door, folder):
    """The door under a host that holds the caller's line (WK_LINK=fd:N),
    with the sysop's console in the tmux pane; the caller's socket (a with
    block closes it: the caller hangs up)."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(10)
    tmux_door.start([QUOTES, str(folder)], folder, connect=server.getsockname()[1])
    caller, _ = server.accept()
    server.close()
    read_until(caller.fileno(), Screen(), lambda s: PROMPT in s.text())
    tmux_door.wait(lambda ls: PROMPT in "\n".join(ls) and "[F9]=Help" in ls[24], what="page 1")
    return caller


def lose_a_minute_and_lock_out(tmux_door):
    tmux_door.keys("Down")
    tmux_door.wait(lambda ls: "Time: 59 mins" in ls[24], what="59 minutes")
    tmux_door.keys("M-l")
    assert tmux_door.exit_code() == 2


@pytest.mark.parametrize("name,data,changed", FORMATS, ids=IDS)
def test_call_that_changes_nothing_leaves_the_file_untouched(door_dir, name, data, changed):
    lay(door_dir, {name: data})
    before = identity(door_dir / name)
    code, err = visit(door_dir)
    assert code == 10
    assert (door_dir / name).read_bytes() == data
    assert identity(door_dir / name) == before  # never replaced, not even by itself
    assert sorted(os.listdir(door_dir)) == sorted(["HEADER.TXT", "QUOTES.TXT", name])
    assert err == ""


@pytest.mark.parametrize("name,data,changed", FORMATS, ids=IDS)
def test_lost_minute_and_lock_out_change_exactly_their_lines(tmux_door, short_door_dir, name,
                                                           data, changed):
    folder = short_door_dir
    lay(folder, {name: data})
    with hosted(tmux_door, folder):
        # The status line shows the rate whole (it wrapped at 16 bits once).
        rate = "57600" if name == "chain.txt" else "115200"
        line = tmux_door.lines()[23]
        assert line.startswith("John Smith of ") and " at %s BPS" % rate in line, line
        lose_a_minute_and_lock_out(tmux_door)
    end = b"\r\n" if b"\r\n" in data else b"\n"   # the host's own line ends stay
    want = data.split(end)
    for index, value in changed.items():
        want[index] = value.encode()
    assert (folder / name).read_bytes() == end.join(want)
    assert not untouched(folder / name)
    assert sorted(os.listdir(folder)) == sorted(["HEADER.TXT", "QUOTES.TXT", name])


@pytest.mark.parametrize("name,data", [
    ("DORINFO1.DEF", crlf(["BBS", "SAM", "SYSOP", "COM1", "2400 BAUD", "0", "JOHN", "SMITH",
                           "TOWN", "1", "100", "60"])),
    ("CALLINFO.BBS", callinfo()),
], ids=["dorinfo1.def", "callinfo.bbs"])
def test_read_only_formats_are_never_written(door_dir, name, data):
    lay(door_dir, {name: data})
    assert visit(door_dir)[0] == 10
    assert untouched(door_dir / name)
    assert (door_dir / name).read_bytes() == data


def test_exitinfo_beside_door_sys_is_the_one_written_back(tmux_door, short_door_dir):
    folder = short_door_dir
    ds, ei = crlf(door_sys_52()), exitinfo(1493)
    lay(folder, {"DOOR.SYS": ds, "EXITINFO.BBS": ei})
    with hosted(tmux_door, folder):
        lose_a_minute_and_lock_out(tmux_door)
    assert untouched(folder / "DOOR.SYS") and (folder / "DOOR.SYS").read_bytes() == ds
    want = bytearray(ei)
    want[373:375] = struct.pack("<H", 0)     # security
    want[387:389] = struct.pack("<H", 1)     # minutes used: the one taken away
    want[435:437] = struct.pack("<h", 59)    # minutes left
    assert (folder / "EXITINFO.BBS").read_bytes() == bytes(want)


def test_unchanged_exitinfo_is_not_rewritten(door_dir):
    ds, ei = crlf(door_sys_52()), exitinfo(1493)
    lay(door_dir, {"DOOR.SYS": ds, "EXITINFO.BBS": ei})
    before = identity(door_dir / "EXITINFO.BBS")
    assert visit(door_dir) == (10, "")
    assert identity(door_dir / "EXITINFO.BBS") == before
    assert (door_dir / "EXITINFO.BBS").read_bytes() == ei
    assert untouched(door_dir / "DOOR.SYS")


def test_too_short_exitinfo_leaves_door_sys_to_be_written(tmux_door, short_door_dir):
    folder = short_door_dir
    ds, ei = crlf(door_sys_52()), exitinfo(400)
    lay(folder, {"DOOR.SYS": ds, "EXITINFO.BBS": ei})
    with hosted(tmux_door, folder):
        lose_a_minute_and_lock_out(tmux_door)
    got = (folder / "DOOR.SYS").read_bytes().split(b"\r\n")
    assert len(got) == 53 and got[14] == b"0" and got[18] == b"59"
    assert untouched(folder / "EXITINFO.BBS") and (folder / "EXITINFO.BBS").read_bytes() == ei


def test_exitinfo_turned_into_a_link_during_the_call_is_refused(tmux_door, short_door_dir,
                                                                tmp_path):
    folder = short_door_dir
    ei = exitinfo(1493)
    lay(folder, {"DOOR.SYS": crlf(door_sys_52()), "EXITINFO.BBS": ei})
    target = tmp_path / "precious"
    target.write_bytes(b"the host's own file\n")
    with hosted(tmux_door, folder):
        os.unlink(folder / "EXITINFO.BBS")
        os.symlink(target, folder / "EXITINFO.BBS")
        lose_a_minute_and_lock_out(tmux_door)
    assert target.read_bytes() == b"the host's own file\n"
    assert os.path.islink(folder / "EXITINFO.BBS")
    err = tmux_door._file("stderr")
    assert err.count("\n") == 1 and "EXITINFO.BBS" in err and "symbolic link" in err, err


@pytest.mark.skipif(os.geteuid() != 0, reason="giving a file to another user needs root")
def test_drop_file_of_another_group_member_stays_theirs(tmux_door, short_door_dir):
    folder = short_door_dir
    data = crlf(door_sys_52())
    lay(folder, {"DOOR.SYS": data})
    os.chown(folder / "DOOR.SYS", 4242, 4343)   # the host's bbs:bbs
    os.chmod(folder / "DOOR.SYS", 0o640)
    with hosted(tmux_door, folder):
        lose_a_minute_and_lock_out(tmux_door)
    st = os.stat(folder / "DOOR.SYS")
    assert (st.st_uid, st.st_gid, st.st_mode & 0o7777) == (4242, 4343, 0o640)
    assert (folder / "DOOR.SYS").read_bytes().split(b"\r\n")[18] == b"59"


def test_drop_file_the_host_rewrote_during_the_call_is_kept(tmux_door, short_door_dir):
    """The host rewrites DOOR.SYS in place while the door runs: the lost
    minute and the lock-out are not written over the host's file, and one
    line says so."""
    folder = short_door_dir
    lay(folder, {"DOOR.SYS": crlf(door_sys_52())})
    before = os.stat(folder / "DOOR.SYS").st_ino
    hosts_own = crlf(door_sys_52()).replace(b"JOHN SMITH", b"ANNA SMITH")
    with hosted(tmux_door, folder):
        with open(folder / "DOOR.SYS", "r+b") as f:   # same size, same inode
            f.write(hosts_own)
        lose_a_minute_and_lock_out(tmux_door)
    assert (folder / "DOOR.SYS").read_bytes() == hosts_own
    assert os.stat(folder / "DOOR.SYS").st_ino == before
    assert sorted(os.listdir(folder)) == sorted(["HEADER.TXT", "QUOTES.TXT", "DOOR.SYS"])
    err = tmux_door._file("stderr")
    assert err.count("\n") == 1, err
    assert "%s was changed by the host while the door ran; the host's file is kept" % (
        folder / "DOOR.SYS") in err, err


def left_by_a_killed_writer(folder, name):
    """A write-back's temporary of name in folder, left as a writer killed
    in the middle of it leaves it (its process id in the name, its lock gone
    with it); the temporary's name."""
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(r)
        temp = folder / (".%s.%d.Xy12Zw" % (name, os.getpid()))
        fd = os.open(temp, os.O_CREAT | os.O_WRONLY | os.O_EXCL, 0o600)
        fcntl.flock(fd, fcntl.LOCK_EX)
        os.write(fd, b"half a fi")
        os.write(w, b"x")
        time.sleep(60)
        os._exit(0)
    os.close(w)
    assert os.read(r, 1) == b"x"
    os.close(r)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    return ".%s.%d.Xy12Zw" % (name, pid)


def test_next_door_removes_the_temporary_of_a_killed_write_back(door_dir):
    """A door killed in its write-back left its temporary beside DOOR.SYS;
    the next door on the folder removes it at its end, even when its own
    call changed nothing, and leaves a living writer's alone."""
    data = crlf(door_sys_52())
    lay(door_dir, {"DOOR.SYS": data})
    dead = left_by_a_killed_writer(door_dir, "DOOR.SYS")
    living = ".DOOR.SYS.%d.Ab34Cd" % os.getpid()
    with open(door_dir / living, "wb") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        code, err = visit(door_dir)
    assert (code, err) == (10, "")
    assert sorted(os.listdir(door_dir)) == sorted(["HEADER.TXT", "QUOTES.TXT", "DOOR.SYS", living])
    assert untouched(door_dir / "DOOR.SYS") and (door_dir / "DOOR.SYS").read_bytes() == data
    assert dead not in os.listdir(door_dir)
