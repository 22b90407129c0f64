"""Run a door as a BBS host does and check what the caller got.

    run_door.py [--env NAME=VALUE]... [--key KEY] [--then SEEN KEYS]... DOOR ERRORLEVEL TEXT...

A remote caller's DORINFO1.DEF goes into a fresh folder, which the door is
given as its argument; the door's standard input and output are one end of
a socket pair, the caller is the other end.  Once the caller has seen
"press" (any case) it sends "y" (or KEY); given --then steps instead, it
waits for each SEEN (any case) in what came since its last keys and sends
those KEYS (with Python's escapes: "\\x1b[A" is the Up arrow).  It then
reads until the door closes the line.  Fails unless every TEXT was received
and the exit code is ERRORLEVEL; then the caller's bytes are printed.
"""

import codecs
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

DORINFO = ["GREYFELL TEST BBS", "SAM", "SYSOP", "COM1", "2400 BAUD", "0",
           "JOHN", "SMITH", "SPRINGFIELD, OR", "1", "100", "42"]


def fail(text, got=b""):
    sys.exit("run_door: %s\ncaller received: %r" % (text, got))


def read_until(sock, got, done, timeout):
    end = time.monotonic() + timeout
    while not done(got):
        left = end - time.monotonic()
        if left <= 0 or not select.select([sock], [], [], left)[0]:
            fail("timed out", got)
        data = sock.recv(4096)
        if not data:
            return got, True
        got += data
    return got, False


def main():
    args = sys.argv[1:]
    env = dict(os.environ, WK_CONSOLE="none")
    for k in list(env):
        if k.startswith("WK_") and k != "WK_CONSOLE":
            del env[k]
    key = b"y"
    steps = []
    while args and args[0] in ("--env", "--key", "--then"):
        if args[0] == "--then":
            keys = codecs.decode(args[2], "unicode_escape").encode("latin-1")
            steps.append((args[1].encode(), keys))
            args = args[3:]
            continue
        if args[0] == "--key":
            key = args[1].encode()
        else:
            name, value = args[1].split("=", 1)
            env[name] = value
        args = args[2:]
    if not steps:
        steps = [(b"press", key)]
    door, errorlevel, texts = args[0], int(args[1]), args[2:]

    folder = tempfile.mkdtemp(prefix="wk-door-", dir="/tmp")
    try:
        with open(os.path.join(folder, "DORINFO1.DEF"), "w", newline="") as f:
            f.write("".join(line + "\r\n" for line in DORINFO))
        host_end, door_end = socket.socketpair()
        proc = subprocess.Popen([door, folder], cwd=folder, stdin=door_end, stdout=door_end,
                                stderr=subprocess.PIPE, env=env)
        door_end.close()
        got = b""
        for seen, keys in steps:
            start = len(got)
            got, closed = read_until(host_end, got,
                                     lambda g: seen.lower() in g[start:].lower(), 20)
            if closed:
                fail("the line closed before %r" % seen, got)
            host_end.sendall(keys)
        got, _ = read_until(host_end, got, lambda g: False, 20)
        try:
            rc = proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            fail("the door did not end", got)
        err = proc.stderr.read().decode(errors="replace")
        for text in texts:
            if text.encode() not in got:
                fail("missing %r (stderr: %s)" % (text, err), got)
        if rc != errorlevel:
            fail("errorlevel %d, expected %d (stderr: %s)" % (rc, errorlevel, err), got)
        print(got.decode("cp437"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
