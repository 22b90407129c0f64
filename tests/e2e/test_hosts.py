"""The quote door started as today's Linux BBS hosts start it, each imitated
from what it is known to do: the caller's line (a pseudo-terminal, an
inherited socket, or a port to connect back to), the drop files it writes
(names, line ends, the odd lines of each host), its command line and
environment.  Each case checks what the caller receives, the exit code,
standard error and the drop files afterwards.  Also the door's own command
line: a drop file named by its path in every format, the node argument,
long paths, --help, and the sysop's log."""

import contextlib
import fcntl
import os
import pty
import re
import select
import signal
import socket
import struct
import subprocess
import termios
import threading
import time
import tty

import pytest

from conftest import (CHARGE_DOOR, KEYS_DOOR, QUOTES, Screen, TmuxPane, door_env, door_sys,
                      dorinfo, free_port, read_until, run_on_socketpair, stop_door, wait_exit,
                      wait_for, wait_listening, wait_socket)
from test_endings import wait_catching
from test_sysop_attach import CLIENT as SYSOP_CLIENT
from test_write_back import callinfo, crlf, lf, wwiv_chain
from test_write_back import sfdoors as sfdoors_lines


def chain():
    """chain.txt as WWIV writes it (LF line ends)."""
    return lf(wwiv_chain())


def sfdoors():
    return crlf(sfdoors_lines())

TOO_LONG = b"Critical Error [Greyfell]: Door information path too long.\n\n"
MISSING = b"Critical Error [Greyfell]: Door information file missing.\n\n"


def missing_in(folder):
    """The missing-file error for a folder holding none of the drop files:
    its first line, and the second naming the folder and the names."""
    return MISSING + (b"Greyfell: no drop file in %s: looked for DORINFO1.DEF, CHAIN.TXT, "
                      b"SFDOORS.DAT, DOOR.SYS, CALLINFO.BBS, DOOR32.SYS or BBSDEV.DRP "
                      b"(in any case)\n" % bytes(folder))


def door32(comm, handle, rate=38400, minutes=60, node=1, end="\r\n", emulation=1,
           bbs="Test BBS 1.0"):
    """A DOOR32.SYS as a host writes it: eleven lines and the host's line end."""
    lines = [comm, handle, rate, bbs, 42, "JOHN SMITH", "Johnny", 100, minutes, emulation, node]
    return "".join(str(l) + end for l in lines).encode()


def prompt_shown(screen):
    return "Press Any Key To Continue..." in screen.text()


def served(fd, send, proc, timeout=10.0, at_prompt=None):
    """The caller on fd reads the header, the quote and the prompt (where
    at_prompt runs), then presses a key; the door's exit code and what the
    caller saw."""
    screen = read_until(fd, Screen(), prompt_shown, timeout)
    assert "Greyfell Header Line" in screen.text()
    assert "The only quote." in screen.text()
    if at_prompt:
        at_prompt()
    send(b" ")
    return wait_exit(proc), screen


def answers_telnet(sock):
    """At the prompt the caller asks DO SGA: a door speaking telnet answers
    with a command; a door that does not takes the FFh as a key and ends.
    The door starts no negotiation of its own on a host's socket."""
    sock.sendall(b"\xff\xfd\x03")
    sock.settimeout(2.0)
    try:
        reply = sock.recv(100)
    except socket.timeout:
        reply = b""
    return b"\xff" in reply


def served_telnet(sock, proc):
    """served, then the telnet question; the exit code, the screen and
    whether the door answered it as telnet."""
    screen = read_until(sock.fileno(), Screen(), prompt_shown, 10.0)
    assert "The only quote." in screen.text()
    assert b"\xff" not in screen.raw, "no negotiation offered on a host's socket"
    telnet = answers_telnet(sock)
    if telnet:
        sock.sendall(b" ")
    return wait_exit(proc), screen, telnet


def tcp_pair():
    """A real loopback TCP connection: (the caller's end, the host's end)."""
    ls = socket.socket()
    ls.bind(("127.0.0.1", 0))
    ls.listen(1)
    caller = socket.create_connection(ls.getsockname())
    host, _ = ls.accept()
    ls.close()
    return caller, host


def raw_pty():
    """A pseudo-terminal as Synchronet's forkpty hands it over (cfmakeraw)."""
    master, slave = pty.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[0] &= ~(termios.IGNBRK | termios.BRKINT | termios.PARMRK | termios.ISTRIP |
                  termios.INLCR | termios.IGNCR | termios.ICRNL | termios.IXON)
    attrs[1] &= ~termios.OPOST
    attrs[2] = attrs[2] & ~(termios.CSIZE | termios.PARENB) | termios.CS8
    attrs[3] &= ~(termios.ECHO | termios.ECHONL | termios.ICANON | termios.ISIG | termios.IEXTEN)
    attrs[6][termios.VMIN], attrs[6][termios.VTIME] = 1, 0
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    return master, slave


def cooked_pty():
    """A pseudo-terminal as ENiGMA's node-pty hands it over: cooked, echoing."""
    master, slave = pty.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[0] |= termios.ICRNL
    attrs[1] |= termios.OPOST | termios.ONLCR
    attrs[3] |= termios.ISIG | termios.ICANON | termios.ECHO | termios.IEXTEN
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    return master, slave


def controlling():
    """preexec: a session of its own with standard input as its terminal."""
    def become():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    return become


@contextlib.contextmanager
def door_on_pty(cwd, argv, master_slave, stderr=subprocess.PIPE, **env):
    """argv on the slave of the pty (a pair, or a function that makes one)
    as its controlling terminal, standard error piped unless given; yields
    the process and the master, and at the end kills a door still running
    and closes the master."""
    master, slave = master_slave() if callable(master_slave) else master_slave
    proc = subprocess.Popen(argv, cwd=cwd, stdin=slave, stdout=slave,
                            stderr=slave if stderr is None else stderr,
                            env=door_env(**env), preexec_fn=controlling())
    os.close(slave)
    try:
        yield proc, master
    finally:
        stop_door(proc)
        os.close(master)


def write_all_at_once(folder, files):
    """Write drop files one after the other, as a host does within a
    millisecond; the last one named is the newest."""
    for name, data in files:
        (folder / name).write_bytes(data)


@pytest.fixture
def node_dir(tmp_path):
    """The host's node folder, apart from the door's own folder."""
    path = tmp_path / "node"
    path.mkdir()
    return path


@pytest.fixture
def cwd_dir(door_dir):
    return door_dir


# ---- Synchronet ---------------------------------------------------------

@pytest.mark.parametrize("form", ["%f", "%n"])
def test_synchronet_stdio_door32_only(cwd_dir, node_dir, form):
    """Standard I/O: forkpty, the pty raw, DOOR32.SYS upper case with LF
    line ends (0 / -1: the caller is on stdio); the drop file's path (%f) or
    the node folder (%n)."""
    data = door32(0, -1, end="\n", node=3)
    (node_dir / "DOOR32.SYS").write_bytes(data)
    arg = str(node_dir / "DOOR32.SYS") if form == "%f" else str(node_dir)
    code, err = run_on_pty(cwd_dir, [QUOTES, arg], raw_pty)
    assert code == 10
    assert err == b""
    assert (node_dir / "DOOR32.SYS").read_bytes() == data, "DOOR32.SYS is never written"
    assert os.listdir(node_dir) == ["DOOR32.SYS"]


def pty_pending(master):
    """Bytes the door has sent that the caller has not read."""
    return struct.unpack("i", fcntl.ioctl(master, termios.FIONREAD, b"\0" * 4))[0]


def wait_backed_up(master, proc, quiet=0.5, timeout=10.0):
    """Read nothing and wait until the door's output stops growing on the
    pty: the terminal's buffers are full and the door waits to send."""
    end = time.monotonic() + timeout
    last, since = -1, time.monotonic()
    while time.monotonic() < end:
        assert proc.poll() is None, "the door ended before its output backed up"
        pending = pty_pending(master)
        if pending != last:
            last, since = pending, time.monotonic()
        elif pending > 0 and time.monotonic() - since >= quiet:
            return pending
        time.sleep(0.05)
    raise AssertionError("the door's output never stopped growing")


def synchronet_hang_up(proc, grace=5.0):
    """SIGHUP, then SIGTERM grace seconds later, then SIGKILL as much later:
    the last signal the door needed before it ended, and its exit code."""
    for sig in (signal.SIGHUP, signal.SIGTERM, signal.SIGKILL):
        proc.send_signal(sig)
        try:
            return sig, proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            continue
    return signal.SIGKILL, proc.wait()


def test_synchronet_hang_up_with_the_output_stalled(tmp_path, node_dir):
    """Synchronet's hang-up on Standard I/O: the door on a raw pty, its
    controlling terminal; the caller stops reading, so a long quote backs up
    on the pty; the host sends SIGHUP (SIGTERM and SIGKILL follow 5 s
    apart).  The door ends on the SIGHUP as lost carrier, leaves DOOR.SYS
    as the host wrote it and the pty as it was."""
    door = tmp_path / "door"
    door.mkdir()
    (door / "HEADER.TXT").write_bytes(b"Greyfell Header Line\r\n")
    long_quote = b"".join(b"%05d %s\r\n" % (i, b"q" * 70) for i in range(4000))
    (door / "QUOTES.TXT").write_bytes(b"preamble\r\n\r\n" + long_quote)
    data = door_sys(baud=38400).encode()
    (node_dir / "DOOR.SYS").write_bytes(data)
    inode = os.stat(node_dir / "DOOR.SYS").st_ino
    pair = raw_pty()
    before = termios.tcgetattr(pair[0])
    with door_on_pty(door, [QUOTES, str(node_dir / "DOOR.SYS"), "1"], pair) as (proc, master):
        pending = wait_backed_up(master, proc)
        assert pending < len(long_quote), "the whole screen fitted in the pty"
        wait_catching(proc.pid, signal.SIGHUP)
        last, code = synchronet_hang_up(proc)
        after = termios.tcgetattr(master)
    assert last == signal.SIGHUP, "the door outlived the SIGHUP with its output stalled"
    assert code == 1, "lost carrier"
    assert proc.stderr.read() == b""
    assert (node_dir / "DOOR.SYS").read_bytes() == data
    assert os.stat(node_dir / "DOOR.SYS").st_ino == inode
    assert os.listdir(node_dir) == ["DOOR.SYS"]
    assert after == before


def start_on_inherited_socket(cwd, argv, host_end, stdout=subprocess.DEVNULL, also=(),
                              at=None, **env):
    """The door with the caller's socket inherited under its own number and
    nothing on its standard input and output (Synchronet's socket I/O,
    WWIV's plain fork, Magicka's Stdio=false); also: more descriptors the
    host lets the door inherit; at: the number the socket gets in the door
    (the others follow it), else its number here."""
    fds = (host_end.fileno(),) + tuple(also)
    close_fds, preexec = True, None
    if at is not None:
        # Copies above any number they are moved to, so that no move
        # overwrites a descriptor still to be moved.
        fds = tuple(fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, at + len(fds)) for fd in fds)

        def preexec():
            for i, fd in enumerate(fds):
                os.dup2(fd, at + i)
            os.closerange(at + len(fds), os.sysconf("SC_OPEN_MAX"))
        close_fds = False
    argv = [a.replace("%H", str(fds[0] if at is None else at)) for a in argv]
    # WWIV's door gets SIGPIPE ignored: keep Python's setting.
    try:
        return subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout,
                                stderr=subprocess.PIPE, env=door_env(**env),
                                pass_fds=fds if close_fds else (), close_fds=close_fds,
                                preexec_fn=preexec, restore_signals=False)
    finally:
        if at is not None:
            for fd in fds:
                os.close(fd)


def close_stdio():
    for fd in (0, 1, 2):
        os.close(fd)


def test_synchronet_socket_door_served_over_its_descriptor(cwd_dir, node_dir, tmp_path):
    """Socket I/O: an inherited loopback socket and every other descriptor
    closed (standard input, output and error too), %H its number and
    DOOR32.SYS 2 / the socket; the host has cleaned the telnet already
    (WK_TELNET off), and no WK_LINK is set.  The sysop's log stays empty."""
    caller, host_end = tcp_pair()
    data = door32(2, host_end.fileno(), end="\n")
    (node_dir / "DOOR32.SYS").write_bytes(data)
    log = tmp_path / "door.log"
    proc = subprocess.Popen([QUOTES, str(node_dir / "DOOR32.SYS")], cwd=cwd_dir,
                            env=door_env(WK_LOG=str(log)), pass_fds=(host_end.fileno(),),
                            preexec_fn=close_stdio)
    host_end.close()
    screen = read_until(caller.fileno(), Screen(), prompt_shown, 10.0)
    # The closed standard descriptors are /dev/null, so no file the door
    # opens can take their numbers.
    assert [os.readlink("/proc/%d/fd/%d" % (proc.pid, fd)) for fd in range(3)] == \
        ["/dev/null"] * 3
    caller.sendall(b" ")
    code = wait_exit(proc)
    assert code == 10
    assert b"\xff" not in screen.raw, "no telnet on a socket the host de-telnetized"
    assert not log.exists()
    caller.close()
    assert (node_dir / "DOOR32.SYS").read_bytes() == data


# ---- WWIV ---------------------------------------------------------------

WWIV_FILES = ["dorinfo1.def", "door.sys", "callinfo.bbs", "door32.sys", "sfdoors.dat",
              "chain.txt"]


@pytest.mark.parametrize("at", [None, 3], ids=["own-number", "fd3"])
def test_wwiv_raw_telnet_socket_with_door32_in_seconds(cwd_dir, node_dir, tmp_path, at):
    """WWIV 5: plain fork, the caller's raw telnet socket inherited (with the
    host's listening socket and its node-lock file), stdout and stderr the
    daemon's journal, SIGPIPE ignored; door32.sys with LF, 0 / the socket,
    line 9 in seconds; six drop files within a millisecond, chain.txt last.
    The sysop names %E (door32.sys) and sets WK_TELNET=on.  The socket keeps
    its number here, or arrives as descriptor 3, as seen running."""
    caller, host_end = tcp_pair()
    listening = socket.socket()
    listening.bind(("127.0.0.1", 0))
    listening.listen(1)
    lock = open(tmp_path / "node2.lock", "wb")
    d32 = door32(0, host_end.fileno() if at is None else at, minutes=3600, end="\n", node=2)
    files = {"door32.sys": d32, "door.sys": door_sys(baud=38400).encode(),
             "chain.txt": chain(), "sfdoors.dat": sfdoors(), "callinfo.bbs": callinfo(),
             "dorinfo1.def": dorinfo().encode()}
    write_all_at_once(node_dir, [(n, files[n]) for n in WWIV_FILES])
    before = {n: (node_dir / n).read_bytes() for n in WWIV_FILES}
    journal = open(tmp_path / "journal", "wb")
    proc = start_on_inherited_socket(
        cwd_dir, ["/usr/bin/env", "WK_TELNET=on", QUOTES, str(node_dir / "door32.sys"), "2"],
        host_end, stdout=journal, also=(listening.fileno(), lock.fileno()), at=at)
    if at is not None:
        # The socket, the listener and the lock file as 3, 4 and 5.
        inherited = [os.readlink("/proc/%d/fd/%d" % (proc.pid, fd)) for fd in (3, 4, 5)]
        assert inherited == [os.readlink("/proc/self/fd/%d" % f.fileno())
                             for f in (host_end, listening, lock)]
    host_end.close()
    listening.close()
    lock.close()
    try:
        code, screen, telnet = served_telnet(caller, proc)
    finally:
        journal.close()
    caller.close()
    assert code == 10
    assert telnet, "the door speaks telnet on a raw telnet socket"
    assert proc.stderr.read() == b""
    assert (tmp_path / "journal").read_bytes() == b""
    assert {n: (node_dir / n).read_bytes() for n in WWIV_FILES} == before, \
        "door32.sys named: no other drop file is read or written"


def charged_call(cwd, folder):
    """The door that charges a minute, on a socket pair whose caller reads
    until the door lets go of the line; the exit code and standard error."""
    proc, host = run_on_socketpair([CHARGE_DOOR, folder], cwd)
    host.settimeout(10)
    while host.recv(4096):
        pass
    host.close()
    return wait_exit(proc), proc.stderr.read()


def test_wwiv_folder_reads_the_file_written_last(cwd_dir, node_dir):
    """The six files within a millisecond: the folder form reads chain.txt,
    the last written, and writes it back (the door charges a minute); the
    others stay as they were."""
    files = {"door32.sys": door32(0, -1, end="\n"), "door.sys": door_sys(baud=2400).encode(),
             "chain.txt": chain(), "sfdoors.dat": sfdoors(), "callinfo.bbs": callinfo(),
             "dorinfo1.def": dorinfo().encode()}
    write_all_at_once(node_dir, [(n, files[n]) for n in WWIV_FILES])
    ns = time.time_ns() - 10**9
    for i, name in enumerate(WWIV_FILES):  # 0.1 ms apart, as seen
        os.utime(node_dir / name, ns=(ns + i * 100000, ns + i * 100000))
    assert charged_call(cwd_dir, str(node_dir))[0] == 10
    for name in WWIV_FILES:
        changed = (node_dir / name).read_bytes() != files[name]
        assert changed == (name == "chain.txt"), name


# ---- ENiGMA½ ------------------------------------------------------------

def enigma_files(node_dir, node):
    """DOOR.SYS (52 lines, CR LF), DORINFO<n>.DEF (n the node 1-9, 0 for
    node 10, a letter above) and door32.sys (2 / -1 / 115200), in that
    order."""
    n = str(node) if node < 10 else "0" if node == 10 else chr(ord("a") + node - 11)
    files = [("DOOR.SYS", door_sys(baud=115200).encode()),
             ("DORINFO%s.DEF" % n, dorinfo(baud=115200).encode()),
             ("door32.sys", door32(2, -1, rate=115200, node=node))]
    write_all_at_once(node_dir, files)
    return dict(files)


def run_on_pty(cwd, argv, make_pty, at_prompt=None, **env):
    """argv on the slave of make_pty() as its controlling terminal, served
    by a caller on the master (at_prompt runs while the door waits for the
    key); the exit code and standard error."""
    with door_on_pty(cwd, argv, make_pty, **env) as (proc, master):
        code, _ = served(master, lambda b: os.write(master, b), proc, at_prompt=at_prompt)
    return code, proc.stderr.read()


def test_enigma_stdio_node_two_finds_dorinfo2(cwd_dir, node_dir):
    """io: stdio, args {dropFileDir} {node}: node 2 finds DORINFO2.DEF."""
    data = dorinfo(baud=115200).encode()
    (node_dir / "DORINFO2.DEF").write_bytes(data)
    code, err = run_on_pty(cwd_dir, [QUOTES, str(node_dir), "2"], cooked_pty)
    assert (code, err) == (10, b"")
    assert (node_dir / "DORINFO2.DEF").read_bytes() == data
    # Without the node the door looks for DORINFO1.DEF and finds none.
    proc, host = run_on_socketpair([QUOTES, str(node_dir)], cwd_dir)
    assert wait_exit(proc) == 0
    assert proc.stderr.read() == missing_in(node_dir)
    host.close()


def test_enigma_node_ten_folder_form(cwd_dir, node_dir, tmp_path):
    """io: stdio, args {dropFileDir} {node} for node 10, with DOOR.SYS,
    DORINFO0.DEF and door32.sys as the host writes them: the caller is
    served, the sysop sees the caller on node 10 (node10.sock), and the
    three files stay as written."""
    files = enigma_files(node_dir, 10)
    runtime = tmp_path / "run"
    runtime.mkdir(mode=0o700)
    sock = runtime / "wk" / "node10.sock"
    listed = []

    def list_doors():
        wait_socket(sock)
        # This run's folder only: /tmp/wk-UID holds other runs' doors.
        listed.append(subprocess.run([SYSOP_CLIENT, "--sockets", str(runtime / "wk")],
                                     capture_output=True, text=True, timeout=10).stdout)

    code, err = run_on_pty(cwd_dir, [QUOTES, str(node_dir), "10"], cooked_pty,
                           at_prompt=list_doors, WK_SYSOP="on", XDG_RUNTIME_DIR=str(runtime))
    assert (code, err) == (10, b"")
    rows = [l.split() for l in listed[0].splitlines()[1:]]
    assert rows == [["10", "quotes", "John", "Smith", "60", "min", rows[0][-1]]], listed[0]
    assert not sock.exists()
    for name, data in files.items():
        assert (node_dir / name).read_bytes() == data, name


def test_enigma_stdio_drop_file_path(cwd_dir, node_dir):
    """io: stdio, args {dropFilePath} {node} with door32.sys: the door reads
    that file; the host's DOOR.SYS beside it stays as written."""
    files = enigma_files(node_dir, 2)
    code, err = run_on_pty(cwd_dir, [QUOTES, str(node_dir / "door32.sys"), "2"], cooked_pty)
    assert (code, err) == (10, b"")
    for name, data in files.items():
        assert (node_dir / name).read_bytes() == data, name


def test_enigma_socket_connects_back_to_srv_port(cwd_dir, node_dir):
    """io: socket: the host listens on {srvPort} (args only, so the command
    is /usr/bin/env WK_LINK=connect:127.0.0.1:{srvPort} quotes ...); stdout
    and stderr are a pty whose output the host throws away."""
    enigma_files(node_dir, 3)
    ls = socket.socket()
    ls.bind(("127.0.0.1", 0))
    ls.listen(1)
    port = ls.getsockname()[1]
    argv = ["/usr/bin/env", "WK_LINK=connect:127.0.0.1:%d" % port, QUOTES,
            str(node_dir / "door32.sys"), "3"]
    with door_on_pty(cwd_dir, argv, cooked_pty, stderr=None) as (proc, _):
        ls.settimeout(10)
        conn, _ = ls.accept()
        ls.close()
        try:
            code, _ = served(conn.fileno(), conn.sendall, proc)
        finally:
            conn.close()
    assert code == 10


def test_enigma_cooked_pty_is_raw_for_the_call(cwd_dir, node_dir):
    """io: stdio on node-pty's cooked pty (echo, isig, icrnl, onlcr), the
    door's controlling terminal, {dropFilePath}: for the call the line is
    raw (what the caller types is not echoed, CR stays CR, Ctrl-C is a key,
    the door's LF goes out alone), and cooked again after the door."""
    files = enigma_files(node_dir, 2)
    pair = cooked_pty()
    before = termios.tcgetattr(pair[0])
    with door_on_pty(cwd_dir, [KEYS_DOOR, str(node_dir / "door32.sys")], pair) as (proc, master):
        screen = read_until(master, Screen(), lambda s: "Keys:" in s.text())
        os.write(master, b"z\r\x03q")
        read_until(master, screen, lambda s: "[71]" in s.text())
        code = wait_exit(proc)
        after = termios.tcgetattr(master)
    assert b"Keys:\n\r[7A][0D][03][71]" in screen.raw, screen.raw
    assert code == 10, "a Ctrl-C is the caller's key, no SIGINT"
    assert proc.stderr.read() == b""
    assert after == before
    for name, data in files.items():
        assert (node_dir / name).read_bytes() == data, name


# ---- Mystic, Magicka, Talisman -------------------------------------------

def test_mystic_sh_with_stdio_and_door32_handle_zero(cwd_dir, node_dir):
    """Mystic: /bin/sh -c with stdio redirected; door32.sys 2 / 0 (the
    caller IS standard input) with LF; the other files upper case.  The
    command names %Pdoor32.sys and %3."""
    d32 = door32(2, 0, end="\n", node=4)
    write_all_at_once(node_dir, [("DORINFO1.DEF", dorinfo().encode()), ("CHAIN.TXT", chain()),
                                 ("DOOR.SYS", door_sys().encode()), ("door32.sys", d32)])
    cmd = "%s %s/door32.sys 4" % (QUOTES, node_dir)
    proc, host = run_on_socketpair(["/bin/sh", "-c", cmd], cwd_dir)
    code, _ = served(host.fileno(), host.sendall, proc)
    host.close()
    assert code == 10
    assert proc.stderr.read() == b""


@pytest.mark.parametrize("host", ["magicka", "talisman"])
def test_door32_socket_hosts(cwd_dir, node_dir, host):
    """Magicka (Stdio=false) and Talisman: the raw socket inherited and named
    on DOOR32.SYS line 2 (Magicka: 2 / socket / 38400, CR LF, lower case in
    node<N>/); the sysop sets WK_TELNET=on for Magicka's raw socket."""
    caller, host_end = tcp_pair()
    (node_dir / "door32.sys").write_bytes(door32(2, host_end.fileno(), node=1))
    env = {"WK_TELNET": "on"} if host == "magicka" else {}
    proc = start_on_inherited_socket(cwd_dir, [QUOTES, str(node_dir / "door32.sys"), "1"],
                                     host_end, **env)
    host_end.close()
    code, screen, telnet = served_telnet(caller, proc)
    caller.close()
    assert code == 10
    assert telnet == (host == "magicka")


def test_magicka_stdio_true_pumps_its_pty(cwd_dir, node_dir, tmp_path):
    """Magicka with Stdio=true: openpty 24x80, the host strips telnet and
    pumps the caller's raw socket through the pty, and door32.sys line 2
    still names that socket, which the door inherits; the README's script
    sets WK_LINK=stdio.  The caller is served on the pty, and the socket is
    left to the host (every byte the caller sent went through the pump)."""
    caller, host_end = tcp_pair()
    (node_dir / "door32.sys").write_bytes(door32(2, host_end.fileno(), node=1))
    script = tmp_path / "magicka.sh"
    script.write_text("#!/bin/sh\nexec /usr/bin/env WK_LINK=stdio %s %s/door32.sys $1\n"
                      % (QUOTES, node_dir))
    script.chmod(0o755)
    host = PtyHost([str(script), "1", str(host_end.fileno())], cwd_dir, tmp_path / "log",
                   {host_end.fileno(): host_end.fileno()}, caller_pair=(caller, host_end),
                   session=False)
    try:
        code, screen = served(caller.fileno(), caller.sendall, host.proc)
        assert code == 10
        assert "[F9]" not in screen.text()
        assert (tmp_path / "log").read_bytes() == b""
    finally:
        host.close()


def test_wk_link_wins_over_the_door32_handle(cwd_dir, node_dir):
    """A handle on line 2 but WK_LINK=stdio: the caller is on stdio, and the
    socket named is left alone."""
    other, named = tcp_pair()
    (node_dir / "door32.sys").write_bytes(door32(2, named.fileno()))
    fd = named.fileno()
    proc, host = run_on_socketpair([QUOTES, str(node_dir / "door32.sys")], cwd_dir,
                                   pass_fds=(fd,), WK_LINK="stdio")
    named.close()
    code, _ = served(host.fileno(), host.sendall, proc)
    assert code == 10
    # Every copy of the named socket is closed now: it ends without a byte.
    other.settimeout(5)
    assert other.recv(100) == b""
    other.close()
    host.close()


# ---- Envy BBS -----------------------------------------------------------

ENVY_NODE = 2
# Envy's own sockets as the door inherits them: its telnet listener and its
# SSH listener; line 2 of door32.sys names the one the caller came through.
ENVY_TELNET_FD, ENVY_SCRIPT_FD, ENVY_SSH_FD = 5, 6, 7


def envy_files(bbs, line2):
    """tmp/NODE/ as Envy rewrites it before every door, in CR LF:
    dorinfo1.def (always 1), chain.txt, door32.sys (line 1 = 0, line 2 the
    host's own socket) and door.sys."""
    folder = bbs / "tmp" / str(ENVY_NODE)
    folder.mkdir(parents=True, exist_ok=True)
    files = [("dorinfo1.def", dorinfo(baud=38400).encode()), ("chain.txt", crlf(wwiv_chain())),
             ("door32.sys", door32(0, line2, node=ENVY_NODE)),
             ("door.sys", door_sys(baud=38400).encode())]
    write_all_at_once(folder, files)
    return folder, dict(files)


def envy_script(bbs, door_dir, door, log):
    """The door entry's script, as the README's Envy row says: cd to the
    door's folder and exec the door on tmp/NODE/door32.sys."""
    script = bbs / "quotes.sh"
    script.write_text("#!/bin/sh\ncd %s || exit 1\nWK_LOG=%s exec %s %s/tmp/$1/door32.sys $1\n"
                      % (door_dir, log, door, bbs))
    script.chmod(0o755)
    return script


class PtyHost:
    """A host that starts a door on a pty it made and pumps the caller's
    socket through it: argv in cwd on the pty's terminal side (80 by rows,
    raw), standard error the host's log, the host's descriptors inherit
    ({number in the door: descriptor here}) and nothing else open; with
    session set the door's session is made for the pty (setsid and
    TIOCSCTTY, as forkpty does).  Bytes in drop are taken out of what the
    caller sends, FFh is doubled towards the caller, and a caller who drops
    brings SIGHUP to the session 1 ms later."""

    def __init__(self, argv, cwd, log, inherit, caller_pair=None, session=True, rows=24,
                 drop=b"", **env):
        self.caller, host_end = caller_pair or socket.socketpair()
        self.master, slave = pty.openpty()
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 80, 0, 0))
        tty.setraw(slave)
        # Copies above the numbers they move to.
        copies = {at: fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 20) for at, fd in inherit.items()}

        def start():
            if session:
                os.setsid()
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            for at, fd in copies.items():
                os.dup2(fd, at)
            for fd in range(3, 64):
                if fd not in copies:
                    with contextlib.suppress(OSError):
                        os.close(fd)

        # The host's own environment: no WK_ setting but the entry's, a
        # terminal type.
        full = door_env(TERM="xterm", **env)
        full.pop("WK_CONSOLE")
        self.errors = open(log, "wb")
        self.proc = subprocess.Popen(argv, cwd=cwd, stdin=slave, stdout=slave,
                                     stderr=self.errors, env=full, close_fds=False,
                                     preexec_fn=start)
        for fd in copies.values():
            os.close(fd)
        os.close(slave)
        self.host_end, self.drop, self.session = host_end, drop, session
        self.dropped = threading.Event()
        self.pump = threading.Thread(target=self._pump, daemon=True)
        self.pump.start()

    def _pump(self):
        watch = [self.host_end, self.master]
        while watch:
            r, _, _ = select.select(watch, [], [], 0.05)
            if self.host_end in r:
                data = self.host_end.recv(4096)
                if not data:
                    watch.remove(self.host_end)
                    time.sleep(0.001)
                    with contextlib.suppress(ProcessLookupError):
                        if self.session:
                            os.killpg(self.proc.pid, signal.SIGHUP)
                        else:
                            self.proc.send_signal(signal.SIGHUP)
                    self.dropped.set()
                else:
                    for b in self.drop:
                        data = data.replace(bytes([b]), b"")
                    os.write(self.master, data)
            if self.master in r:
                try:
                    data = os.read(self.master, 4096)
                except OSError:
                    data = b""
                if not data:
                    return
                with contextlib.suppress(OSError):
                    self.host_end.sendall(data.replace(b"\xff", b"\xff\xff"))

    def close(self):
        stop_door(self.proc)
        self.pump.join(5)
        os.close(self.master)
        self.host_end.close()
        self.caller.close()
        self.errors.close()


@pytest.fixture
def envy(tmp_path, door_dir):
    """Start doors as Envy does: envy(door, line2, connected=False) gives the
    PtyHost, its node folder and the files as written (a connected socket
    in place of the telnet listener when asked: the worst case a drop file
    can name)."""
    bbs = tmp_path / "envy"
    bbs.mkdir()
    started = []

    def start(door, line2, connected=False):
        folder, files = envy_files(bbs, line2)
        if connected:
            telnet, peer = socket.socketpair()
            peer.sendall(b"the host's own bytes")
        else:
            telnet, peer = socket.socket(), None
            telnet.bind(("127.0.0.1", 0))
            telnet.listen(5)
        ssh = socket.socket()
        ssh.bind(("127.0.0.1", 0))
        ssh.listen(5)
        script = envy_script(bbs, door_dir, door, tmp_path / "door.log")
        with open(script, "rb") as script_file:
            # Envy's launch: the script as `script NODE` in the BBS's
            # folder, its sockets and the script open in the door, every
            # LF and NUL the caller sends dropped.
            host = PtyHost([str(script), str(ENVY_NODE)], bbs, tmp_path / "listener.log",
                           {ENVY_TELNET_FD: telnet.fileno(), ENVY_SSH_FD: ssh.fileno(),
                            ENVY_SCRIPT_FD: script_file.fileno()}, drop=b"\n\0")
        host.peer = peer
        started.append((host, telnet, ssh, peer))
        return host, folder, files

    yield start
    for host, *socks in started:
        host.close()
        for s in socks:
            if s is not None:
                s.close()


ENVY_CASES = [("telnet", ENVY_TELNET_FD, False), ("ssh", ENVY_SSH_FD, False),
              ("connected-socket", ENVY_TELNET_FD, True)]


@pytest.mark.parametrize("caller,line2,connected", ENVY_CASES, ids=[c[0] for c in ENVY_CASES])
def test_envy_caller_is_on_the_pty_and_has_no_sysop_keys(envy, tmp_path, caller, line2,
                                                        connected):
    """Envy's launch, with door32.sys line 2 naming the host's own socket:
    the door talks to the caller on the pty and shows no status line or
    console set-up there; Alt-J, Alt-H, F1 and F10 from the caller are the
    door's keys (no shell, no hang-up, no status page); the host's socket is
    left alone, and one line in the host's log and in WK_LOG says which link
    was chosen and why."""
    host, folder, files = envy(KEYS_DOOR, line2, connected)
    screen = read_until(host.caller.fileno(), Screen(80, 24), lambda s: "Keys:" in s.text())
    keys = b"\x1bj" + b"\x1bh" + b"\x1bOP" + b"\x1b[21~" + b"q"
    host.caller.sendall(keys)
    read_until(host.caller.fileno(), screen, lambda s: "[71]" in s.text())
    assert wait_exit(host.proc) == 10, "Alt-H did not hang the caller up"
    shown = "".join("[%02X]" % b for b in keys)
    assert shown in screen.text(), screen.text()
    assert "[F9]" not in screen.text() and "John Smith" not in screen.text(), \
        "no status line on the caller's screen"
    assert b"\x1b[?1049h" not in screen.raw and b"\x1b[?1h" not in screen.raw, \
        "no console set-up sequences"
    line = ("Caller's link: standard input, not descriptor %d (DOOR32.SYS line 2): %s"
            % (line2, "standard input is the terminal made for this call" if connected
               else "descriptor %d is a listening socket" % line2))
    assert (tmp_path / "listener.log").read_text() == line + "\n"
    logged = [LOG_LINE.match(l) for l in (tmp_path / "door.log").read_bytes().splitlines()]
    assert [m.group(3).decode() for m in logged] == [line]
    if connected:
        host.peer.setblocking(False)
        with pytest.raises(BlockingIOError):
            host.peer.recv(100)   # the door sent the host's socket nothing
    for name, data in files.items():
        assert (folder / name).read_bytes() == data, name


def test_envy_quote_door_served_and_hung_up(envy, tmp_path):
    """The quote door under Envy: the caller's screen on the pty; a second
    call where the caller drops at the prompt ends with lost carrier (the
    SIGHUP to the session 1 ms after), the drop files as Envy wrote them."""
    host, folder, files = envy(QUOTES, ENVY_TELNET_FD)
    code, screen = served(host.caller.fileno(), host.caller.sendall, host.proc)
    assert code == 10
    assert "[F9]" not in screen.text()
    host, folder, files = envy(QUOTES, ENVY_TELNET_FD)
    read_until(host.caller.fileno(), Screen(80, 24), prompt_shown)
    host.caller.shutdown(socket.SHUT_RDWR)
    assert host.dropped.wait(5)
    assert wait_exit(host.proc) == 1
    for name, data in files.items():
        assert (folder / name).read_bytes() == data, name


def test_sysop_who_starts_the_door_from_a_shell_keeps_the_console(tmp_path, door_dir):
    """The sysop types the door's command into an interactive shell in a
    tmux pane (the shell leads that session, the door runs as its job): the
    pane is the sysop's console on a remote call, and the sysop's Alt-H
    there hangs the caller up."""
    (tmp_path / "door32.sys").write_bytes(door32(0, -1, node=3))
    port = free_port()
    pane = TmuxPane(tmp_path / "pane", "envy-shell")
    try:
        pane.tmux("new-session", "-d", "-x", "80", "-y", "25",
                  "exec env -i PATH=/usr/bin:/bin HOME=%s TERM=screen-256color PS1='$ ' "
                  "bash --norc --noprofile -i" % tmp_path)
        pane.wait_text("$")
        pane.type("cd %s && WK_SYSOP=off WK_LINK=listen:%d %s %s/door32.sys 3; echo rc=$? > %s/rc"
                  % (door_dir, port, QUOTES, tmp_path, tmp_path))
        pane.keys("Enter")
        wait_listening(port)
        caller = socket.create_connection(("127.0.0.1", port))
        try:
            read_until(caller.fileno(), Screen(), prompt_shown)
            pane.wait(lambda ls: "[F9]=Help" in ls[24], what="the status line on the console")
            pane.keys("M-h")
            wait_for(lambda: (tmp_path / "rc").exists(), "the door's end")
        finally:
            caller.close()
        assert (tmp_path / "rc").read_text() == "rc=2\n", "the sysop hung up"
    finally:
        pane.kill()


# ---- The door's command line ---------------------------------------------

def visit(cwd, argv, **env):
    proc, host = run_on_socketpair([QUOTES] + argv, cwd, **env)
    code, _ = served(host.fileno(), host.sendall, proc)
    host.close()
    return code, proc.stderr.read()


@pytest.mark.parametrize("name,data", [
    ("DORINFO1.DEF", dorinfo().encode()),
    ("dorinfo0.def", dorinfo().encode()),
    ("DOOR.SYS", door_sys().encode()),
    ("SFDOORS.DAT", sfdoors()),
    ("chain.txt", chain()),
    ("CALLINFO.BBS", callinfo()),
    ("DOOR32.SYS", door32(2, -1)),
], ids=["dorinfo1", "dorinfo0", "door.sys", "sfdoors", "chain", "callinfo", "door32"])
def test_drop_file_path_as_argument(cwd_dir, node_dir, name, data):
    """The file named is read whatever else is newer in its folder (a newer
    CHAIN.TXT here would be refused as invalid)."""
    decoy = "SFDOORS.DAT" if name.upper() == "CHAIN.TXT" else "CHAIN.TXT"
    (node_dir / name).write_bytes(data)
    (node_dir / decoy).write_bytes(b"too short\r\n")
    assert visit(cwd_dir, [str(node_dir / name)]) == (10, b"")
    assert (node_dir / decoy).read_bytes() == b"too short\r\n"


def test_named_drop_file_that_is_not_there(cwd_dir, node_dir):
    (node_dir / "DOOR.SYS").write_bytes(door_sys().encode())
    proc, host = run_on_socketpair([QUOTES, str(node_dir / "door32.sys")], cwd_dir)
    assert wait_exit(proc) == 0
    assert proc.stderr.read() == MISSING + b"Greyfell: %s/door32.sys is neither a drop file nor " \
        b"a folder\n" % bytes(node_dir)
    host.close()


def long_folder(base, length):
    """A folder under base whose absolute path is length characters."""
    path = str(base)
    while len(path) < length:
        path += "/" + "n" * min(100, length - len(path) - 1)
    assert len(path) == length
    os.makedirs(path, exist_ok=True)
    return path


def test_200_character_folder_is_used_whole(cwd_dir, tmp_path):
    folder = long_folder(tmp_path, 200)
    with open(os.path.join(folder, "DOOR.SYS"), "wb") as f:
        f.write(door_sys().encode())
    assert visit(cwd_dir, [folder]) == (10, b"")
    # A door that charges a minute writes the file back in that folder.
    assert charged_call(cwd_dir, folder) == (10, b"")
    assert open(os.path.join(folder, "DOOR.SYS"), "rb").read() != door_sys().encode(), \
        "written back"


def test_path_too_long_is_refused_at_start_up(cwd_dir, tmp_path):
    folder = long_folder(tmp_path, 300)
    with open(os.path.join(folder, "DOOR.SYS"), "wb") as f:
        f.write(door_sys().encode())
    proc, host = run_on_socketpair([QUOTES, folder], cwd_dir)
    assert wait_exit(proc) == 0
    assert proc.stderr.read() == TOO_LONG + b"Greyfell: the drop-file folder or path given is " \
        b"longer than 255 characters\n"
    host.settimeout(5)
    assert host.recv(100) == b"", "nothing sent to the caller"
    host.close()
    assert open(os.path.join(folder, "DOOR.SYS"), "rb").read() == door_sys().encode()


@pytest.mark.parametrize("flag,needle", [("--help", b"Usage: quotes"), ("--version", b"quotes ")])
def test_help_and_version(tmp_path, flag, needle):
    proc = subprocess.run([QUOTES, flag], cwd=tmp_path, capture_output=True, env=door_env(),
                          timeout=10, stdin=subprocess.DEVNULL)
    assert proc.returncode == 0
    assert proc.stdout.startswith(needle)
    assert proc.stderr == b""
    assert os.listdir(tmp_path) == []


def test_bad_node_argument_says_so(tmp_path):
    proc = subprocess.run([QUOTES, str(tmp_path), "node7"], cwd=tmp_path, capture_output=True,
                          env=door_env(), timeout=10, stdin=subprocess.DEVNULL)
    assert proc.returncode == 0
    assert proc.stdout == b""
    assert b"node must be a number from 1 to 32767" in proc.stderr


# ---- Telling the sysop ------------------------------------------------------

LOG_LINE = re.compile(rb"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\S+) pid (\d+): (.*)$")


def test_missing_header_and_quotes_are_told_and_logged(tmp_path, node_dir):
    """Started in the wrong folder: the caller sees the frame, standard
    error and the WK_LOG file name each missing file and the folder."""
    empty = tmp_path / "wrong"
    empty.mkdir()
    (node_dir / "DOOR32.SYS").write_bytes(door32(2, -1, node=5))
    log = tmp_path / "door.log"
    log.write_bytes(b"an older line\n")
    proc, host = run_on_socketpair([QUOTES, str(node_dir / "DOOR32.SYS")], empty,
                                   WK_LOG=str(log))
    read_until(host.fileno(), Screen(), prompt_shown)
    host.sendall(b" ")
    assert wait_exit(proc) == 10
    host.close()
    err = proc.stderr.read().decode().splitlines()
    assert err == ["quotes: HEADER.TXT not found in %s" % empty,
                   "quotes: QUOTES.TXT not found in %s" % empty]
    lines = log.read_bytes().split(b"\n")
    assert lines[0] == b"an older line" and lines[-1] == b""
    logged = [LOG_LINE.match(l) for l in lines[1:-1]]
    assert all(logged), lines
    assert [(m.group(1), int(m.group(2)), m.group(3).decode()) for m in logged] == \
        [(b"5", proc.pid, e) for e in err]


def test_fatal_start_up_line_is_logged(tmp_path, node_dir, cwd_dir):
    log = tmp_path / "door.log"
    proc, host = run_on_socketpair([QUOTES, str(node_dir), "12"], cwd_dir, WK_LOG=str(log))
    assert wait_exit(proc) == 0
    host.close()
    err = proc.stderr.read()
    assert err == missing_in(node_dir)
    # Both lines, each as its own log line.
    logged = [LOG_LINE.match(l) for l in log.read_bytes().splitlines()]
    assert all(logged), log.read_bytes()
    assert [(m.group(1), int(m.group(2)), m.group(3)) for m in logged] == \
        [(b"12", proc.pid, l) for l in err.split(b"\n") if l]
