# SPDX-License-Identifier: Apache-2.0
"""What the exporter's process tests share: processes that are always ended,
HTTP on loopback, free ports and patient waits. Loopback only."""
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

# Generous: these only turn a hang into a failure, they time nothing.
WAIT_SECONDS = 90


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def free_tcp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, probe, timeout=WAIT_SECONDS, pause=0.2):
    """Calls probe() until it returns something true; returns that."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = probe()
        except (OSError, ValueError, urllib.error.URLError) as e:
            last = e
        else:
            if last:
                return last
        time.sleep(pause)
    raise Failure(f"timed out waiting for {what} (last: {last!r})")


def http_get(url, timeout=10):
    """(status, body) of a GET; HTTP errors are answers too."""
    try:
        with urllib.request.urlopen(url, timeout=timeout) as r:
            return r.status, r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode(errors="replace")


class Processes:
    """Every process started here is ended on the way out, whatever happens."""

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="kt3-exporter-test.")
        self.running = []

    def start(self, name, argv, env=None):
        log = open(os.path.join(self.work, name + ".log"), "w+")
        process = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                   env=env, start_new_session=True)
        self.running.append((name, process, log))
        return process

    def log(self, name):
        path = os.path.join(self.work, name + ".log")
        with open(path, errors="replace") as f:
            return f.read()

    def stop(self, process, timeout=20):
        """SIGTERM, then SIGKILL; returns the exit status."""
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        return process.returncode

    def close(self, keep_logs):
        for name, process, log in reversed(self.running):
            self.stop(process)
            log.close()
        if keep_logs:
            for name, _, _ in self.running:
                sys.stderr.write(f"----- {name}\n{self.log(name)[-6000:]}\n")
        subprocess.run(["rm", "-rf", self.work], check=False)

    def __enter__(self):
        return self

    def __exit__(self, kind, value, trace):
        self.close(keep_logs=kind is not None)
        return False


def run_test(body):
    """Runs body(processes); exit status 0, 1 on a failure, 77 when skipped."""
    # A signal from ctest's timeout ends the test through the same cleanup.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        with Processes() as processes:
            body(processes)
    except Failure as e:
        print(f"FAIL: {e}", file=sys.stderr)
        return 1
    print("ok")
    return 0


def metrics_text(base_url, path="/metrics"):
    status, body = http_get(base_url + path)
    check(status == 200, f"GET {path}: {status}")
    return body


def sample_value(text, name, labels=None):
    """The value of the one sample of `name` whose labels include `labels`, or None."""
    for line in text.splitlines():
        if line.startswith("#") or not line.startswith(name):
            continue
        head, _, value = line.rpartition(" ")
        metric, _, rest = head.partition("{")
        if metric != name:
            continue
        have = dict(part.split("=", 1) for part in split_labels(rest.rstrip("}"))) if rest else {}
        have = {k: json.loads(v) for k, v in have.items()}
        if all(have.get(k) == v for k, v in (labels or {}).items()):
            return float(value)
    return None


def split_labels(text):
    parts, current, quoted, escaped = [], "", False, False
    for c in text:
        if escaped:
            current += c
            escaped = False
        elif c == "\\":
            current += c
            escaped = True
        elif c == '"':
            current += c
            quoted = not quoted
        elif c == "," and not quoted:
            parts.append(current)
            current = ""
        else:
            current += c
    if current:
        parts.append(current)
    return parts
