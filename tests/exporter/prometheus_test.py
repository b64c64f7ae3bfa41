#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The real Prometheus server scraping kt3-exporter, with simulated receivers
of several kinds reporting to it. The series appear with the receivers'
values; every query of the shipped dashboard answers; a receiver losing data
lock drops its data-lock series and sets the alert pending; a silenced
receiver goes down, its silence alert pending, and then leaves /metrics.
Everything listens on and talks to 127.0.0.1 only; Prometheus has nothing
configured beyond this one scrape and the rules file.

    prometheus_test.py KT3_EXPORTER KT3_SIM RULES DASHBOARD
Exits 77 (skipped) without a prometheus binary.
"""
import json
import os
import shutil
import socket
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Failure, check, free_tcp_port, free_udp_port, http_get, run_test,  # noqa: E402
                     wait_for)

EXPORTER, SIM, RULES, DASHBOARD = sys.argv[1:5]
TIMEOUT = "8s"  # the exporter's receiver timeout, short to see a receiver leave

# kind, address, MAC, status port, password
RECEIVERS = [
    (12, "127.0.0.2", "02:A7:3C:00:00:01", 6516, True),
    (6, "127.0.0.3", "02:A7:3C:00:00:02", 8309, False),
    (15, "127.0.0.4", "02:A7:3C:00:00:03", 6516, True),
    (5, "127.0.0.5", "02:A7:3C:00:00:04", 17525, False),
]
# What the simulator's default figures are, by the console's conversion:
# main family 140 - AGC/2 with AGC 120; kind 6 by its table at 120.
STRENGTH = {"02:A7:3C:00:00:01": 80, "02:A7:3C:00:00:02": 61, "02:A7:3C:00:00:03": 80}


class Prometheus:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"

    def query(self, expr):
        status, body = http_get(self.base + "/api/v1/query?" + urllib.parse.urlencode({"query": expr}))
        answer = json.loads(body)
        if status != 200 or answer.get("status") != "success":
            raise Failure(f"query {expr!r}: {status} {body[:300]}")
        return answer["data"]["result"]

    def values(self, expr):
        """{mac: value} of an instant vector."""
        return {r["metric"].get("mac"): float(r["value"][1]) for r in self.query(expr)}


def start_simulator(processes, control_port):
    argv = [SIM, "--control-port", str(control_port), "--select-listen", "none"]
    for kind, ip, mac, port, password in RECEIVERS:
        spec = f"kind={kind},ip={ip},mac={mac.replace(':', '-')},status-to=127.0.0.1:{port},interval=500"
        if password:
            spec += ",password-env=KT3_TEST_RECEIVER_PASSWORD"
        argv += ["--receiver", spec]
    env = dict(os.environ, KT3_TEST_RECEIVER_PASSWORD="prom1")
    sim = processes.start("kt3-sim", argv, env=env)
    wait_for("the simulator", lambda: "kt3-sim ready" in processes.log("kt3-sim") or sim.poll() is not None)
    check(sim.poll() is None, "kt3-sim ended")


def control(port, line):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(10)
        s.sendto(line.encode(), ("127.0.0.1", port))
        answer = s.recv(512).decode()
    check(not answer.startswith("error"), f"kt3-sim control {line!r}: {answer}")


def start_prometheus(processes, exporter_port, port):
    config = os.path.join(processes.work, "prometheus.yml")
    with open(config, "w") as f:
        f.write(f"""global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - {RULES}
scrape_configs:
  - job_name: kt3
    static_configs:
      - targets: ['127.0.0.1:{exporter_port}']
""")
    processes.start("prometheus", [
        "prometheus", f"--config.file={config}", f"--storage.tsdb.path={processes.work}/data",
        f"--web.listen-address=127.0.0.1:{port}", "--log.level=warn"])
    server = Prometheus(port)
    wait_for("Prometheus to be ready", lambda: http_get(server.base + "/-/ready")[0] == 200)
    return server


def dashboard_queries():
    with open(DASHBOARD) as f:
        dashboard = json.load(f)
    for panel in dashboard["panels"]:
        for target in panel.get("targets", []):
            expr = target["expr"].replace("$receiver", ".*").replace("$__rate_interval", "1m")
            yield panel["title"], expr


def body(processes):
    control_port = free_udp_port()
    exporter_port = free_tcp_port()
    start_simulator(processes, control_port)
    exporter = processes.start("kt3-exporter", [
        EXPORTER, "--bind-address", "127.0.0.1", "--web.listen-address", f"127.0.0.1:{exporter_port}",
        "--receiver.timeout", TIMEOUT])
    wait_for("the exporter", lambda: http_get(f"http://127.0.0.1:{exporter_port}/")[0] == 200)
    server = start_prometheus(processes, exporter_port, free_tcp_port())

    macs = {mac for _, _, mac, _, _ in RECEIVERS}
    up = wait_for("every receiver up in Prometheus",
                  lambda: (lambda v: v if set(v) == macs and all(x == 1 for x in v.values()) else None)(
                      server.values("kt3_receiver_up")))
    info = {r["metric"]["mac"]: r["metric"] for r in server.query("kt3_receiver_info")}
    for kind, ip, mac, _, _ in RECEIVERS:
        check(info[mac]["ip"] == ip and info[mac]["kind"] == str(kind), f"kt3_receiver_info of {mac}: {info[mac]}")
        check(info[mac]["kind_name"].startswith("KT3 "), f"kind_name of {mac}: {info[mac]}")
    check(server.values("kt3_signal_strength_percent") == STRENGTH,
          f"signal strength: {server.values('kt3_signal_strength_percent')}")
    locked = server.values("kt3_data_locked")
    check(locked == {mac: 1 for mac in STRENGTH}, f"data lock: {locked} (kind 5 reports none)")
    check(server.values("kt3_viterbi_bit_error_ratio")["02:A7:3C:00:00:01"] == 2.91e-07, "VBER")
    check(server.query("kt3_exporter_reports_total > 0"), "no reports counted")

    # Every query of the dashboard is valid and finds its series.
    wait_for("two samples for rate()", lambda: server.query("count_over_time(kt3_receiver_up[1m]) > 2"))
    for title, expr in dashboard_queries():
        check(server.query(expr), f"dashboard panel {title!r}: {expr} finds nothing")

    # Data lock lost: the series drops at once, the alert waits a minute.
    control(control_port, "127.0.0.2 data-lock off")
    wait_for("kt3_data_locked 0", lambda: server.values('kt3_data_locked{mac="02:A7:3C:00:00:01"}') ==
             {"02:A7:3C:00:00:01": 0})
    wait_for("KT3DataLockLost pending", lambda: server.query(
        'ALERTS{alertname="KT3DataLockLost",alertstate="pending",mac="02:A7:3C:00:00:01"}'))
    check(server.values("kt3_data_locked")["02:A7:3C:00:00:03"] == 1, "another receiver lost data lock too")

    # Silenced: down after 2.5 intervals, then gone after the timeout.
    control(control_port, "127.0.0.3 status off")
    wait_for("kt3_receiver_up 0", lambda: server.values('kt3_receiver_up{mac="02:A7:3C:00:00:02"}') ==
             {"02:A7:3C:00:00:02": 0})
    wait_for("KT3ReceiverSilent pending", lambda: server.query(
        'ALERTS{alertname="KT3ReceiverSilent",alertstate="pending",mac="02:A7:3C:00:00:02"}'))
    wait_for("the silent receiver to leave", lambda: not server.query('kt3_receiver_up{mac="02:A7:3C:00:00:02"}'))
    check(server.query('ALERTS{alertname="KT3ReceiverSilent",mac="02:A7:3C:00:00:02"}'),
          "the silence alert ended when the receiver left the exporter")
    rest = server.values("kt3_receiver_up")
    check(rest == {m: 1 for m in macs - {"02:A7:3C:00:00:02"}}, f"the others: {rest}")

    check(processes.stop(exporter) == 0, "kt3-exporter did not end cleanly on SIGTERM")


if __name__ == "__main__":
    if shutil.which("prometheus") is None:
        print("prometheus not installed (scripts/install-deps installs it): skipped")
        sys.exit(77)
    sys.exit(run_test(body))
