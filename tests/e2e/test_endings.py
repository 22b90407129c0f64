"""Every way a call can end, on the real binaries: the caller hanging up in
the middle of a long screen, the host's signals, a folder that cannot take
the new drop file, and a host that leaves standard input closed.  Each case
checks the exit code, the drop file's bytes (the host's file, or the host's
file with only the changed line new, whole) and the time the door took.
The bulk screens come from a door that charges the caller a minute, so its
write-back has a line to change."""

import fcntl
import os
import pty
import random
import resource
import select
import signal
import socket
import subprocess
import termios
import time

import pytest

from conftest import (CHARGE_DOOR, QUOTES, Screen, door_env, door_sys, read_until,
                      run_on_socketpair, stop_door, wait_exit)

LONG_SCREEN = 100000  # lines of 80 bytes: far more than any buffer holds


def local_door_sys():
    """A full-form DOOR.SYS for a local call (COM0: and rate 0)."""
    return door_sys(baud=0).replace("COM1:", "COM0:", 1)


def check_charged(path, host_file):
    """The host's DOOR.SYS with the minute charged on line 19 and its
    seconds on line 18, nothing else new."""
    want = host_file.split(b"\r\n")
    want[17] = b"%d" % (int(want[17]) - 60)
    want[18] = b"%d" % (int(want[18]) - 1)
    assert open(path, "rb").read() == b"\r\n".join(want)


def check_untouched(path, host_file):
    """The host's DOOR.SYS as it was: the call changed nothing."""
    assert open(path, "rb").read() == host_file


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wait_catching(pid, sig, timeout=10.0):
    """Wait until the process has its own handler for sig (it is set up)."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        with open("/proc/%d/status" % pid) as f:
            caught = [l for l in f if l.startswith("SigCgt:")][0].split()[1]
        if int(caught, 16) >> (sig - 1) & 1:
            return
        time.sleep(0.02)
    raise AssertionError("the door never took signal %d" % sig)


def start_flood(folder, lines=LONG_SCREEN, preexec_fn=None, **env):
    """The door that charges a minute and sends lines lines, on a socket pair."""
    return run_on_socketpair([CHARGE_DOOR, str(folder), str(lines)], None,
                             preexec_fn=preexec_fn, **env)


def receive(host, count, timeout=10.0):
    """Read at least count bytes of the door's output."""
    got = 0
    end = time.monotonic() + timeout
    while got < count:
        r, _, _ = select.select([host], [], [], max(0.0, end - time.monotonic()))
        assert r, "the door sent only %d bytes" % got
        data = host.recv(65536)
        assert data, "the door closed the line after %d bytes" % got
        got += len(data)
    return got


def call_ending(folder, ending, preexec_fn=None):
    """A call to the charging door that the caller hangs up after the first
    byte ("hang-up") or reads to its end ("normal"); the door's exit code
    and the door."""
    proc, host = start_flood(folder, 5 if ending == "normal" else LONG_SCREEN, preexec_fn)
    receive(host, 1)
    if ending == "hang-up":
        host.close()
    else:
        host.settimeout(10)
        while host.recv(65536):
            pass
    return wait_exit(proc), proc


def wait_until_stalled(host, quiet=0.5):
    """Stop reading and wait until the door can send no more: the socket's
    buffers are full and the door waits inside its transmit call."""
    host.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    time.sleep(quiet)


# ---- The caller hangs up ---------------------------------------------

@pytest.mark.parametrize("after", [0, 1, 80 * 37 + 5, 400000, "stalled"])
def test_caller_hangs_up_in_the_middle_of_a_long_screen(tmp_path, after):
    drop = tmp_path / "DOOR.SYS"
    drop.write_text(door_sys(baud=2400))
    proc, host = start_flood(tmp_path)
    if after == "stalled":
        receive(host, 1)
        wait_until_stalled(host)
        assert proc.poll() is None, "the door ended though the caller was still there"
    elif after:
        receive(host, after)
    start = time.monotonic()
    host.close()
    assert wait_exit(proc) == 1
    assert time.monotonic() - start < 1.0
    check_charged(drop, door_sys(baud=2400).encode())
    assert proc.stderr.read() == b""


# ---- The host's signals -----------------------------------------------

@pytest.mark.parametrize("sig", [signal.SIGHUP, signal.SIGTERM, signal.SIGINT])
@pytest.mark.parametrize("stalled", [False, True], ids=["reading", "stalled"])
def test_host_signal_ends_the_call_with_the_write_back(tmp_path, sig, stalled):
    drop = tmp_path / "DOOR.SYS"
    drop.write_text(door_sys(baud=2400))
    proc, host = start_flood(tmp_path)
    receive(host, 5000)
    if stalled:
        wait_until_stalled(host)
    start = time.monotonic()
    proc.send_signal(sig)
    if not stalled:
        # The caller goes on reading, so the door is never stuck on a full line.
        end = time.monotonic() + 5
        while proc.poll() is None and time.monotonic() < end:
            r, _, _ = select.select([host], [], [], 0.05)
            if r and not host.recv(65536):
                break
    assert wait_exit(proc) == 1
    assert time.monotonic() - start < 1.0
    check_charged(drop, door_sys(baud=2400).encode())
    host.close()


def start_on_pty(door_dir, argv, controlling=False):
    """The door with a pseudo-terminal as its standard input and output
    (the caller's line); with controlling set the terminal is the door's
    controlling terminal and the door its foreground, so the line
    discipline would turn a Ctrl-C into SIGINT unless the door is raw."""
    master, slave = pty.openpty()
    # A terminal as a host hands it over: cooked, echoing, with signals.
    attrs = termios.tcgetattr(slave)
    attrs[0] |= termios.ICRNL | termios.IXON
    attrs[1] |= termios.OPOST | termios.ONLCR
    attrs[3] |= termios.ISIG | termios.ICANON | termios.ECHO | termios.ECHOE | termios.IEXTEN
    termios.tcsetattr(slave, termios.TCSANOW, attrs)

    def become_session():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    cooked = termios.tcgetattr(slave)
    proc = subprocess.Popen(argv, cwd=door_dir, stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                            env=door_env(), preexec_fn=become_session if controlling else None)
    return proc, master, slave, cooked


def prompt_shown(screen):
    return "Press Any Key To Continue..." in screen.text()


def test_sigterm_on_a_terminal_line_restores_the_terminal(door_dir):
    (door_dir / "DOOR.SYS").write_text(door_sys(baud=2400))
    # The modes as handed over, read before the door starts (it may make the
    # line raw at once).
    proc, master, slave, before = start_on_pty(door_dir, [QUOTES, str(door_dir)])
    try:
        read_until(master, Screen(), prompt_shown)
        assert termios.tcgetattr(slave) != before, "the door did not make the line raw"
        start = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        assert wait_exit(proc) == 1
        assert time.monotonic() - start < 1.0
        assert termios.tcgetattr(slave) == before
        check_untouched(door_dir / "DOOR.SYS", door_sys(baud=2400).encode())
    finally:
        os.close(master)
        os.close(slave)


def test_callers_ctrl_c_is_a_key_not_a_signal(door_dir):
    (door_dir / "DOOR.SYS").write_text(door_sys(baud=2400))
    proc, master, slave, _ = start_on_pty(door_dir, [QUOTES, str(door_dir)], controlling=True)
    try:
        read_until(master, Screen(), prompt_shown)
        os.write(master, b"\x03")
        # The byte 03h is the caller's key: the quote door ends normally.
        assert wait_exit(proc) == 10
        check_untouched(door_dir / "DOOR.SYS", door_sys(baud=2400).encode())
    finally:
        os.close(master)
        os.close(slave)


@pytest.mark.parametrize("sig", [signal.SIGHUP, signal.SIGTERM, signal.SIGINT])
def test_local_call_ended_by_a_host_signal(door_dir, sig):
    """A local call has no carrier to lose; the host's signal must still
    end it, through the write-back, with errorlevel 1."""
    (door_dir / "DOOR.SYS").write_text(local_door_sys())
    proc = subprocess.Popen([QUOTES, str(door_dir)], cwd=door_dir, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=door_env())
    try:
        wait_catching(proc.pid, sig)
        time.sleep(0.2)
        assert proc.poll() is None
        proc.send_signal(sig)
        start = time.monotonic()
        assert wait_exit(proc, timeout=5) == 1
        assert time.monotonic() - start < 1.0
        check_untouched(door_dir / "DOOR.SYS", local_door_sys().encode())
    finally:
        stop_door(proc)


def test_sigkill_leaves_the_old_file_or_the_new_one_whole(tmp_path):
    old = door_sys(baud=2400).encode()
    drop = tmp_path / "DOOR.SYS"
    drop.write_bytes(old)
    lines = 400
    proc, host = start_flood(tmp_path, lines)
    start = time.monotonic()
    receive(host, 1)
    host.settimeout(10)
    while host.recv(65536):
        pass
    assert wait_exit(proc) == 10
    took = time.monotonic() - start
    new = drop.read_bytes()
    assert new != old
    rng = random.Random(1954)
    for i in range(40):
        drop.write_bytes(old)
        proc, host = start_flood(tmp_path, lines)
        host.setblocking(False)
        end = time.monotonic() + rng.uniform(0, took * 1.2)
        while time.monotonic() < end:
            try:
                host.recv(65536)
            except BlockingIOError:
                time.sleep(0.0005)
            except OSError:
                break
        proc.kill()
        proc.wait()
        host.close()
        data = drop.read_bytes()
        assert data in (old, new), "attempt %d left a mixed DOOR.SYS: %r" % (i, data)
        # A temporary file left by the kill is never taken for the drop file.
        for leftover in os.listdir(tmp_path):
            assert leftover == "DOOR.SYS" or leftover.startswith(".DOOR.SYS."), leftover


# ---- A folder that cannot take the new file ----------------------------

def mount_tmpfs(path, size):
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s" % size, "tmpfs", str(path)],
                          capture_output=True)
    return done.returncode == 0


def umount(path):
    subprocess.run(["umount", "-l", str(path)], capture_output=True)


def fill_up(folder):
    """Fill the file system of folder until it has no room left."""
    fd = os.open(os.path.join(folder, "filler"), os.O_WRONLY | os.O_CREAT)
    try:
        while True:
            os.write(fd, b"\0" * 4096)
    except OSError:
        pass
    finally:
        os.close(fd)


def drop_privileges():
    os.setgid(65534)
    os.setuid(65534)


def file_too_large_limit():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (16, 16))


@pytest.fixture(params=["read-only", "disk-full"])
def unwritable(request, tmp_path):
    """A folder holding DOOR.SYS where the new file cannot be written:
    (folder, preexec_fn).  A small tmpfs when this machine can mount one,
    else the same faults without mounting: an unprivileged user in a
    folder that is not theirs, or a file-size limit."""
    folder = tmp_path / "drop"
    folder.mkdir()
    mounted = mount_tmpfs(folder, "64k")
    try:
        (folder / "DOOR.SYS").write_text(door_sys(baud=2400))
        preexec = None
        if request.param == "read-only":
            if mounted:
                subprocess.run(["mount", "-o", "remount,ro", str(folder)], check=True)
            else:
                os.chmod(tmp_path, 0o755)
                os.chmod(folder, 0o555)
                preexec = drop_privileges
        elif mounted:
            fill_up(folder)
        else:
            preexec = file_too_large_limit
        yield folder, preexec
    finally:
        if mounted:
            umount(folder)


@pytest.mark.parametrize("ending", ["normal", "hang-up"])
def test_write_back_that_fails_keeps_the_old_file_and_the_errorlevel(unwritable, ending):
    folder, preexec = unwritable
    old = (folder / "DOOR.SYS").read_bytes()
    before = sorted(os.listdir(folder))
    start = time.monotonic()
    code, proc = call_ending(folder, ending, preexec)
    assert code == (10 if ending == "normal" else 1)
    assert time.monotonic() - start < 5.0
    assert (folder / "DOOR.SYS").read_bytes() == old
    assert sorted(os.listdir(folder)) == before, "a temporary file was left behind"
    err = proc.stderr.read().decode()
    assert err.count("\n") == 1 and "door.sys could not be written" in err.lower(), err
    assert "old file is left" in err


# ---- Standard input closed on a local call -----------------------------

def closed_stdin():
    os.close(0)


@pytest.mark.parametrize("stdin", ["devnull", "closed", "pipe-eof"])
def test_local_call_with_standard_input_at_end_of_file_waits_quietly(door_dir, stdin):
    (door_dir / "DOOR.SYS").write_text(local_door_sys())
    kwargs = {}
    if stdin == "devnull":
        kwargs["stdin"] = subprocess.DEVNULL
    elif stdin == "closed":
        kwargs["preexec_fn"] = closed_stdin
    else:
        r, w = os.pipe()
        os.close(w)
        kwargs["stdin"] = r
    env = door_env()
    env.pop("WK_CONSOLE")  # the door decides for itself that it has no console
    proc = subprocess.Popen([QUOTES, str(door_dir)], cwd=door_dir, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, env=env, **kwargs)
    if stdin == "pipe-eof":
        os.close(r)
    try:
        time.sleep(0.5)
        assert proc.poll() is None, "the door ended: %r" % proc.stderr.read()
        used = cpu_seconds(proc.pid)
        time.sleep(2.0)
        # No key came from anywhere, so the door still waits for one, and
        # waiting costs it next to nothing.
        assert proc.poll() is None, "a byte reached the door's input"
        assert cpu_seconds(proc.pid) - used < 0.2
        # A local call has no link, so no writer thread either.
        assert os.listdir("/proc/%d/task" % proc.pid) == [str(proc.pid)]
    finally:
        proc.kill()
        proc.wait()
    assert (door_dir / "DOOR.SYS").read_bytes() == local_door_sys().encode()


# ---- One ending, whatever signals follow ---------------------------------

def drain_in_background(fd):
    """Read and throw away what a door paints on a pty, as ENiGMA's socket
    mode does with the door's standard output; returns a stop function."""
    import threading
    stop = threading.Event()

    def pump():
        while not stop.is_set():
            r, _, _ = select.select([fd], [], [], 0.05)
            if r:
                try:
                    if not os.read(fd, 65536):
                        return
                except OSError:
                    return

    t = threading.Thread(target=pump, daemon=True)
    t.start()

    def finish():
        stop.set()
        t.join()
    return finish


def test_second_sighup_during_the_ending_changes_nothing(door_dir):
    """ENiGMA's socket mode: the door connects back to the host's port, its
    standard streams are a pty whose output nobody reads, and a hang-up
    brings a SIGHUP a few milliseconds after the caller drops and another
    one while the door ends.  Every run ends with errorlevel 1."""
    rng = random.Random(1994)
    for run in range(40):
        (door_dir / "DOOR.SYS").write_text(door_sys(baud=2400))
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        master, slave = pty.openpty()
        env = door_env(WK_LINK="connect:127.0.0.1:%d" % port, TERM="xterm")
        env.pop("WK_CONSOLE")  # the pty is the door's console, as under ENiGMA
        proc = subprocess.Popen([QUOTES, str(door_dir)], cwd=door_dir, stdin=slave, stdout=slave,
                                stderr=slave, env=env)
        stop = drain_in_background(master)
        try:
            listener.settimeout(10)
            line, _ = listener.accept()
            read_until(line.fileno(), Screen(), prompt_shown)
            time.sleep(rng.uniform(0.007, 0.011))   # the caller dropped a moment ago
            proc.send_signal(signal.SIGHUP)
            if run % 2:
                # The second comes as the door closes its socket.
                line.settimeout(10)
                while line.recv(65536):
                    pass
            else:
                time.sleep(rng.uniform(0.0002, 0.005))
            proc.send_signal(signal.SIGHUP)
            code = wait_exit(proc)
            assert code == 1, "run %d ended with %d" % (run, code)
            check_untouched(door_dir / "DOOR.SYS", door_sys(baud=2400).encode())
            line.close()
        finally:
            stop_door(proc)
            stop()
            os.close(master)
            os.close(slave)
            listener.close()


def no_core_files():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


# Every catchable signal whose default ends the process, besides the host's
# three end signals (which are lost carrier).
ENDING_SIGNALS = [signal.SIGXCPU, signal.SIGXFSZ, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM,
                  signal.SIGVTALRM, signal.SIGPROF, signal.SIGIO, signal.SIGPWR, signal.SIGSYS,
                  signal.SIGQUIT, signal.SIGRTMIN, signal.SIGRTMAX]


@pytest.mark.parametrize("sig", ENDING_SIGNALS, ids=lambda s: signal.Signals(s).name
                         if s in signal.Signals.__members__.values() else str(int(s)))
def test_ending_signal_restores_the_callers_terminal_then_ends_as_itself(door_dir, sig):
    (door_dir / "DOOR.SYS").write_text(door_sys(baud=2400))
    master, slave = pty.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[3] |= termios.ISIG | termios.ICANON | termios.ECHO
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    before = termios.tcgetattr(slave)
    flags = fcntl.fcntl(slave, fcntl.F_GETFL)
    proc = subprocess.Popen([QUOTES, str(door_dir)], cwd=door_dir, stdin=slave, stdout=slave,
                            stderr=subprocess.PIPE, env=door_env(), preexec_fn=no_core_files)
    try:
        read_until(master, Screen(), prompt_shown)
        assert termios.tcgetattr(slave) != before, "the door did not make the line raw"
        proc.send_signal(sig)
        assert wait_exit(proc) == -sig
        assert termios.tcgetattr(slave) == before
        assert fcntl.fcntl(slave, fcntl.F_GETFL) == flags
    finally:
        stop_door(proc)
        os.close(master)
        os.close(slave)


@pytest.mark.parametrize("sig", [signal.SIGUSR1, signal.SIGRTMIN], ids=["SIGUSR1", "SIGRTMIN"])
def test_ending_signal_gives_a_pipe_link_its_flags_back(door_dir, sig):
    # On pipes the door makes its descriptors non-blocking: an ending by
    # signal puts the host's flags back before the signal ends it.
    (door_dir / "DOOR.SYS").write_text(door_sys(baud=2400))
    to_door, from_host = os.pipe()
    to_host, from_door = os.pipe()
    flags = (fcntl.fcntl(to_door, fcntl.F_GETFL), fcntl.fcntl(from_door, fcntl.F_GETFL))
    proc = subprocess.Popen([QUOTES, str(door_dir)], cwd=door_dir, stdin=to_door, stdout=from_door,
                            stderr=subprocess.DEVNULL, env=door_env(), preexec_fn=no_core_files)
    try:
        read_until(to_host, Screen(), prompt_shown)
        assert fcntl.fcntl(to_door, fcntl.F_GETFL) & os.O_NONBLOCK, "the door did not change the flags"
        proc.send_signal(sig)
        assert wait_exit(proc) == -sig
        assert (fcntl.fcntl(to_door, fcntl.F_GETFL), fcntl.fcntl(from_door, fcntl.F_GETFL)) == flags
    finally:
        stop_door(proc)
        for fd in (to_door, from_host, to_host, from_door):
            os.close(fd)


def file_size_limit_only():
    """The host's file-size limit, with SIGXFSZ as the host left it (default)."""
    signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
    resource.setrlimit(resource.RLIMIT_FSIZE, (16, 16))


@pytest.mark.parametrize("ending", ["normal", "hang-up"])
def test_file_size_limit_at_write_back_is_a_failed_write_back(tmp_path, ending):
    drop = tmp_path / "DOOR.SYS"
    drop.write_text(door_sys(baud=2400))
    old = drop.read_bytes()
    # The door charges a minute, so its write-back has a line to change.
    code, proc = call_ending(tmp_path, ending, file_size_limit_only)
    assert code == (10 if ending == "normal" else 1)
    assert drop.read_bytes() == old
    assert os.listdir(tmp_path) == ["DOOR.SYS"], "a temporary file was left behind"
    err = proc.stderr.read().decode()
    assert err.count("\n") == 1 and "door.sys could not be written" in err.lower(), err
