#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""kt3-exporter as a program on loopback: its options, its web pages, and what
hostile datagrams on the status ports do to it (they are refused and counted,
and the receivers it tracks stay within its limit).

    exporter_process_test.py KT3_EXPORTER
"""
import os
import signal
import socket
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, free_tcp_port, http_get, metrics_text, run_test, sample_value, wait_for  # noqa: E402

EXPORTER = sys.argv[1]
LIMIT = 50


def report(kind_letter=b"l", size=426, mac=(0x02, 0xA7, 0x3C, 0, 0, 1), mac_at=34):
    """A report of the main family (or any layout, by size and MAC offset), zeros elsewhere."""
    data = bytearray(size)
    if size > 32:
        data[32] = kind_letter[0]
    if size >= mac_at + 6:
        data[mac_at:mac_at + 6] = bytes(mac)
    return bytes(data)


def options():
    def run(*args, env=None):
        return subprocess.run([EXPORTER, *args], capture_output=True, text=True, timeout=30, env=env)

    version = run("--version")
    check(version.returncode == 0 and version.stdout.startswith("kt3-exporter "), f"--version: {version}")
    usage = run("--help")
    for flag in ("--bind-address", "--web.listen-address", "--web.telemetry-path", "--receiver.timeout",
                 "--receiver.limit", "--receivers", "--web.config.file", "--log.level", "--log.format", "--version"):
        check(flag in usage.stdout, f"--help does not mention {flag}")
    bad = [
        ["--receiver.timeout", "5x"], ["--receiver.timeout", "0s"], ["--receiver.timeout", ""],
        ["--receiver.timeout", "1.5m"], ["--receiver.timeout", "200y"],
        ["--web.listen-address", "local_host:9641"], ["--web.listen-address", ":0"],
        ["--web.listen-address", ":9641", "--web.listen-address", "[::1]"],
        ["--log.level", "verbose"], ["--log.format", "xml"], ["--web.config.file", "/nonexistent"],
        ["--web.telemetry-path", "metrics"], ["--web.telemetry-path", "/"],
        ["--bind-address", "1.2.3"], ["--receiver.limit", "0"], ["--receiver.limit", "-1"],
        ["--receiver.limit", "10001"], ["--no-such-flag"],
    ]
    for args in bad:
        result = run(*args)
        check(result.returncode == 2, f"{args}: exit {result.returncode}, expected 2 ({result.stderr.strip()})")
        check(result.stderr.strip(), f"{args}: no message on stderr")
    env = dict(os.environ, KT3_BIND_ADDRESS="not-an-address")
    result = run(env=env)
    check(result.returncode == 2 and "--bind-address" in result.stderr, f"KT3_BIND_ADDRESS: {result}")


def send_all(datagrams, sender="127.0.0.7", port=6516):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind((sender, 0))
        for d in datagrams:
            s.sendto(d, ("127.0.0.1", port))


def body(processes):
    options()

    web_port = free_tcp_port()
    base = f"http://127.0.0.1:{web_port}"
    exporter = processes.start("exporter", [
        EXPORTER, "--bind-address", "127.0.0.1", "--web.listen-address", f"127.0.0.1:{web_port}",
        "--web.telemetry-path", "/kt3/metrics", "--receiver.timeout", "1h", "--receiver.limit", str(LIMIT)])
    wait_for("the landing page", lambda: http_get(base + "/")[0] == 200)
    status, page = http_get(base + "/")
    check('<a href="/kt3/metrics">' in page, f"landing page does not link the metrics: {page}")
    check(http_get(base + "/metrics")[0] == 404, "the default path answers although another was given")

    def scrape():
        return metrics_text(base, "/kt3/metrics")

    def counted(total):
        def probe():
            text = scrape()
            taken = sample_value(text, "kt3_exporter_reports_total") or 0
            refused = sum(sample_value(text, "kt3_exporter_reports_refused_total", {"reason": r}) or 0
                          for r in ("short", "unknown_kind", "malformed", "foreign_mac", "receiver_limit"))
            return text if taken + refused >= total else None
        return wait_for(f"{total} datagrams counted", probe)

    # Every kind of refusal, each counted once, on several ports.
    hostile = [
        (b"", "short"),
        (b"x" * 32, "short"),
        (report(b"Z"), "unknown_kind"),
        (report(size=425), "malformed"),
        (report(size=427), "malformed"),
        (report(size=65507), "malformed"),
        (report(b"4", size=426, mac_at=48), "malformed"),     # a kind-6 letter in a main-family size
        (report(mac=(0, 0x11, 0x22, 0, 0, 1)), "foreign_mac"),
    ]
    for port in (6516, 18037):
        send_all([d for d, _ in hostile], port=port)
    text = counted(2 * len(hostile))
    for reason in ("short", "unknown_kind", "malformed", "foreign_mac"):
        expected = 2 * sum(1 for _, r in hostile if r == reason)
        got = sample_value(text, "kt3_exporter_reports_refused_total", {"reason": reason})
        check(got == expected, f"refused {reason}: {got}, expected {expected}")
    check(sample_value(text, "kt3_exporter_reports_total") == 0, "a hostile datagram was taken")

    # A receiver moves to another address: one receiver, following it.
    mac = (0x02, 0xA7, 0x3C, 0xAA, 0, 1)
    send_all([report(mac=mac)], sender="127.0.0.7")
    send_all([report(b"4", size=170, mac=mac, mac_at=48)], sender="127.0.0.8", port=8309)  # and another kind
    send_all([report(b"4", size=170, mac=mac, mac_at=48)], sender="127.0.0.9", port=8309)
    text = counted(2 * len(hostile) + 3)
    labels = {"mac": "02:A7:3C:AA:00:01"}
    check(sample_value(text, "kt3_receiver_up", dict(labels, ip="127.0.0.9", kind="6")) == 1,
          "the receiver does not follow its address and kind:\n" + "\n".join(l for l in text.splitlines() if "AA:00:01" in l or "address_changes" in l or "reports_total" in l))
    check(sample_value(text, "kt3_receiver_up", dict(labels, ip="127.0.0.7")) is None, "the old address stays")
    check(sample_value(text, "kt3_exporter_receiver_address_changes_total") == 1, "address change not counted")

    # A flood of forged MAC addresses: the limit holds, the rest is counted.
    flood = 20 * LIMIT
    sent = 0
    for start in range(0, flood, 100):  # paced, so that no datagram is lost in the socket's buffer
        send_all([report(mac=(0x02, 0xA7, 0x3C, 0xBB, n >> 8, n & 0xFF)) for n in range(start, start + 100)])
        sent += 100
        counted(2 * len(hostile) + 3 + sent)
    text = scrape()
    check(sample_value(text, "kt3_exporter_receivers") == LIMIT, "the receiver limit does not hold")
    check(text.count("\nkt3_receiver_info{") == LIMIT, "more receivers served than tracked")
    # The receiver tracked before the flood kept its place; the forged
    # addresses, each heard once, gave theirs to one another.
    check(sample_value(text, "kt3_receiver_info", labels) == 1, "a flood pushed out a known receiver")
    # A receiver that appears after the flood is not locked out.
    newcomer = (0x02, 0xA7, 0x3C, 0xAA, 0, 2)
    send_all([report(mac=newcomer)], sender="127.0.0.10")
    text = counted(2 * len(hostile) + 3 + sent + 1)
    check(sample_value(text, "kt3_receiver_info", {"mac": "02:A7:3C:AA:00:02"}) == 1,
          "a new receiver is locked out after a flood")

    check(exporter.poll() is None, "the exporter ended")
    check(processes.stop(exporter) == 0, f"SIGTERM: exit {exporter.returncode}")


def listed_receivers(processes):
    """--receivers: listed receivers stay served while silent; SIGHUP rereads
    the file, keeping the list when the new one is bad; SIGQUIT ends cleanly."""
    web_port = free_tcp_port()
    base = f"http://127.0.0.1:{web_port}"
    listed = os.path.join(processes.work, "receivers.txt")
    with open(listed, "w") as f:
        f.write("# the site\n127.0.0.20 02:A7:3C:CC:00:01 8309\n127.0.0.21\n")
    exporter = processes.start("listed", [
        EXPORTER, "--bind-address", "127.0.0.1", "--web.listen-address", f"127.0.0.1:{web_port}",
        "--receivers", listed])
    wait_for("the landing page", lambda: http_get(base + "/")[0] == 200)
    text = metrics_text(base)
    check(sample_value(text, "kt3_exporter_receivers_expected") == 2, "the listed receivers are not counted")
    check(sample_value(text, "kt3_receiver_up", {"mac": "02:A7:3C:CC:00:01", "ip": "127.0.0.20", "port": "8309"}) == 0,
          "a listed receiver not heard is not served as down")
    check(sample_value(text, "kt3_receiver_up", {"ip": "127.0.0.21"}) == 0, "a listed address is not served")
    # The one listed by address is heard: it is that receiver.
    send_all([report(mac=(0x02, 0xA7, 0x3C, 0xCC, 0, 2))], sender="127.0.0.21")
    text = wait_for("the report", lambda: (lambda t: t if sample_value(t, "kt3_exporter_reports_total") == 1 else None)(
        metrics_text(base)))
    check(sample_value(text, "kt3_receiver_up", {"ip": "127.0.0.21", "mac": "02:A7:3C:CC:00:02"}) == 1,
          "the listed address heard")
    check(sample_value(text, "kt3_receiver_up", {"ip": "127.0.0.21", "mac": ""}) is None, "still served as unheard")

    with open(listed, "w") as f:
        f.write("127.0.0.20 02:A7:3C:CC:00:01\n127.0.0.22 \x1b[2J\x07\n")
    exporter.send_signal(signal.SIGHUP)
    wait_for("the bad file named", lambda: "receivers.txt:2: expected a MAC address" in processes.log("listed"))
    check("\x1b" not in processes.log("listed") and "\x07" not in processes.log("listed"),
          "a control character of the file reached the log")
    check(sample_value(metrics_text(base), "kt3_exporter_receivers_expected") == 2, "a bad file changed the list")
    with open(listed, "w") as f:
        f.write("127.0.0.23\n")
    exporter.send_signal(signal.SIGHUP)
    text = wait_for("the file reread", lambda: (lambda t: t if sample_value(
        t, "kt3_exporter_receivers_expected") == 1 else None)(metrics_text(base)))
    check(sample_value(text, "kt3_receiver_up", {"ip": "127.0.0.20"}) is None, "a receiver left the file but stays")
    check(sample_value(text, "kt3_receiver_up", {"ip": "127.0.0.23"}) == 0, "the new listed receiver")
    check(exporter.poll() is None, "SIGHUP ended the exporter")

    exporter.send_signal(signal.SIGQUIT)
    try:
        exporter.wait(20)
    except subprocess.TimeoutExpired:
        check(False, "SIGQUIT did not end the exporter")
    check(exporter.returncode == 0, f"SIGQUIT: exit {exporter.returncode}")


def body_all(processes):
    body(processes)
    listed_receivers(processes)


if __name__ == "__main__":
    sys.exit(run_test(body_all))
