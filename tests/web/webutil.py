"""Helpers of the browser-interview tests: a pollix -w server on 127.0.0.1,
a plain HTTP client that fills in the forms, and the terminal interview
given the same answers."""
import atexit
import ctypes
import html
import http.client
import os
import re
import signal
import subprocess
import sys
import time
import urllib.parse

SKIP = 77

CONCEPTS = ["Rain", "Crop yield", "Market price", "Debt <&> \"loans\"",
            "Migration", "School fees", "Irrigation", "Soil"]


# Every server a test starts, to be killed however the test ends (a failed
# check, an exception, a time-out of its own).
SERVERS = []


def _kill_all():
    for proc in SERVERS:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


atexit.register(_kill_all)


def _die_with_parent():
    """In the server's process before it runs: the kernel kills it when
    the test dies, even of SIGKILL (ctest's time-out), when no atexit
    runs."""
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def check(cond, msg):
    if not cond:
        fail(msg)


def write_concepts(path):
    with open(path, "w") as f:
        for i, name in enumerate(CONCEPTS, 1):
            f.write("%d %s\n" % (i, name))


def answers(n_pairs, seed=0):
    """A fixed answer (a, b) for every pair: both directions differ, and
    every value of the scale occurs."""
    return [(((k * 3 + seed) % 7) - 3, ((k * 5 + seed + 2) % 7) - 3)
            for k in range(n_pairs)]


class Server:
    """pollix -w 127.0.0.1:0 on a study folder; the link is the first line
    of its standard output."""

    def __init__(self, pollix, study, *args):
        self.proc = subprocess.Popen(
            [pollix, "-w", "127.0.0.1:0", "-D", study] + list(args),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True, preexec_fn=_die_with_parent)
        SERVERS.append(self.proc)
        self.link = self.proc.stdout.readline().strip()
        if not self.link.startswith("http://127.0.0.1:"):
            err = self.proc.stderr.read()
            self.proc.kill()
            fail("no link from the server: %r %s" % (self.link, err))
        u = urllib.parse.urlparse(self.link)
        self.host, self.port = u.hostname, u.port

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait(timeout=10)

    def stop(self):
        """SIGTERM; its status and standard error."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            status = self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            fail("the server did not stop on SIGTERM")
        return status, self.proc.stderr.read()


class Client:
    """One respondent's browser without JavaScript: cookies, forms,
    redirects."""

    def __init__(self, server):
        self.server = server
        self.cookies = {}
        self.page = ""
        self.status = 0
        self.path = "/"

    def request(self, method, path, form=None, headers=None):
        conn = http.client.HTTPConnection(self.server.host, self.server.port,
                                          timeout=20)
        h = {"Host": "%s:%d" % (self.server.host, self.server.port)}
        if self.cookies:
            h["Cookie"] = "; ".join("%s=%s" % kv for kv in self.cookies.items())
        body = None
        if form is not None:
            body = urllib.parse.urlencode(form, doseq=True)
            h["Content-Type"] = "application/x-www-form-urlencoded"
        h.update(headers or {})
        conn.request(method, path, body=body, headers=h)
        res = conn.getresponse()
        data = res.read().decode()
        for c in res.headers.get_all("Set-Cookie") or []:
            name, _, value = c.split(";")[0].partition("=")
            self.cookies[name] = value
        conn.close()
        return res, data

    def go(self, method, path, form=None, headers=None):
        """A request and its redirects, as a browser follows them."""
        res, data = self.request(method, path, form, headers)
        while res.status == 303:
            path = res.getheader("Location")
            res, data = self.request("GET", path)
        self.status, self.page, self.path = res.status, data, path
        return res.status

    def field(self, name):
        m = re.search(r'name="%s" value="([^"]*)"' % name, self.page)
        return html.unescape(m.group(1)) if m else None

    def pair(self):
        """The pair the page shows: (index from 1, count), or None."""
        m = re.search(r"pair (\d+) of (\d+), \d+ %", self.page)
        return (int(m.group(1)), int(m.group(2))) if m else None

    def start(self, rid, concepts):
        check(self.go("GET", "/") == 200, "start page: %d" % self.status)
        form = {"csrf": self.field("csrf"), "id": rid, "node": concepts}
        self.go("POST", "/start", form)
        check(self.pair() is not None, "no pair page after the start: " +
              self.page[:300])

    def answer(self, a, b):
        path = self.path.split("?")[0]
        form = {"csrf": self.field("csrf"), "k": self.field("k"),
                "a": str(a), "b": str(b), "go": "next"}
        return self.go("POST", path, form)


def terminal_map(pollix, workdir, rid, nodes, concept_file, pairs):
    """The map the terminal interview writes for the same nodes and answers
    (node texts come from the concept file)."""
    os.makedirs(workdir, exist_ok=True)
    lines = ["out.map", str(len(nodes)), rid] + [str(n) for n in nodes]
    for a, b in pairs:
        lines += [str(a), str(b)]
    p = subprocess.run([pollix, "-N", concept_file], cwd=workdir,
                       input="\n".join(lines) + "\n", capture_output=True,
                       text=True, timeout=30)
    check(p.returncode == 0, "terminal interview: %d %s" % (p.returncode,
                                                           p.stderr[-500:]))
    with open(os.path.join(workdir, "out.map"), "rb") as f:
        return f.read()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def wait_for(cond, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        if cond():
            return True
        time.sleep(0.05)
    return False
