// SPDX-License-Identifier: Apache-2.0
// Simulator capacity: 256 receivers reporting once a second each (achieved
// report rate and CPU use), and commands answered per second. Loopback only;
// the receivers live on 127.2.0.0/16 and report to an ephemeral local port so
// the bench never meets a test on the fixed ports.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "../../tests/sim/udp.h"
#include "../../tests/sim/wire.h"
#include "kt3sim/commands.h"
#include "kt3sim/simulator.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kPassword = "bench";

// Adds user and system time, seconds and microseconds, for the whole process (RUSAGE_SELF) or just
// the calling thread (RUSAGE_THREAD).
double CpuSeconds(int who = RUSAGE_SELF) {
  rusage u{};
  ::getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

kt3sim::ReceiverConfig Receiver(int index, std::uint16_t statusPort, int intervalMs) {
  kt3sim::ReceiverConfig rx;
  rx.kind = static_cast<std::uint16_t>(10 + index % 6);
  rx.ip = {127, 2, static_cast<std::uint8_t>(index / 250), static_cast<std::uint8_t>(2 + index % 250)};
  rx.mac = {0x02, 0xA7, 0x3C, 0x00, static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
  rx.password = kPassword;
  rx.statusDestinationPort = statusPort;
  rx.statusIntervalMs = intervalMs;
  rx.drift = true;
  return rx;
}

// Finds a free port for the status listener.
std::uint16_t FreePort() {
  for (std::uint16_t port = 41000; port < 42000; ++port) {
    simtest::Udp probe({127, 0, 0, 1}, port);
    if (probe.bound()) return port;
  }
  return 0;
}

// state.range(0) sets the receiver count (256 via Arg). KT3_BENCH_SECONDS sets the measured
// seconds, default 10.
void BM_StatusReports256(benchmark::State& state) {
  const int receivers = static_cast<int>(state.range(0));
  const char* env = std::getenv("KT3_BENCH_SECONDS");
  const int seconds = env ? std::atoi(env) : 10;
  const std::uint16_t port = FreePort();
  simtest::Udp listener({127, 0, 0, 1}, port);
  kt3sim::Simulator sim;
  for (int i = 0; i < receivers; ++i) sim.AddReceiver(Receiver(i, port, 1000));
  for (auto _ : state) {
    sim.Start();
    std::this_thread::sleep_for(1500ms);  // let the staggered first reports settle
    // Discards every report that arrived during the settling, so the count covers only the
    // measured window.
    while (listener.Receive(0)) {
    }
    const double cpu0 = CpuSeconds();
    const double listener0 = CpuSeconds(RUSAGE_THREAD);
    const auto t0 = std::chrono::steady_clock::now();
    std::uint64_t got = 0;
    // Counts each datagram that arrives, waiting at most 100 ms per call, until the measured
    // seconds have passed.
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(seconds)) {
      if (listener.Receive(100)) ++got;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The listener runs on this thread; what remains is the simulator's event thread.
    const double cpu = (CpuSeconds() - cpu0) - (CpuSeconds(RUSAGE_THREAD) - listener0);
    sim.Stop();
    // With 1000 ms intervals the expected rate equals the receiver count, e.g. 256 reports a
    // second, to compare with reports_per_s.
    state.SetIterationTime(wall);
    state.counters["reports_per_s"] = static_cast<double>(got) / wall;
    state.counters["expected_per_s"] = receivers;
    // CPU here excludes the listener thread, e.g. 0.5 s over 10 s of wall time is 5 %.
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
  }
}
BENCHMARK(BM_StatusReports256)->Arg(256)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Builds an 88-byte zeroed command with 16-bit values at offsets 0 and 2 (the second is the
// program), then signs it at offset 66 with the MAC and the bench password.
simtest::Bytes SignedPatWrite(const simtest::Mac& mac, std::uint16_t program) {
  simtest::Bytes d(88, 0);
  simtest::Put16(d, 0, 2);
  simtest::Put16(d, 2, program);
  simtest::Sign(d, 66, mac, kPassword);
  return d;
}

// One client, one command at a time: each answered before the next goes out.
void BM_CommandRoundTrip(benchmark::State& state) {
  kt3sim::Simulator sim;
  // Status port 9 and interval 0 as given; the kind is then forced to 12.
  auto rx = Receiver(0, 9, 0);
  rx.kind = 12;
  sim.AddReceiver(rx);
  sim.Start();
  simtest::Udp client;
  client.Connect(rx.ip, kt3sim::kPortPat);
  const auto command = SignedPatWrite(rx.mac, 5);
  const double cpu0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  std::int64_t lost = 0;
  // Each iteration waits up to 1000 ms for the answer before sending again. An unanswered command
  // is counted as lost and is not retried.
  for (auto _ : state) {
    client.Send(command);
    if (!client.Receive(1000)) ++lost;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.SetItemsProcessed(state.iterations());
  state.counters["lost"] = static_cast<double>(lost);
  // This share covers the whole process, client included, over the full loop.
  state.counters["cpu_percent"] = 100.0 * (CpuSeconds() - cpu0) / wall;
}
BENCHMARK(BM_CommandRoundTrip)->UseRealTime()->MinTime(2.0);

// Many clients at once across 64 receivers, 16 commands in flight.
void BM_CommandsInFlight(benchmark::State& state) {
  kt3sim::Simulator sim;
  constexpr int kReceivers = 64, kClients = 16;
  std::vector<kt3sim::ReceiverConfig> configs;
  for (int i = 0; i < kReceivers; ++i) {
    configs.push_back(Receiver(i, 9, 0));
    configs.back().kind = 12;
    sim.AddReceiver(configs.back());
  }
  sim.Start();
  std::vector<std::unique_ptr<simtest::Udp>> clients;
  std::vector<simtest::Bytes> commands;
  for (int c = 0; c < kClients; ++c) {
    clients.push_back(std::make_unique<simtest::Udp>());
    // Client c talks to receiver c * 4 (0, 4, ..., 60), each with a command signed with that
    // receiver's MAC.
    clients.back()->Connect(configs[c * (kReceivers / kClients)].ip, kt3sim::kPortPat);
    commands.push_back(
        SignedPatWrite(configs[c * (kReceivers / kClients)].mac, static_cast<std::uint16_t>(c)));
  }
  std::int64_t lost = 0;
  // All 16 commands go out before any answer is read, so up to 16 are in flight; items processed
  // are iterations times 16.
  for (auto _ : state) {
    for (int c = 0; c < kClients; ++c) clients[c]->Send(commands[c]);
    for (int c = 0; c < kClients; ++c) {
      if (!clients[c]->Receive(1000)) ++lost;
    }
  }
  state.SetItemsProcessed(state.iterations() * kClients);
  state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_CommandsInFlight)->UseRealTime()->MinTime(2.0);

// The decoder alone: a signed table write judged and applied.
void BM_DecodeSignedWrite(benchmark::State& state) {
  // No sockets: HandleCommand runs directly on this state. The signature uses s.mac as the state
  // was built, and one KeyCache serves all iterations.
  kt3sim::ReceiverState s;
  s.kind = 12;
  s.password = simtest::Pw(kPassword);
  const auto command = SignedPatWrite(s.mac, 5);
  kt3sim::KeyCache cache;
  kt3sim::CommandContext context;
  context.keyCache = &cache;
  for (auto _ : state) {
    auto out = kt3sim::HandleCommand(s, kt3sim::kPortPat, command, context);
    // Keeps the result from being optimized away, so each iteration does the full decode.
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeSignedWrite);

}  // namespace

BENCHMARK_MAIN();
