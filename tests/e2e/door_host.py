"""A stand-in for the BBS that starts a door inside a tmux pane.

    door_host.py STATE_DIR

The door runs as a job of the host, as a sysop's shell runs it (a process
group of its own, in the terminal's foreground).
STATE_DIR/host.json gives the command, its folder and environment, and
optionally a TCP port on 127.0.0.1 to connect to first: the connection is
then the caller's line, handed to the door as WK_LINK=fd:N while the host
keeps its own copy of the descriptor, as a BBS does.  The host writes the
door's pid to STATE_DIR/door.pid, its exit status to STATE_DIR/exitcode
and its standard error to STATE_DIR/stderr.
After the door ends, the host keeps the line: whatever the caller sends is
echoed back with "host:" in front; the end of the line is noted in
STATE_DIR/line as "eof".  The host then waits to be killed, so the pane
stays for capture.
"""

import json
import os
import signal
import socket
import subprocess
import sys
import time


def note(state, name, text):
    tmp = os.path.join(state, name + ".tmp")
    with open(tmp, "w") as f:
        f.write(text)
    os.rename(tmp, os.path.join(state, name))


def foreground(group):
    """Give the terminal's foreground to group, as a shell does."""
    before = signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    try:
        os.tcsetpgrp(0, group)
    finally:
        signal.signal(signal.SIGTTOU, before)


def as_foreground_job():
    """In the door before it starts: a job of its own in the foreground."""
    os.setpgid(0, 0)
    foreground(os.getpgrp())


def main():
    state = sys.argv[1]
    with open(os.path.join(state, "host.json")) as f:
        job = json.load(f)
    env = dict(job["env"])
    line = None
    fds = ()
    if job.get("connect"):
        line = socket.create_connection(("127.0.0.1", job["connect"]))
        fd = line.fileno()
        os.set_inheritable(fd, True)
        env["WK_LINK"] = "fd:%d" % fd
        fds = (fd,)
    # The door's own diagnostics (sanitizer reports) are kept for the test;
    # a shell it starts gets the terminal for all three descriptors.  The
    # door runs as a shell runs a job: in a process group of its own, given
    # the terminal's foreground (the sysop's terminal is then not taken for
    # one made for a caller).
    with open(os.path.join(state, "stderr"), "wb") as err:
        door = subprocess.Popen(job["argv"], cwd=job["cwd"], env=env, pass_fds=fds, stderr=err,
                                preexec_fn=as_foreground_job)
    note(state, "door.pid", str(door.pid))
    rc = door.wait()
    foreground(os.getpgrp())
    note(state, "exitcode", str(rc))
    if line is not None:
        while True:
            try:
                data = line.recv(4096)
            except OSError:
                data = b""
            if not data:
                note(state, "line", "eof")
                break
            line.sendall(b"host:" + data)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    while True:
        time.sleep(3600)


main()
