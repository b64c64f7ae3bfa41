#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""kt3-exporter under 256 simulated receivers reporting once a second: its CPU
use (share of one core) and resident memory over a measured window, with a
scrape every 15 s as Prometheus makes them, then the time to serve /metrics
for all 256 (plain and gzip, as Prometheus asks for it).

    exporter_load.py BUILD_DIR [SECONDS]

Everything stays on loopback; run it in a private network namespace
(scripts/bench does) so that the status ports meet nothing else.
"""
import gzip
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

BUILD = sys.argv[1]
SECONDS = int(sys.argv[2]) if len(sys.argv) > 2 else 60
RECEIVERS = 256
KINDS = [12, 15, 11, 7, 10, 13, 14, 6, 4, 9, 3, 5, 8]
STATUS_PORTS = [6516, 8309, 8565, 8821, 9077, 9333, 13429, 17525, 17781, 18037]
SCRAPE_INTERVAL = 15
TIMED_SCRAPES = 50


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def status_kb(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def get(url, compressed):
    request = urllib.request.Request(url, headers={"Accept-Encoding": "gzip"} if compressed else {})
    start = time.perf_counter()
    with urllib.request.urlopen(request, timeout=30) as r:
        body = r.read()
        encoding = r.headers.get("Content-Encoding")
    elapsed = time.perf_counter() - start
    text = gzip.decompress(body).decode() if encoding == "gzip" else body.decode()
    return elapsed, len(body), text


def value(text, name):
    for line in text.splitlines():
        if line.startswith(name + " "):
            return float(line.split()[1])
    return None


def main():
    work = tempfile.mkdtemp(prefix="kt3-exporter-load.")
    config = {"receivers": []}
    for i in range(RECEIVERS):
        address = i + 2
        config["receivers"].append({
            "kind": KINDS[i % len(KINDS)],
            "ip": f"127.0.{address >> 8}.{address & 0xFF}",
            "mac": f"02-A7-3C-01-{i >> 8:02X}-{i & 0xFF:02X}",
            "statusTo": f"127.0.0.1:{STATUS_PORTS[i % len(STATUS_PORTS)]}",
            "interval": 1000,
            "drift": True,
        })
    config_path = os.path.join(work, "receivers.json")
    with open(config_path, "w") as f:
        json.dump(config, f)
    logs = [open(os.path.join(work, name), "w+") for name in ("sim.log", "exporter.log")]
    processes = []
    try:
        sim = subprocess.Popen([f"{BUILD}/sim/kt3-sim", "--config", config_path, "--select-listen", "none"],
                               stdout=logs[0], stderr=subprocess.STDOUT)
        processes.append(sim)
        port = free_port()
        exporter = subprocess.Popen([f"{BUILD}/exporter/kt3-exporter", "--bind-address", "127.0.0.1",
                                     "--web.listen-address", f"127.0.0.1:{port}"],
                                    stdout=logs[1], stderr=subprocess.STDOUT)
        processes.append(exporter)
        url = f"http://127.0.0.1:{port}/metrics"
        deadline = time.monotonic() + 60
        while True:
            try:
                if value(get(url, False)[2], "kt3_exporter_receivers") == RECEIVERS:
                    break
            except OSError:
                pass
            if time.monotonic() > deadline:
                logs[0].seek(0)
                logs[1].seek(0)
                sys.exit("exporter_load: the exporter never heard all receivers\n" + logs[0].read()[-2000:] +
                         logs[1].read()[-2000:])
            time.sleep(0.5)
        time.sleep(3)  # past the start, every receiver's pace learnt

        cpu_start, wall_start = cpu_seconds(exporter.pid), time.monotonic()
        rss_max = 0
        next_scrape = wall_start
        while time.monotonic() - wall_start < SECONDS:
            if time.monotonic() >= next_scrape:
                get(url, True)
                next_scrape += SCRAPE_INTERVAL
            rss_max = max(rss_max, status_kb(exporter.pid, "VmRSS"))
            time.sleep(1)
        cpu = cpu_seconds(exporter.pid) - cpu_start
        wall = time.monotonic() - wall_start
        peak = status_kb(exporter.pid, "VmHWM")
        print(f"kt3-exporter, {RECEIVERS} receivers at 1 report/s, {wall:.1f} s with a scrape every "
              f"{SCRAPE_INTERVAL} s: CPU {cpu:.2f} s = {100 * cpu / wall:.3f} % of one core; "
              f"RSS max {rss_max / 1024:.1f} MB (peak {peak / 1024:.1f} MB)")

        # Wall times include this client and whatever else the machine runs;
        # the exporter's own CPU per scrape does not.
        for compressed in (False, True):
            times, size, text = [], 0, ""
            cpu_before = cpu_seconds(exporter.pid)
            for _ in range(TIMED_SCRAPES):
                elapsed, size, text = get(url, compressed)
                times.append(elapsed * 1000)
            cpu_per_scrape = (cpu_seconds(exporter.pid) - cpu_before) / TIMED_SCRAPES * 1000
            times.sort()
            print(f"GET /metrics{' (gzip)' if compressed else ''}, {TIMED_SCRAPES} times, {len(text.splitlines())} "
                  f"lines, {size / 1024:.0f} KiB: median {statistics.median(times):.1f} ms, "
                  f"90th percentile {times[int(0.9 * len(times)) - 1]:.1f} ms, max {times[-1]:.1f} ms; "
                  f"exporter CPU {cpu_per_scrape:.1f} ms per scrape (reports included)")
        print(f"machine load average while measured: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
        refused = sum(float(line.split()[-1]) for line in text.splitlines()
                      if line.startswith("kt3_exporter_reports_refused_total"))
        print(f"receivers tracked {value(text, 'kt3_exporter_receivers'):.0f}, reports taken "
              f"{value(text, 'kt3_exporter_reports_total'):.0f}, datagrams refused {refused:.0f}")
    finally:
        for p in processes:
            p.terminate()
        for p in processes:
            try:
                p.wait(20)
            except subprocess.TimeoutExpired:
                p.kill()
        for log in logs:
            log.close()
        subprocess.run(["rm", "-rf", work], check=False)


if __name__ == "__main__":
    main()
