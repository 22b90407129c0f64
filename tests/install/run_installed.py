"""Run the packaged quote door and wk-sysop as a sysop would after installing.

    run_installed.py ROOT

ROOT is the folder the packages were installed into (/ for a real
install).  The quote door ROOT/usr/libexec/greyfell/quotes is started as a
host starts it: in its data folder ROOT/usr/share/greyfell/quotes, with a
remote caller's DORINFO1.DEF folder as its argument and a socket pair as
standard input and output; its node socket is named by WK_SYSOP.  Once
the caller sees the prompt, the installed wk-sysop attaches to that
socket; the caller presses a key, and the door must end with errorlevel 10
having shown its header and a quote, and wk-sysop must say so.
Libraries are taken from ROOT first (LD_LIBRARY_PATH).
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_door import DORINFO, fail, read_until  # noqa: E402


def wait_for(what, done, timeout=20):
    end = time.monotonic() + timeout
    while not done():
        if time.monotonic() > end:
            fail("timed out waiting for " + what)
        time.sleep(0.05)


def main():
    root = os.path.abspath(sys.argv[1])
    multiarch = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], check=True,
                               capture_output=True, text=True).stdout.strip()
    door = os.path.join(root, "usr/libexec/greyfell/quotes")
    client = os.path.join(root, "usr/bin/wk-sysop")
    data = os.path.join(root, "usr/share/greyfell/quotes")
    env = {k: v for k, v in os.environ.items() if not k.startswith("WK_")}
    env["WK_CONSOLE"] = "none"
    env["LD_LIBRARY_PATH"] = os.path.join(root, "usr/lib", multiarch)

    folder = tempfile.mkdtemp(prefix="wk-pkg-", dir="/tmp")
    try:
        with open(os.path.join(folder, "DORINFO1.DEF"), "w", newline="") as f:
            f.write("".join(line + "\r\n" for line in DORINFO))
        sock = os.path.join(folder, "node1.sock")
        host_end, door_end = socket.socketpair()
        proc = subprocess.Popen([door, folder], cwd=data, stdin=door_end, stdout=door_end,
                                stderr=subprocess.PIPE, env=dict(env, WK_SYSOP=sock))
        door_end.close()
        got, closed = read_until(host_end, b"", lambda g: b"Press Any Key" in g, 20)
        if closed:
            fail("the line closed before the prompt", got)

        # The socket is made when the door first waits for the key.
        wait_for("the door's node socket", lambda: os.path.exists(sock))
        sysop_out = os.path.join(folder, "wk-sysop.out")
        with open(sysop_out, "wb") as out:
            sysop = subprocess.Popen([client, sock], stdin=subprocess.DEVNULL, stdout=out,
                                     stderr=subprocess.STDOUT, env=dict(env, TERM="ansi"))

        def seen():
            with open(sysop_out, "rb") as f:
                return f.read()

        # Attached: the sysop's screen holds the caller's prompt.
        wait_for("the caller's screen in wk-sysop", lambda: b"Press Any Key" in seen())
        host_end.sendall(b"y")
        got, _ = read_until(host_end, got, lambda g: False, 20)
        try:
            rc = proc.wait(timeout=20)
            sysop_rc = sysop.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            sysop.kill()
            fail("the door or wk-sysop did not end (wk-sysop: %r)" % seen(), got)
        err = proc.stderr.read().decode(errors="replace")
        # HEADER.TXT's last line, and a quote's attribution from QUOTES.TXT.
        for text in (b"Quotes of the day", b"-- "):
            if text not in got:
                fail("missing %r (stderr: %s)" % (text, err), got)
        if rc != 10:
            fail("errorlevel %d, expected 10 (stderr: %s)" % (rc, err), got)
        ended = b"The door on node 1 ended with errorlevel 10"
        if sysop_rc != 0 or ended not in seen():
            fail("wk-sysop ended with %d and said %r" % (sysop_rc, seen()[-300:]))
        print(got.decode("cp437"))
        print("wk-sysop: " + seen().decode("cp437", errors="replace").splitlines()[-1])
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
