#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""kt3-exporter's web side as a scraper meets it: TLS and basic auth by curl,
HEAD, several listen addresses (IPv6 and host names too), a busy port named
in the error, idle and slow clients beside scrapes, a slow client at
SIGTERM, and log lines in either format. Loopback only.

    exporter_web_test.py KT3_EXPORTER
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, free_tcp_port, http_get, run_test, wait_for  # noqa: E402

EXPORTER = sys.argv[1]
# "scrape-me" at cost 5.
HASH = "$2b$05$abcdefghijklmnopqrstuuuThTKwrGjGDwr9keMpUmIYOfXrvmflO"
# Each curl gives up after this: a scrape that waits behind other clients
# fails instead of hanging the test. It measures nothing.
CURL_GIVE_UP = "20"


def curl(*args):
    """Status code and body of one request; 0 when no answer came."""
    result = subprocess.run(["curl", "-sS", "--max-time", CURL_GIVE_UP, "-o", "-", "-w", "\n%{http_code}", *args],
                            capture_output=True, text=True, timeout=60)
    body, _, code = result.stdout.rpartition("\n")
    return int(code or 0), body, result.stderr


def start(processes, name, *args):
    return processes.start(name, [EXPORTER, "--bind-address", "127.0.0.1", *args])


def tls_and_auth(processes):
    work = processes.work
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", f"{work}/key.pem", "-out", f"{work}/cert.pem", "-days", "2", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
                   check=True, capture_output=True, timeout=60)
    config = f"{work}/web.yml"
    with open(config, "w") as f:
        f.write(f"tls_server_config:\n  cert_file: cert.pem\n  key_file: key.pem\n"
                f"basic_auth_users:\n  prometheus: {HASH}\n")
    port = free_tcp_port()
    exporter = start(processes, "tls", "--web.listen-address", f"127.0.0.1:{port}", "--web.config.file", config)
    url = f"https://127.0.0.1:{port}/metrics"
    ca = ["--cacert", f"{work}/cert.pem"]
    wait_for("the TLS port", lambda: curl(*ca, url)[0] != 0)
    code, body, _ = curl(*ca, "-u", "prometheus:scrape-me", url)
    check(code == 200 and "kt3_exporter_build_info{" in body, f"TLS scrape with the password: {code}")
    for who in (["-u", "prometheus:scrape-mE"], ["-u", "nobody:scrape-me"], []):
        code, body, _ = curl(*ca, *who, url)
        check(code == 401 and "kt3_" not in body, f"{who or 'no credentials'}: {code}")
    code, _, _ = curl(*ca, "-u", "prometheus:wrong", "-I", url)
    check(code == 401, f"HEAD without the right password: {code}")
    # Plain HTTP on the TLS port gets no metrics.
    code, body, _ = curl(f"http://127.0.0.1:{port}/metrics")
    check("kt3_" not in body and code != 200, f"plain HTTP on the TLS port: {code}")

    # Basic auth without TLS, the users reread on SIGHUP.
    with open(config, "w") as f:
        f.write(f"basic_auth_users:\n  prometheus: {HASH}\n")
    port = free_tcp_port()
    plain = start(processes, "auth", "--web.listen-address", f"127.0.0.1:{port}", "--web.config.file", config)
    url = f"http://127.0.0.1:{port}/metrics"
    wait_for("the port", lambda: curl(url)[0] != 0)
    check(curl("-u", "prometheus:scrape-me", url)[0] == 200, "basic auth over HTTP")
    check(curl(url)[0] == 401, "no credentials over HTTP")
    with open(config, "w") as f:
        f.write(f"basic_auth_users:\n  grafana: {HASH}\n")
    plain.send_signal(signal.SIGHUP)
    wait_for("the users reread", lambda: curl("-u", "grafana:scrape-me", url)[0] == 200)
    check(curl("-u", "prometheus:scrape-me", url)[0] == 401, "a user removed from the file still gets in")
    for process in (exporter, plain):
        check(processes.stop(process) == 0, "SIGTERM")


def addresses_and_head(processes):
    port = free_tcp_port()
    second = free_tcp_port()
    exporter = start(processes, "addresses", "--web.listen-address", f"localhost:{port}",
                     "--web.listen-address", f"[::1]:{second}", "--log.format", "json")
    wait_for("the first address", lambda: curl(f"http://127.0.0.1:{port}/")[0] == 200)
    check(curl("-g", f"http://[::1]:{second}/metrics")[0] == 200, "the IPv6 address")
    result = subprocess.run(["curl", "-sS", "--max-time", CURL_GIVE_UP, "-I", f"http://127.0.0.1:{port}/metrics"],
                            capture_output=True, text=True, timeout=60)
    check(result.stdout.startswith("HTTP/1.1 200") and "text/plain; version=0.0.4" in result.stdout,
          f"HEAD /metrics: {result.stdout!r}")
    check(curl("-X", "POST", f"http://127.0.0.1:{port}/metrics")[0] == 405, "POST is not refused")
    check(curl(f"http://127.0.0.1:{port}/nothing")[0] == 404, "an unknown path")

    # The same port again: the message names the address and the reason.
    busy = subprocess.run([EXPORTER, "--bind-address", "127.0.0.1", "--web.listen-address", f"127.0.0.1:{port}"],
                          capture_output=True, text=True, timeout=60)
    check(busy.returncode == 1, f"a busy port: exit {busy.returncode}")
    check(f"cannot listen on 127.0.0.1:{port}: address already in use" in busy.stderr, f"busy: {busy.stderr}")

    check(processes.stop(exporter) == 0, "SIGTERM")
    lines = [l for l in processes.log("addresses").splitlines() if l.strip()]
    check(lines, "nothing logged")
    for line in lines:
        entry = json.loads(line)  # every line is JSON
        check({"time", "level", "msg"} <= set(entry), f"log line without its fields: {line}")
    messages = [json.loads(l)["msg"] for l in lines]
    check("started" in messages and messages.count("listening") == 2 and "stopped" in messages,
          f"start, listening and stop not logged: {messages}")


def idle_and_slow_clients(processes):
    """Clients that connect and send nothing, or a header a byte a second,
    from other addresses: every scrape beside them is answered."""
    port = free_tcp_port()
    exporter = start(processes, "busy", "--web.listen-address", f"127.0.0.1:{port}")
    url = f"http://127.0.0.1:{port}/metrics"
    wait_for("the port", lambda: curl(url)[0] == 200)
    clients = []
    for n in range(40):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind((f"127.0.0.{20 + n % 4}", 0))
        s.settimeout(30)
        try:
            s.connect(("127.0.0.1", port))
        except OSError:
            s.close()
            continue
        clients.append(s)
    slow = clients[:8]
    scrapes = 0
    for second in range(6):
        for s in slow:
            try:
                s.send(b"GET /metrics HTTP/1.1\r\nX"[second:second + 1])
            except OSError:
                pass
        code, _, _ = curl(url)
        check(code == 200, f"scrape {second} beside {len(clients)} idle or slow clients: {code}")
        scrapes += 1
        time.sleep(1)
    # An idle client is let go after a few seconds of silence.
    idle = clients[-1]
    idle.settimeout(60)
    check(idle.recv(1) == b"", "an idle connection is kept open")

    # A client in the middle of its request at SIGTERM does not hold the exit.
    stuck = socket.create_connection(("127.0.0.1", port), timeout=30)
    stuck.send(b"GET /metrics HTTP/1.1\r\nHost: x\r\n")
    exporter.send_signal(signal.SIGTERM)
    try:
        exporter.wait(20)
    except subprocess.TimeoutExpired:
        check(False, "SIGTERM waits for a slow client")
    check(exporter.returncode == 0, f"SIGTERM: exit {exporter.returncode}")
    for s in clients + [stuck]:
        s.close()


def body(processes):
    tls_and_auth(processes)
    addresses_and_head(processes)
    idle_and_slow_clients(processes)


if __name__ == "__main__":
    for tool in ("curl", "openssl"):
        if shutil.which(tool) is None:
            print(f"{tool} not installed (scripts/install-deps installs it): skipped")
            sys.exit(77)
    sys.exit(run_test(body))
