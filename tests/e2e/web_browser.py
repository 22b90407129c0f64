"""The web console's side of the end-to-end tests: Debian's Chromium,
headless, driven by selenium through Debian's chromedriver, and the real
`wk-sysop --web` gateway on a port of its own."""

import os
import shutil
import subprocess
import tempfile
import time

from conftest import BUILD, free_port

CLIENT = os.path.join(BUILD, "wk-sysop")


def chromium():
    """A headless Chromium with a new, empty profile (no sandbox as root
    only: users are not root)."""
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    opts = Options()
    profile = tempfile.mkdtemp(prefix="wk-chromium-")
    for arg in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--user-data-dir=" + profile, "--window-size=1280,900",
                "--autoplay-policy=user-gesture-required"):
        opts.add_argument(arg)
    if os.geteuid() == 0:
        opts.add_argument("--no-sandbox")
    opts.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    driver = webdriver.Chrome(service=service, options=opts)
    driver.set_script_timeout(15)
    driver.wk_profile = profile
    return driver


def quit_chromium(driver):
    driver.quit()
    shutil.rmtree(driver.wk_profile, ignore_errors=True)


class Gateway:
    """wk-sysop --web on a free port, finding the doors of one runtime
    folder; its standard error is kept for the sanitizer check."""

    def __init__(self, runtime, args=(), address=None):
        self.port = free_port()
        self.err_path = os.path.join(str(runtime), "web.err")
        listen = "%s:%d" % (address, self.port) if address else str(self.port)
        env = dict(os.environ, XDG_RUNTIME_DIR=str(runtime), ASAN_OPTIONS="detect_leaks=0")
        # Only this test's folder: a door of another test (or a benchmark)
        # in /tmp/wk-UID is never watched.
        sockets = ["--sockets", os.path.join(str(runtime), "wk")]
        self.proc = subprocess.Popen([CLIENT, "--web", listen] + list(args) + sockets, env=env,
                                     stdout=subprocess.PIPE, stderr=open(self.err_path, "w"),
                                     stdin=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        assert "The web console is at" in line, (line, self.stderr())
        self.url = "http://127.0.0.1:%d/" % self.port

    def stderr(self):
        with open(self.err_path) as f:
            return f.read()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        err = self.stderr()
        assert not any(s in err for s in ("Sanitizer", "runtime error:")), err


def wait_js(driver, script, what, timeout=10.0, *args):
    """Poll a script until it returns something true; that value."""
    end = time.monotonic() + timeout
    while True:
        value = driver.execute_script(script, *args)
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("the page never showed %s; tiles:\n%s" % (what, tiles_text(driver)))
        time.sleep(0.05)


def tiles_text(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('.tile')).map(t => "
        "t.querySelector('header').textContent + '\\n' + t.querySelector('pre').textContent + "
        "t.querySelector('.note').textContent).join('\\n----\\n')")


TILE = "document.querySelector('.tile[data-node=\"' + arguments[0] + '\"]')"


def tile_rows(driver, node):
    """The 25 rows of a node's tile as text, [] while there is no tile."""
    return driver.execute_script(
        "const t = " + TILE + "; return t ? Array.from(t.querySelectorAll('pre .row'))"
        ".map(r => r.textContent) : [];", node)


def wait_tile(driver, node, predicate, what, timeout=10.0):
    """Wait until predicate(rows) holds for a node's tile; the rows then."""
    end = time.monotonic() + timeout
    while True:
        rows = tile_rows(driver, node)
        if rows and predicate(rows):
            return rows
        if time.monotonic() > end:
            raise AssertionError("node %s's tile never showed %s:\n%s"
                                 % (node, what, "\n".join(rows) or tiles_text(driver)))
        time.sleep(0.05)


def big_rows(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#big-screen .row')).map(r => r.textContent)")


def wait_big(driver, predicate, what, timeout=10.0):
    end = time.monotonic() + timeout
    while True:
        rows = big_rows(driver)
        if rows and predicate(rows):
            return rows
        if time.monotonic() > end:
            raise AssertionError("the large view never showed %s:\n%s" % (what, "\n".join(rows)))
        time.sleep(0.05)


def paint_after(driver, node, needle, act):
    """Run act() while the page watches node's tile; the wall-clock time
    (seconds) of the first frame that paints needle (its animation frame
    callback, just before the paint)."""
    import threading
    timer = threading.Timer(0.2, act)
    timer.start()
    try:
        painted = driver.execute_async_script(
            "const [node, needle, done] = arguments;"
            "function look() {"
            "  const t = document.querySelector('.tile[data-node=\"' + node + '\"] pre');"
            "  if (t && t.textContent.includes(needle)) {"
            "    done(performance.timeOrigin + performance.now());"
            "    return;"
            "  }"
            "  requestAnimationFrame(look);"
            "}"
            "look();", node, needle)
    finally:
        timer.join()
    return painted / 1000.0
