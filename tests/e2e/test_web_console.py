"""The sysop's web console in a real browser: wk-sysop --web serving every
door of one runtime folder, Debian's Chromium headless as the sysop, two
real doors (one on a socket pair, one on a pseudo-terminal as a forkpty
host starts it) with their callers on the other ends."""

import os
import socket
import statistics
import subprocess
import threading
import time
import urllib.error
import urllib.request
from http.server import BaseHTTPRequestHandler, HTTPServer

import pytest

from conftest import (PAGE_DOOR, QUOTES, Screen, door_sys, read_until, run_on_socketpair,
                      stop_door, wait_for, wait_socket)
from test_sysop_attach import HostedDoor
from web_browser import (CLIENT, Gateway, big_rows, chromium, paint_after, quit_chromium,
                         tile_rows, tiles_text, wait_big, wait_js, wait_tile)

TILE_DOOR = os.path.join(os.path.dirname(QUOTES), "tests", "tile_door")
STATUS = "John Smith of Springfield, Or at 38400 BPS"

pytestmark = pytest.mark.skipif(not os.path.exists("/usr/bin/chromium"),
                                reason="Debian's chromium is not installed (make deps)")


@pytest.fixture(scope="module")
def browser():
    driver = chromium()
    yield driver
    quit_chromium(driver)


@pytest.fixture
def runtime(tmp_path):
    d = tmp_path / "xdg"
    d.mkdir(mode=0o700)
    return d


def node_folder(tmp_path, node, name="JOHN SMITH"):
    d = tmp_path / ("node%d" % node)
    d.mkdir()
    (d / "DOOR.SYS").write_text(door_sys(baud=38400, name=name))
    return d


class SocketCaller:
    """A door whose standard input and output are one end of a socket pair;
    the test holds the caller's end."""

    def __init__(self, argv, cwd, **env):
        self.proc, self.sock = run_on_socketpair(argv, cwd, **env)
        self.screen = Screen()
        self.pid = self.proc.pid

    def send(self, data):
        self.sock.sendall(data)

    def wait_text(self, needle, timeout=10.0):
        read_until(self.sock.fileno(), self.screen, lambda s: needle in s.text(), timeout)

    def exit_code(self, timeout=10.0):
        # The caller keeps reading, so the door's last words never stall it.
        end = time.monotonic() + timeout
        self.sock.setblocking(False)
        while self.proc.poll() is None:
            assert time.monotonic() < end, "the door did not end"
            try:
                self.sock.recv(65536)
            except BlockingIOError:
                time.sleep(0.02)
        return self.proc.returncode

    def kill(self):
        stop_door(self.proc)
        self.sock.close()
        err = self.proc.stderr.read().decode(errors="replace") if self.proc.stderr else ""
        assert not any(s in err for s in ("Sanitizer", "runtime error:")), err


@pytest.fixture
def two_doors(tmp_path, runtime):
    """Node 1: the line door on a socket pair; node 2: the line door on a
    pseudo-terminal; both with their sysop sockets in the runtime folder."""
    env = dict(XDG_RUNTIME_DIR=str(runtime), WK_SYSOP="on")
    one = SocketCaller([TILE_DOOR, str(node_folder(tmp_path, 1)), "1"], tmp_path, **env)
    two = HostedDoor([TILE_DOOR, str(node_folder(tmp_path, 2, "ALICE JONES")), "2"],
                     tmp_path, str(tmp_path / "door2.err"), **env)
    one.wait_text("> ")
    two.wait_text("> ")
    wait_socket(runtime / "wk" / "node1.sock")
    wait_socket(runtime / "wk" / "node2.sock")
    yield one, two
    one.kill()
    two.kill()
    err = two.stderr()
    assert not any(s in err for s in ("Sanitizer", "runtime error:")), err


@pytest.fixture
def gateway(runtime):
    made = []

    def start(*args, address=None):
        g = Gateway(runtime, args, address)
        made.append(g)
        return g
    yield start
    for g in made:
        g.stop()


def open_page(browser, url):
    browser.get(url)
    wait_js(browser, "return document.body.dataset.live === '1'", "a live connection")


def take_console(browser, node):
    """Open the node large and take its console; the keyboard then goes to
    the door."""
    browser.find_element("css selector", '.tile[data-node="%d"]' % node).click()
    browser.find_element("id", "take").click()
    wait_js(browser, "return document.getElementById('big-control').textContent"
            ".startsWith('You have the console')", "the console taken")


def keys(browser, *sequence):
    from selenium.webdriver.common.action_chains import ActionChains
    chain = ActionChains(browser)
    for k in sequence:
        chain.send_keys(k)
    chain.perform()


def alt(browser, letter):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    ActionChains(browser).key_down(Keys.ALT).send_keys(letter).key_up(Keys.ALT).perform()


def test_tiles_live_keys_chat_page_and_endings(browser, two_doors, gateway):
    from selenium.webdriver.common.keys import Keys
    one, two = two_doors
    g = gateway()
    open_page(browser, g.url)

    # Both tiles, each with its caller, its screen and its status rows.
    wait_js(browser, "return document.querySelectorAll('.tile').length === 2", "two tiles")
    heads = tiles_text(browser)
    assert "Node 1 \u00b7 tile_door \u00b7 John Smith \u00b7 60 min left" in heads, heads
    assert "Node 2 \u00b7 tile_door \u00b7 Alice Jones" in heads, heads
    for node in (1, 2):
        rows = wait_tile(browser, node, lambda r: r[0].startswith("Line door ready."), "its screen")
        assert rows[23].startswith("Alice Jones" if node == 2 else STATUS), rows[23]
        assert "Security: 100" in rows[24]

    # A line each caller types reaches its own tile, within a quarter second
    # of the caller's send (the median of three lines: one busy moment of
    # the machine does not decide it).
    delays = []
    for i in range(3):
        sent = []

        def type_line(i=i):
            sent.append(time.time())
            one.send(b"hello tile %d\r" % i)
        painted = paint_after(browser, 1, "You said: hello tile %d" % i, type_line)
        delays.append(painted - sent[0])
    assert statistics.median(delays) < 0.25, delays
    two.send(b"from the pty\r")
    wait_tile(browser, 2, lambda r: any("You said: from the pty" in l for l in r), "node 2's line")
    assert not any("from the pty" in l for l in tile_rows(browser, 1))

    # F2 from the browser: that door's status rows change, the other's not.
    take_console(browser, 1)
    keys(browser, Keys.F2)
    wait_tile(browser, 1, lambda r: "Voice#: 555-1212" in r[23], "status page 2 on node 1")
    assert tile_rows(browser, 2)[23].startswith("Alice Jones")
    keys(browser, Keys.F1)
    wait_tile(browser, 1, lambda r: r[23].startswith(STATUS), "status page 1 again")

    # Alt-C: chat both ways, on the caller's screen and in the browser.
    alt(browser, "c")
    one.wait_text("Sysop breaking in for chat")
    keys(browser, "hello from the web", Keys.ENTER)
    one.wait_text("hello from the web")
    one.send(b"hello from the caller\r")
    wait_big(browser, lambda r: any("hello from the caller" in l for l in r), "the caller's chat")
    if os.environ.get("WK_WEB_SCREENSHOT"):
        browser.find_element("id", "back").click()
        wait_js(browser, "return document.getElementById('big').hidden", "the tiles")
        browser.save_screenshot(os.environ["WK_WEB_SCREENSHOT"])
        browser.find_element("css selector", '.tile[data-node="1"]').click()
    alt(browser, "c")
    one.wait_text("Chat mode ended")

    # A page on node 2 rings: a mark on its tile and a sound, allowed since
    # the clicks above.
    assert browser.execute_script("return audio && audio.state") == "running"
    rang = int(browser.execute_script("return document.body.dataset.rings || '0'"))
    two.send(b"page\r")
    two.wait_text("Why would you like to chat?")
    two.send(b"a question\r")
    wait_js(browser, "return document.querySelector('.tile[data-node=\"2\"]')"
            ".classList.contains('paging')", "node 2 paging")
    wait_js(browser, "return Number(document.body.dataset.rings) === arguments[0]", "a ring",
            10.0, rang + 1)
    assert browser.execute_script(
        "return document.querySelector('.tile[data-node=\"2\"] .mark').textContent") == "PAGING"

    # Alt-H from the browser ends node 1 with errorlevel 2.
    alt(browser, "h")
    assert one.exit_code() == 2
    wait_js(browser, "return document.querySelector('.tile[data-node=\"1\"] .note').textContent"
            ".includes('Ended with errorlevel 2: the sysop hung up or locked the caller out.')",
            "node 1's ending")

    # The page is answered from the browser: chat on node 2 and back; then
    # "quit" ends node 2 with the door's own 7.
    browser.find_element("id", "back").click()
    take_console(browser, 2)
    alt(browser, "c")
    two.wait_text("Sysop breaking in for chat")
    alt(browser, "c")
    two.wait_text("Chat mode ended")
    two.send(b"quit\r")
    assert two.exit_code() == 7
    wait_js(browser, "return document.querySelector('.tile[data-node=\"2\"] .note').textContent"
            ".includes('Ended with errorlevel 7: the door\\'s own ending.')", "node 2's ending")
    assert browser.execute_script("return document.querySelector('.tile[data-node=\"1\"]')"
                                  ".classList.contains('ended')")


def test_caller_markup_and_escapes_are_shown_as_text(browser, tmp_path, runtime, gateway):
    door = SocketCaller([TILE_DOOR, str(node_folder(tmp_path, 1)), "1"], tmp_path,
                        XDG_RUNTIME_DIR=str(runtime), WK_SYSOP="on")
    try:
        door.wait_text("> ")
        wait_socket(runtime / "wk" / "node1.sock")
        g = gateway()
        open_page(browser, g.url)
        title = browser.title
        door.send(b"<script>document.title='PWNED'</script><b>bold</b>\x1b[2J\x1b]2;T\x07\r")
        rows = wait_tile(browser, 1, lambda r: any("bold</b>" in l for l in r), "the caller's line")
        said = [l for l in rows if l.startswith("You said: ")][0]
        # The markup is text; ESC is drawn as its CP437 picture (BEL rings,
        # as on the PC's screen).
        assert said.rstrip() == ("You said: <script>document.title='PWNED'</script><b>bold</b>"
                                 "\u2190[2J\u2190]2;T"), said
        assert browser.execute_script("return document.querySelectorAll('script').length") == 1
        assert browser.execute_script("return document.querySelectorAll('.tile b').length") == 0
        assert browser.title == title
    finally:
        door.kill()


def test_console_is_shared_with_a_terminal_sysop_and_runs_the_shell(browser, tmp_path, runtime,
                                                                    gateway):
    env = dict(XDG_RUNTIME_DIR=str(runtime), WK_SYSOP="on", SHELL="/bin/sh",
               PS1="sysop-shell$ ")
    door = SocketCaller([TILE_DOOR, str(node_folder(tmp_path, 1)), "1"], tmp_path, **env)
    try:
        door.wait_text("> ")
        sock = str(runtime / "wk" / "node1.sock")
        wait_socket(sock)
        g = gateway()
        open_page(browser, g.url)
        take_console(browser, 1)

        # A terminal wk-sysop is told who holds the console.
        term = subprocess.run([CLIENT, sock], capture_output=True, text=True, timeout=10,
                              stdin=subprocess.DEVNULL)
        assert term.returncode == 1
        assert ("another sysop is attached to node 1: the web console (pid %d) for a browser "
                "at 127.0.0.1" % g.proc.pid) in term.stderr, term.stderr

        # Alt-J: the door's shell, on a terminal of its own, in the large view.
        alt(browser, "j")
        door.wait_text("Please wait")
        wait_big(browser, lambda r: any("sysop-shell$" in l for l in r), "the shell's prompt")
        keys(browser, "echo $((6*7))-shell; tty")
        from selenium.webdriver.common.keys import Keys
        keys(browser, Keys.ENTER)
        rows = wait_big(browser, lambda r: "42-shell" in [l.rstrip() for l in r] and
                        any(l.startswith("/dev/pts/") for l in r), "the shell's answers")
        assert not any("42-shell" in l for l in door.screen.text().splitlines())
        keys(browser, "exit", Keys.ENTER)
        door.wait_text("Thanks for waiting")
        wait_big(browser, lambda r: r[23].startswith(STATUS), "the door's screen again")

        # Let go: a terminal sysop may attach (once the door has heard the
        # browser let go), and the browser is told who holds it then.
        browser.find_element("id", "letgo").click()
        wait_js(browser, "return !document.getElementById('take').hidden", "the console let go")

        def attached():
            term = socket.socket(socket.AF_UNIX)
            term.connect(sock)
            term.sendall(b"ATTACH 25 80 1 ansi\n")
            term.settimeout(10)
            if term.recv(11) == b"ATTACHED 1\n":
                return term
            term.close()
        end = time.monotonic() + 10
        while not (term := attached()):
            assert time.monotonic() < end, "the door never let the terminal attach"
            time.sleep(0.1)
        try:
            browser.find_element("id", "take").click()
            wait_js(browser, "return document.getElementById('big-control').textContent"
                    ".includes('held by wk-sysop, pid %d')" % os.getpid(), "the terminal's hold")
        finally:
            term.close()
    finally:
        door.kill()


PASSWORD = "correct horse battery"


class OtherSite(BaseHTTPRequestHandler):
    """A page of another origin that tries the console's WebSocket."""
    target = None

    def do_GET(self):
        body = ("<!DOCTYPE html><title>other</title><script>"
                "const ws = new WebSocket('ws://127.0.0.1:%d/ws', 'wk-web');"
                "ws.onopen = () => { document.title = 'opened'; };"
                "ws.onmessage = () => { document.title = 'opened'; };"
                "ws.onerror = () => { document.title = 'refused'; };"
                "</script>" % OtherSite.target).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def raw_upgrade(port, origin, cookie=None):
    """The status line of a WebSocket upgrade with this Origin and cookie."""
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    req = ("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
           "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: wk-web\r\nOrigin: %s\r\n"
           % (port, origin))
    if cookie:
        req += "Cookie: %s\r\n" % cookie
    s.sendall((req + "\r\n").encode())
    try:
        answer = s.recv(4096).decode(errors="replace")
    except (ConnectionResetError, socket.timeout):
        answer = ""
    s.close()
    return answer.split("\r\n")[0]


def test_password_listener_refuses_without_session_wrong_password_and_other_origin(
        browser, tmp_path, runtime, gateway):
    secret = tmp_path / "web.pass"
    made = subprocess.run([CLIENT, "--set-password", str(secret)], input=PASSWORD + "\n",
                          capture_output=True, text=True, timeout=30)
    assert made.returncode == 0, made.stderr
    assert oct(os.stat(secret).st_mode & 0o777) == "0o600"
    assert secret.read_text().startswith("$y$")

    # Another address needs the password file; without one it will not start.
    refused = subprocess.run([CLIENT, "--web", "0.0.0.0:%d" % 1], capture_output=True, text=True,
                             timeout=10)
    assert refused.returncode == 2 and "--password-file" in refused.stderr
    door = SocketCaller([TILE_DOOR, str(node_folder(tmp_path, 1)), "1"], tmp_path,
                        XDG_RUNTIME_DIR=str(runtime), WK_SYSOP="on")
    other = None
    try:
        door.wait_text("> ")
        wait_socket(runtime / "wk" / "node1.sock")
        g = gateway("--password-file", str(secret), address="0.0.0.0")

        # No session: the page is not served, the log-in is; the socket
        # refuses; every answer carries the policy.
        with pytest.raises(urllib.error.HTTPError) as no_page:
            urllib.request.build_opener(NoRedirect).open(g.url, timeout=10)
        assert no_page.value.code == 303 and no_page.value.headers["Location"] == "/login"
        assert "script-src 'self'" in no_page.value.headers["Content-Security-Policy"]
        assert "101" not in raw_upgrade(g.port, "http://127.0.0.1:%d" % g.port)
        browser.delete_all_cookies()
        browser.get(g.url)
        assert browser.current_url.endswith("/login")
        assert "John Smith" not in browser.page_source

        # A wrong password is refused, and the next try is slowed: the
        # gateway answers it no sooner than a second after the first
        # failure, however quickly the browser types it (timed between the
        # refusals seen, as the first is seen a poll after it came).
        refused = []
        for attempt in range(2):
            field = browser.find_element("id", "password")
            field.send_keys("wrong password %d" % attempt)
            field.submit()
            wait_js(browser, "return document.body.textContent.includes('Wrong password.')",
                    "the refusal")
            refused.append(time.monotonic())
        took = refused[1] - refused[0]
        assert took >= 0.85, "the second wrong password was answered %.2f s after the first" % took
        assert not browser.get_cookies()

        # The right one: a session cookie the page's script cannot read.
        time.sleep(2.1)
        browser.find_element("id", "password").send_keys(PASSWORD)
        browser.find_element("id", "password").submit()
        wait_js(browser, "return document.body.dataset.live === '1'", "the live page")
        wait_tile(browser, 1, lambda r: r[0].startswith("Line door ready."), "node 1")
        cookie = [c for c in browser.get_cookies() if c["name"] == "wk_session"][0]
        assert cookie["httpOnly"] and cookie["sameSite"] == "Strict", cookie
        assert "wk_session" not in browser.execute_script("return document.cookie")

        # With the session, a WebSocket from another origin is refused all
        # the same: in the browser, and by hand.
        OtherSite.target = g.port
        other = HTTPServer(("127.0.0.1", 0), OtherSite)
        threading.Thread(target=other.serve_forever, daemon=True).start()
        browser.get("http://127.0.0.1:%d/" % other.server_address[1])
        wait_js(browser, "return document.title === 'refused' || document.title === 'opened'",
                "the other page's try")
        assert browser.title == "refused"
        session = "wk_session=" + cookie["value"]
        assert "101" in raw_upgrade(g.port, "http://127.0.0.1:%d" % g.port, session)
        assert "101" not in raw_upgrade(g.port, "http://evil.example", session)
    finally:
        if other:
            other.shutdown()
        door.kill()


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to act as another user")
def test_loopback_console_is_the_sysops_own(tmp_path, runtime, gateway):
    g = gateway()
    ok = urllib.request.urlopen(g.url, timeout=10)
    assert ok.status == 200 and "default-src 'none'" in ok.headers["Content-Security-Policy"]
    # Another user of the machine is turned away at the connection.
    other = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                            "/usr/bin/python3", "-c",
                            "import urllib.request,sys\n"
                            "try:\n urllib.request.urlopen(sys.argv[1], timeout=10)\n"
                            "except Exception as e: print('refused', type(e).__name__)\n"
                            "else: print('served')", g.url],
                           capture_output=True, text=True, timeout=20)
    assert other.stdout.startswith("refused"), other.stdout + other.stderr
    # A name that is not loopback's (DNS rebinding) is refused too.
    req = urllib.request.Request(g.url, headers={"Host": "evil.example:%d" % g.port})
    with pytest.raises(urllib.error.HTTPError) as bad_host:
        urllib.request.urlopen(req, timeout=10)
    assert bad_host.value.code == 403


@pytest.mark.parametrize("request_bytes,status", [
    (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "200"),
    (b"GET /app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "200"),
    (b"GET /../../etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "404"),
    (b"POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n", "405"),
    (b"GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n", "403"),
    (b"BREW / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "403"),
    (b"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
     b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
     b"Sec-WebSocket-Protocol: wk-web\r\nOrigin: http://127.0.0.1:PORT\r\n\r\n", "101"),
])
def test_every_answer_carries_the_policy(runtime, gateway, request_bytes, status):
    g = gateway()
    s = socket.create_connection(("127.0.0.1", g.port), timeout=10)
    s.sendall(request_bytes.replace(b"PORT", str(g.port).encode()))
    answer = b""
    while b"\r\n\r\n" not in answer:
        data = s.recv(4096)
        if not data:
            break
        answer += data
    s.close()
    head = answer.split(b"\r\n\r\n")[0].decode().lower().split("\r\n")
    assert head[0].split(" ")[1] == status, head
    policies = [h for h in head if h.startswith("content-security-policy:")]
    assert policies == ["content-security-policy: default-src 'none'; script-src 'self'; "
                        "style-src 'self'; connect-src 'self'; img-src 'self'; base-uri 'none'; "
                        "form-action 'self'; frame-ancestors 'none'"], head
    assert "x-frame-options: deny" in head and "x-content-type-options: nosniff" in head
