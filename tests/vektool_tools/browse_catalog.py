#!/usr/bin/python3
"""Opens a catalog in headless Chromium, driven through its DevTools pipe,
and reports what a user would see.

    browse_catalog.py INDEX.html SCREENSHOT.png PATTERN...

Prints one fact a line:
    cards N              cards on the index page ([data-block] elements)
    typed PATTERN N      cards still shown after PATTERN was typed into the search box
    sorted KEY NAME      the first card once sorted by KEY (name, size, date)
    page TITLE W         the first card's page: its title and its picture's width (0: not loaded)
    error TEXT           a console error or an uncaught exception, on any page
Exit status 0 when the browser ran, 77 when it cannot be started here.
Standard library only.
"""
import base64
import fcntl
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77


class Browser:
    def __init__(self):
        exe = shutil.which("chromium") or shutil.which("chromium-browser")
        if exe is None:
            raise RuntimeError("no chromium on PATH")
        self.profile = tempfile.mkdtemp(prefix="vek_chromium_")
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + self.profile, "--remote-debugging-pipe"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        def pipes():  # Chromium reads commands on fd 3 and answers on fd 4
            r = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD, 10)  # out of the way of 3 and 4 first
            w = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD, 10)
            os.dup2(r, 3)
            os.dup2(w, 4)
            os.set_inheritable(3, True)
            os.set_inheritable(4, True)

        self.proc = subprocess.Popen([exe] + flags + ["about:blank"], preexec_fn=pipes, close_fds=False,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.errors = []
        self.session = None

    def close(self):
        try:
            self.send("Browser.close", session=False, wait=False)
        except OSError:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def _read(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.time()
            if left <= 0:
                raise TimeoutError("the browser did not answer")
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if ready:
                chunk = os.read(self.from_browser, 1 << 20)
                if not chunk:
                    raise EOFError("the browser closed its pipe")
                self.buffer += chunk
        raw, self.buffer = self.buffer.split(b"\0", 1)
        msg = json.loads(raw)
        if "method" in msg:
            self._note(msg)
        return msg

    def _note(self, msg):
        method, p = msg["method"], msg.get("params", {})
        if method == "Runtime.consoleAPICalled" and p.get("type") in ("error", "assert"):
            self.errors.append(" ".join(str(a.get("value", a.get("description", ""))) for a in p.get("args", [])))
        elif method == "Runtime.exceptionThrown":
            d = p.get("exceptionDetails", {})
            self.errors.append(d.get("exception", {}).get("description") or d.get("text", "exception"))
        elif method == "Log.entryAdded" and p.get("entry", {}).get("level") == "error":
            self.errors.append(p["entry"].get("text", ""))
        self.events.append(msg)

    def send(self, method, params=None, session=True, wait=True, timeout=20):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            msg["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(msg).encode() + b"\0")
        if not wait:
            return None
        deadline = time.time() + timeout
        while True:
            answer = self._read(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"]))
                return answer.get("result", {})

    def wait_event(self, method, timeout=20):
        deadline = time.time() + timeout
        while True:
            for i, ev in enumerate(self.events):
                if ev["method"] == method:
                    del self.events[: i + 1]
                    return ev
            self.events.clear()
            self._read(deadline)

    def evaluate(self, expression):
        r = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True, "awaitPromise": True})
        if "exceptionDetails" in r:
            self.errors.append("evaluate: " + r["exceptionDetails"].get("text", ""))
            return None
        return r.get("result", {}).get("value")

    def open(self, url):
        self.events.clear()
        self.send("Page.navigate", {"url": url})
        self.wait_event("Page.loadEventFired")


ALL_IMAGES = ("Promise.all([...document.images].map(i => i.complete ? 0 : new Promise(r => "
              "{ i.onload = i.onerror = r; })))")
SHOWN = "[...document.querySelectorAll('.card')].filter(c => !c.hidden && c.offsetParent !== null).length"


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    index, shot, patterns = os.path.abspath(argv[1]), argv[2], argv[3:]
    try:
        b = Browser()
        target = b.send("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        b.session = b.send("Target.attachToTarget", {"targetId": target, "flatten": True},
                           session=False)["sessionId"]
    except (RuntimeError, OSError, TimeoutError, EOFError, KeyError) as e:
        print("chromium cannot start here: %s" % e)
        return SKIP
    try:
        for domain in ("Runtime", "Log", "Page"):
            b.send(domain + ".enable")
        b.send("Emulation.setDeviceMetricsOverride",
               {"width": 1000, "height": 700, "deviceScaleFactor": 1, "mobile": False})
        b.open("file://" + index)
        b.evaluate(ALL_IMAGES)
        print("cards %d" % b.evaluate("document.querySelectorAll('[data-block]').length"))
        shown = b.evaluate(SHOWN)
        print("typed  %d" % shown)
        png = b.send("Page.captureScreenshot", {"format": "png"})["data"]
        with open(shot, "wb") as f:
            f.write(base64.b64decode(png))
        for pattern in patterns:
            b.evaluate("(() => { const s = document.getElementById('search'); s.focus(); s.select(); "
                       "document.execCommand('delete'); })()")
            for ch in pattern:  # one key at a time, as typed
                b.send("Input.insertText", {"text": ch})
            print("typed %s %d" % (pattern, b.evaluate(SHOWN)))
        b.evaluate("(() => { const s = document.getElementById('search'); s.focus(); s.select(); "
                   "document.execCommand('delete'); })()")
        for key in ("size", "date", "name"):
            b.evaluate("(() => { const s = document.getElementById('sort'); s.value = '%s'; "
                       "s.dispatchEvent(new Event('change')); })()" % key)
            print("sorted %s %s" % (key, b.evaluate("document.querySelector('.card').dataset.block")))
        href = b.evaluate("document.querySelector('.card a').href")
        b.open(href)
        b.evaluate(ALL_IMAGES)
        width = b.evaluate("(document.querySelector('img.large') || {naturalWidth: 0}).naturalWidth")
        print("page %s %d" % (b.evaluate("document.title").replace(" ", "_"), width))
        for e in b.errors:
            print("error %s" % e)
    finally:
        b.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
