#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""kt3-exporter against hostile neighbours, measured:

  idle   40 idle and 8 slow-header clients connected beside it: the time of
         each of 20 scrapes;
  flood  FORGED MAC addresses sent once each, as fast as this script can,
         while 20 real receivers report once a second on another port: the
         exporter's peak RSS, the time of the scrapes during the flood, and
         the share of the real receivers' reports it took.

    exporter_hostile.py BUILD_DIR [FORGED] [LIMIT]

Loopback only; run it in a private network namespace (unshare -rn, lo up) so
that the status ports meet nothing else.
"""
import os
import socket
import statistics
import subprocess
import sys
import threading
import time
import urllib.request

BUILD = sys.argv[1]
FORGED = int(sys.argv[2]) if len(sys.argv) > 2 else 300000
LIMIT = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
EXPORTER = os.path.join(BUILD, "exporter", "kt3-exporter")
REAL = 20


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def report(mac):
    data = bytearray(426)
    data[32] = ord("l")
    data[34:40] = bytes(mac)
    return bytes(data)


def status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024
    return 0


def scrape(url):
    start = time.monotonic()
    with urllib.request.urlopen(url, timeout=120) as r:
        body = r.read()
    return time.monotonic() - start, body


def sample(body, name):
    for line in body.decode().splitlines():
        if line.startswith(name + " ") or line.startswith(name + "{"):
            yield line


def idle(url, port):
    clients = []
    for n in range(48):
        s = socket.socket()
        s.bind((f"127.0.0.{20 + n % 4}", 0))
        s.connect(("127.0.0.1", port))
        clients.append(s)
    times = []
    for i in range(20):
        for s in clients[:8]:
            try:
                s.send(b"G")
            except OSError:
                pass
        times.append(scrape(url)[0])
        time.sleep(0.5)
    for s in clients:
        s.close()
    print(f"idle: 20 scrapes beside 40 idle and 8 slow clients: median {statistics.median(times) * 1000:.1f} ms, "
          f"max {max(times) * 1000:.1f} ms, all answered")


def flood(url, pid):
    sent_real = [0]
    stop = threading.Event()

    def real():
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.2", 0))
            while not stop.is_set():
                for n in range(REAL):
                    s.sendto(report((0x02, 0xA7, 0x3C, 0xEE, 0, n)), ("127.0.0.1", 8309))
                    sent_real[0] += 1
                stop.wait(1)

    def forged():
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.9", 0))
            for n in range(FORGED):
                s.sendto(report((0x02, 0xA7, 0x3C, (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF)), ("127.0.0.1", 6516))

    real_thread = threading.Thread(target=real)
    real_thread.start()
    time.sleep(3)
    flood_thread = threading.Thread(target=forged)
    start = time.monotonic()
    flood_thread.start()
    times = []
    while flood_thread.is_alive():
        times.append(scrape(url)[0])
        time.sleep(1)
    flood_seconds = time.monotonic() - start
    time.sleep(3)
    stop.set()
    real_thread.join()
    time.sleep(1)
    took, body = scrape(url)
    times.append(took)
    real_taken = [l for l in sample(body, "kt3_exporter_status_port_reports_total") if 'port="8309"' in l]
    taken = float(real_taken[0].split()[-1]) if real_taken else 0
    receivers = next(sample(body, "kt3_exporter_receivers"), "? ?").split()[-1]
    print(f"flood: {FORGED} forged MAC addresses in {flood_seconds:.1f} s at --receiver.limit {LIMIT}: "
          f"peak RSS {status(pid, 'VmHWM') / 1e6:.0f} MB, {receivers} receivers tracked, "
          f"{len(times)} scrapes: median {statistics.median(times):.2f} s, max {max(times):.2f} s; "
          f"real receivers' reports taken {taken:.0f} of {sent_real[0]} ({100 * taken / max(1, sent_real[0]):.1f} %)")


def main():
    port = free_port()
    url = f"http://127.0.0.1:{port}/metrics"
    exporter = subprocess.Popen([EXPORTER, "--bind-address", "127.0.0.1", "--web.listen-address", f"127.0.0.1:{port}",
                                 "--receiver.limit", str(LIMIT), "--log.level", "warn"])
    try:
        for _ in range(100):
            try:
                scrape(url)
                break
            except OSError:
                time.sleep(0.1)
        idle(url, port)
        flood(url, exporter.pid)
    finally:
        exporter.terminate()
        exporter.wait(30)


if __name__ == "__main__":
    main()
