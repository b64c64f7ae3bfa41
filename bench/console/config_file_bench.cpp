// SPDX-License-Identifier: Apache-2.0
// Saving and loading a configuration file through the console core against
// the simulator at the protocol's own timings, next to the floor the protocol
// sets: 30 ms after each send plus the loopback round trip per exchange, the
// 600 ms pause before the CAM write's status request, and for the tuning the
// status reports it waits for (half an interval, then two whole ones).
//
// Binds the status ports on 127.0.0.1; run it in its own network namespace
// (tests/netns-run build/.../config_file_bench).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kt3console/config_commands.h"
#include "kt3console/library.h"
#include "kt3sim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStatusIntervalMs = 100;
constexpr int kIterations = 6;

struct Target {
  unsigned kind = 0;
  std::unique_ptr<kt3console::ReceiverLink> link;
  kt3::ReceiverStatus status;
  std::string path;
};

struct Row {
  std::string name;
  double exchanges = 0;
  double extraMs = 0;
  std::string extraWhat;
  double floorMs = 0;
  double meanMs = 0;
  int failures = 0;
};

std::vector<Row> rows;
double rttMs = 0;

double LoopbackRoundTripMs() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kt3::kPortStatusRequest);
  inet_pton(AF_INET, "127.0.0.2", &to.sin_addr);
  ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  std::vector<std::uint8_t> reply(1500);
  double totalMs = 0;
  int answered = 0;
  for (int i = 0; i < 50; ++i) {
    const auto start = Clock::now();
    ::send(fd, "GGHHII", 6, 0);
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 1000) == 1 && ::recv(fd, reply.data(), reply.size(), 0) > 0) {
      totalMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      ++answered;
    }
  }
  ::close(fd);
  return answered ? totalMs / answered : 0;
}

void Register(const std::string& name, double exchanges, double extraMs, const std::string& extraWhat,
              std::function<bool()> run) {
  const std::size_t index = rows.size();
  rows.push_back(Row{name, exchanges, extraMs, extraWhat});
  benchmark::RegisterBenchmark(
      name.c_str(),
      [index, run](benchmark::State& state) {
        Row& row = rows[index];
        double totalMs = 0;
        int done = 0;
        for (auto _ : state) {
          const auto start = Clock::now();
          if (!run()) ++row.failures;
          const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
          state.SetIterationTime(ms / 1000.0);
          totalMs += ms;
          ++done;
        }
        row.floorMs = row.exchanges * (30.0 + rttMs) + row.extraMs;
        row.meanMs = totalMs / done;
        state.counters["floor_ms"] = row.floorMs;
        state.counters["over_floor_%"] = 100.0 * (row.meanMs - row.floorMs) / row.floorMs;
      })
      ->Iterations(kIterations)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime();
}

bool Save(Target& t) {
  const kt3console::SaveRead read = kt3console::ReadConfiguration(*t.link, t.kind, t.status);
  return read.document && kt3console::WriteConfigFile(t.path, *read.document);
}

bool Load(Target& t) {
  const std::optional<std::string> text = kt3console::ReadConfigFile(t.path);
  if (!text) return false;
  const kt3console::LoadParse parsed = kt3console::ParseConfigDocument(*text, t.kind, false);
  return parsed.plan && kt3console::ApplyLoadPlan(*t.link, *parsed.plan).applied;
}

void PrintTable() {
  std::printf("\nloopback round trip %.3f ms; status reports every %d ms\n\n", rttMs, kStatusIntervalMs);
  std::printf("%-34s %9s %-34s %9s %9s %8s %7s\n", "operation", "exchanges", "plus", "floor ms", "mean ms",
              "ratio", "failed");
  for (const Row& r : rows) {
    std::printf("%-34s %9.0f %-34s %9.1f %9.1f %8.3f %7d\n", r.name.c_str(), r.exchanges,
                r.extraWhat.empty() ? "-" : r.extraWhat.c_str(), r.floorMs, r.meanMs, r.meanMs / r.floorMs,
                r.failures);
  }
}

}  // namespace

int main(int argc, char** argv) {
  kt3sim::Simulator sim;
  kt3::LibrarySettings settings;  // the protocol's timings
  settings.statusBindAddress = {127, 0, 0, 1};
  const auto library = kt3console::MakeFlatLibrary(settings);

  Target iota, sigma;
  iota.kind = 12;
  sigma.kind = 15;
  for (auto [target, last, port] : {std::tuple{&iota, 2, 6516}, std::tuple{&sigma, 3, 8309}}) {
    kt3sim::ReceiverConfig rx;
    rx.kind = static_cast<std::uint16_t>(target->kind);
    rx.ip = {127, 0, 0, static_cast<std::uint8_t>(last)};
    rx.mac = {0x02, 0xA7, 0x3C, 0, 0, static_cast<std::uint8_t>(last)};
    rx.password = "bench";
    rx.statusDestinationPort = static_cast<std::uint16_t>(port);
    rx.statusIntervalMs = kStatusIntervalMs;
    rx.customize = [](kt3sim::ReceiverState& s) {
      for (std::size_t i = 0; i < 32; ++i)
        s.pidTable.pidWords[i] = static_cast<std::uint16_t>((1 << 13) | (0x100 + i));
      for (std::size_t i = 0; i < 16; ++i) {
        s.pidTable.destinations[i] = {{127, 0, 1, static_cast<std::uint8_t>(i)},
                                      static_cast<std::uint16_t>(5000 + i)};
        s.pidTable.destinationMasks[i] = static_cast<std::uint16_t>(0x8000 >> i);
        s.pat.programNumbers[i] = static_cast<std::uint16_t>(1 + i);
        s.pat.pmtPids[i] = static_cast<std::uint16_t>(0x200 + i);
        s.ipRemap.rules[i] = {
            1, 64, {10, 0, 0, static_cast<std::uint8_t>(1 + i)}, {10, 1, 0, 1}, {255, 255, 255, 255}};
      }
      s.ipRemap.enabled = 1;
      s.cam.watchdog = 30;
    };
    sim.AddReceiver(rx);
    sim.Start();
    kt3::DeviceInfo info;
    info.ip = rx.ip;
    info.mac = rx.mac;
    info.statusPort = rx.statusDestinationPort;
    info.kind = rx.kind;
    kt3::ResultCode error = 0;
    const kt3::ReceiverHandle handle = library->OpenReceiver(info, 2000, error);
    if (handle == nullptr) {
      std::fprintf(stderr, "cannot open kind %u: %s\n", target->kind, kt3::FormatResultCode(error).c_str());
      return 1;
    }
    target->link = std::make_unique<kt3console::ReceiverLink>(*library, handle);
    target->link->SetPassword("bench");
    if (target->link->GetStatus(target->status) != kt3::kSuccess) return 1;
    target->path =
        (std::filesystem::temp_directory_path() / ("kt3_bench_" + std::to_string(target->kind) + ".xml"))
            .string();
  }
  rttMs = LoopbackRoundTripMs();
  const double tuning = 2.5 * kStatusIntervalMs;
  const double poll = settings.timing.pollPauseMs;
  // Reads: PID table, PAT, CAM watchdog, CAM programs; PID table, remap table.
  // One bare table read: what a single exchange costs on this machine now,
  // against which the saves' share of overhead can be judged.
  Register("one GetPat (reference)", 1, 0, "", [&] {
    kt3::PatTable pat;
    return iota.link->GetPat(pat) == kt3::kSuccess;
  });
  // The save's own share: the file written to a temporary file, flushed to
  // disk and renamed (no exchange; the floor shown is 1 ms for scale).
  Register("write the file alone", 0, 1, "no exchange (1 ms for scale)",
           [&] { return kt3console::WriteConfigFile(iota.path, "<KT3_CONFIG/>"); });
  Register("save kind 12", 4, 0, "", [&] { return Save(iota); });
  Register("save kind 15", 2, 0, "", [&] { return Save(sigma); });
  // Writes: tuning 1, watchdog 1, CAM programs 2, PAT 1, PID table 2 (echo
  // and read-back); tuning 1, PID table 2, remap table 1.
  Register("load kind 12", 7, tuning + poll, "2.5 report intervals + CAM poll pause",
           [&] { return Load(iota); });
  Register("load kind 15", 4, tuning, "2.5 report intervals", [&] { return Load(sigma); });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTable();
  std::remove(iota.path.c_str());
  std::remove(sigma.path.c_str());
  return 0;
}
