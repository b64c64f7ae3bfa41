// SPDX-License-Identifier: Apache-2.0
// Every command against the simulator at the protocol's own timings, next to
// the floor the protocol sets: the 30 ms pause after each send plus the
// loopback round trip, times the exchanges the command needs, plus the 600 ms
// pause before a status request and, for confirmations by status report, the
// reports the command has to wait for.
//
// Binds the status ports on 127.0.0.1; run it in its own network namespace
// (tests/netns-run build/.../commands_bench) so it meets no other listener.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kt3comm/api.h"
#include "kt3comm/kinds.h"
#include "kt3sim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
// Each receiver reports every 100 ms, so a wait of 2.5 reports adds 250 ms to a floor.
constexpr int kStatusIntervalMs = 100;
// Every registered benchmark runs exactly this many iterations, and each row's mean is taken over
// them.
constexpr int kIterations = 8;

// The simulator and the library must share this key and increment, so both Config and settings
// build them from here; repeated calls yield the same values.
kt3::CipherSettings BenchCipher() {
  kt3::CipherSettings c;
  for (std::size_t i = 0; i < 16; ++i) c.key[i] = static_cast<std::uint8_t>(0x30 + i);
  c.increment = 0x2468ACE1;
  return c;
}

// Pairs the simulator's id for a receiver, used to wait on its mode, with the library handle the
// commands go through.
struct Receiver {
  kt3sim::ReceiverId id = 0;
  kt3::ReceiverHandle handle = nullptr;
};

struct Bench {
  // sim is built from the static Config because it is the first member and must exist before any
  // Add.
  Bench() : sim(Config()) {}
  // Every handle is closed before the simulator stops.
  ~Bench() {
    for (auto& [name, r] : receivers) kt3::CloseReceiver(r.handle);
    sim.Stop();
  }
  // Reboot silence, bootloader window and announce interval are cut to 10 to 20 ms so the reboot
  // rows and their waits finish quickly.
  static kt3sim::SimulatorConfig Config() {
    kt3sim::SimulatorConfig config;
    config.cipher = kt3sim::CipherConfig{BenchCipher().key, BenchCipher().increment};
    config.rebootSilenceMs = 10;
    config.bootloaderWindowMs = 20;
    config.announceIntervalMs = 10;
    return config;
  }

  // Adds a receiver at 127.0.0.<last> with a MAC ending in last, starts the simulator and opens a
  // handle with a 2000 ms timeout; on failure it prints the decoded result code and returns false
  // without storing the receiver. main passes a different statusPort for each receiver.
  bool Add(const std::string& name, unsigned kind, std::uint8_t last, std::uint16_t statusPort, bool direct) {
    kt3sim::ReceiverConfig rx;
    rx.kind = static_cast<std::uint16_t>(kind);
    rx.ip = {127, 0, 0, last};
    rx.mac = {0x02, 0xA7, 0x3C, 0, 0, last};
    rx.password = "bench";
    rx.statusDestinationIp = {127, 0, 0, 1};
    rx.statusDestinationPort = statusPort;
    rx.statusIntervalMs = kStatusIntervalMs;
    Receiver r;
    r.id = sim.AddReceiver(rx);
    sim.Start();
    kt3::DeviceInfo info;
    info.ip = rx.ip;
    info.mac = rx.mac;
    info.statusPort = statusPort;
    info.kind = static_cast<std::uint16_t>(kind);
    kt3::ResultCode error = 0;
    // direct selects OpenReceiverDirect; main uses it only for epsilon, whose rows count a second
    // exchange and a poll pause instead of status reports.
    r.handle = direct ? kt3::OpenReceiverDirect(info, 2000, error, &settings)
                      : kt3::OpenReceiver(info, 2000, error, &settings);
    if (!r.handle) {
      std::fprintf(stderr, "cannot open %s: %s\n", name.c_str(), kt3::FormatResultCode(error).c_str());
      return false;
    }
    kt3::SetPassword(r.handle, "bench");
    receivers[name] = r;
    return true;
  }

  kt3sim::Simulator sim;
  // Only the status bind address and the shared cipher differ from the default settings.
  kt3::LibrarySettings settings = [] {
    kt3::LibrarySettings s;  // the protocol's timings
    s.statusBindAddress = {127, 0, 0, 1};
    s.cipher = BenchCipher();
    return s;
  }();
  // Keyed by the names the Register lambdas pass to H; a name missing here makes at() throw.
  std::map<std::string, Receiver> receivers;
};

// Mean round trip of a status request straight to the simulator, no pause.
double LoopbackRoundTripMs() {
  // Connects a UDP socket to iota's address on the status request port, so send and recv need no
  // address.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kt3::kPortStatusRequest);
  inet_pton(AF_INET, "127.0.0.2", &to.sin_addr);
  ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  const char request[] = "GGHHII";
  std::vector<std::uint8_t> reply(1500);
  constexpr int kTrips = 50;
  double totalMs = 0;
  int answered = 0;
  // A trip unanswered within 1000 ms is left out of the mean; if none is answered the result is 0
  // and each floor then counts only the 30 ms pause per exchange.
  for (int i = 0; i < kTrips; ++i) {
    const auto start = Clock::now();
    ::send(fd, request, 6, 0);
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 1000) == 1 && ::recv(fd, reply.data(), reply.size(), 0) > 0) {
      totalMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      ++answered;
    }
  }
  ::close(fd);
  return answered ? totalMs / answered : 0;
}

// One line of the printed table: what Register is given, plus the floor, mean and failure count
// the benchmark lambda fills in.
struct Row {
  std::string name;
  double exchanges = 0;
  double extraMs = 0;  // protocol pauses and status reports waited for
  std::string extraWhat;
  double floorMs = 0;
  double meanMs = 0;
  int failures = 0;
};

// Rows are pushed at registration, filled in as each benchmark runs, and read by PrintTable after
// all runs.
std::vector<Row> rows;
// Set in main before RegisterAll, which reads its settings, and used by H and the after callbacks.
Bench* bench = nullptr;
// Measured before the benchmarks run; each row's floor is computed from it at the end of that
// row's run.
double rttMs = 0;

using Command = std::function<kt3::ResultCode(int iteration)>;

// Each lambda captures its row's index rather than a reference, because later push_backs may
// reallocate rows before any benchmark runs.
void Register(const std::string& name, double exchanges, double extraMs, const std::string& extraWhat,
              Command command, std::function<void()> after = {}) {
  const std::size_t index = rows.size();
  rows.push_back(Row{name, exchanges, extraMs, extraWhat});
  benchmark::RegisterBenchmark(
      name.c_str(),
      [index, command, after](benchmark::State& state) {
        Row& row = rows[index];
        double totalMs = 0;
        int done = 0;
        // The iteration count is passed to the command so successive writes carry different
        // values, e.g. SetPat writes program number 1 on the first iteration and 2 on the next.
        for (auto _ : state) {
          const auto start = Clock::now();
          if (command(done) != kt3::kSuccess) ++row.failures;
          const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
          // With manual time only the command call is counted.
          state.SetIterationTime(ms / 1000.0);
          totalMs += ms;
          ++done;
          // Outside the measured time: e.g. waiting for a rebooted receiver.
          if (after) after();
        }
        // Worked example: SetTuning status mode is 1 exchange plus 250 ms, so with a 0.1 ms round
        // trip the floor is 30.1 + 250 = 280.1 ms, and a mean of 294 ms gives over_floor_% of
        // about 5.
        row.floorMs = row.exchanges * (30.0 + rttMs) + row.extraMs;
        row.meanMs = totalMs / done;
        state.counters["floor_ms"] = row.floorMs;
        state.counters["over_floor_%"] = 100.0 * (row.meanMs - row.floorMs) / row.floorMs;
        state.counters["failures"] = row.failures;
      })
      ->Iterations(kIterations)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime();
}

// Looks up a handle by receiver name; at() throws if that receiver was never added.
kt3::ReceiverHandle H(const char* name) { return bench->receivers.at(name).handle; }

void RegisterAll() {
  // The pause before a status request, added to the rows that confirm by a second exchange after
  // it.
  const double poll = bench->settings.timing.pollPauseMs;
  // WaitFreshStatus twice and WaitStatus: three reports sent after the call.
  // The first comes after half an interval on average (the receiver's phase
  // is unrelated to the command), the other two a full interval each.
  const double twoReports = 2.5 * kStatusIntervalMs;

  // The callback waits up to 2 s for the rebooted receiver to be in application mode again before
  // the next iteration sends to it.
  Register(
      "RebootReceiver plain (kind 4)", 1, 0, "", [](int) { return kt3::RebootReceiver(H("gamma")); },
      [] {
        bench->sim.WaitForMode(bench->receivers.at("gamma").id, kt3sim::Mode::Application,
                               std::chrono::seconds(2));
      });
  Register(
      "RebootReceiver signed (kind 12)", 1, 0, "", [](int) { return kt3::RebootReceiver(H("iota")); },
      [] {
        bench->sim.WaitForMode(bench->receivers.at("iota").id, kt3sim::Mode::Application,
                               std::chrono::seconds(2));
      });
  Register("ResetCam (kind 12)", 1, 0, "", [](int) { return kt3::ResetCam(H("iota")); });
  Register("SetCamWatchdog", 1, 0, "",
           [](int i) { return kt3::SetCamWatchdog(H("iota"), static_cast<std::int16_t>(i)); });
  Register("GetCamWatchdog", 1, 0, "", [](int) {
    std::uint16_t v = 0;
    return kt3::GetCamWatchdog(H("iota"), v);
  });
  // Two exchanges and the poll pause: with a 0.1 ms round trip and a 600 ms pause, 2 × 30.1 + 600
  // = 660.2 ms.
  Register("SetCamPrograms", 2, poll, "status request pause", [](int i) {
    kt3::CamProgramList list;
    list.camPrograms[0] = static_cast<std::uint16_t>(10 + i);
    return kt3::SetCamPrograms(H("iota"), list);
  });
  Register("GetCamPrograms", 1, 0, "", [](int) {
    kt3::CamProgramList list;
    return kt3::GetCamPrograms(H("iota"), list);
  });
  Register("SetPat", 1, 0, "", [](int i) {
    kt3::PatTable pat;
    pat.programNumbers[0] = static_cast<std::uint16_t>(1 + i);
    return kt3::SetPat(H("iota"), pat);
  });
  Register("GetPat", 1, 0, "", [](int) {
    kt3::PatTable pat;
    return kt3::GetPat(H("iota"), pat);
  });
  // The masks form for kind 12 and the list form for kind 4 are both wrapped in a PidTable; every
  // slot starts as kEmptyPid and only the first is set, to 0x100 plus the iteration.
  Register("SetPidTable masks (kind 12)", 2, 0, "", [](int i) {
    kt3::PidTableMasks t;
    t.pids.fill(kt3::kEmptyPid);
    t.pids[0] = static_cast<std::uint16_t>(0x100 + i);
    t.pidTypes[0] = 1;
    kt3::PidTable table = t;
    return kt3::SetPidTable(H("iota"), table);
  });
  Register("GetPidTable masks (kind 12)", 1, 0, "", [](int) {
    kt3::PidTable table;
    return kt3::GetPidTable(H("iota"), table);
  });
  Register("SetPidTable list (kind 4)", 2, 0, "", [](int i) {
    kt3::PidTableList t;
    t.pids.fill(kt3::kEmptyPid);
    t.pids[0] = static_cast<std::uint16_t>(0x100 + i);
    t.pidCount = 1;
    kt3::PidTable table = t;
    return kt3::SetPidTable(H("gamma"), table);
  });
  Register("SetFixedKeys (kind 13)", 1, 0, "", [](int i) {
    kt3::FixedKeyTable keys;
    keys.keyPids.fill(kt3::kEmptyPid);
    keys.keyPids[0] = static_cast<std::uint16_t>(0x100 + i);
    return kt3::SetFixedKeys(H("lambda"), keys);
  });
  Register("GetFixedKeys (kind 13)", 1, 0, "", [](int) {
    kt3::FixedKeyTable keys;
    return kt3::GetFixedKeys(H("lambda"), keys);
  });
  Register("SetIpRemapTable (kind 15)", 1, 0, "", [](int i) {
    kt3::IpRemapTable t;
    t.rules[0] = {1, static_cast<std::uint8_t>(i), {10, 0, 0, 1}, {10, 0, 0, 2}, {255, 255, 255, 255}};
    return kt3::SetIpRemapTable(H("sigma"), t);
  });
  Register("GetIpRemapTable (kind 15)", 1, 0, "", [](int) {
    kt3::IpRemapTable t;
    return kt3::GetIpRemapTable(H("sigma"), t);
  });
  Register("SetTraps", 1, 0, "", [](int i) {
    kt3::TrapSettings t;
    t.monitoringInterval = static_cast<std::uint16_t>(i + 1);
    return kt3::SetTraps(H("iota"), t);
  });
  Register("GetTraps", 1, 0, "", [](int) {
    kt3::TrapSettings t;
    return kt3::GetTraps(H("iota"), t);
  });
  // The new password is the one Add set, so the handle's password still matches for the rows after
  // this one.
  Register("ChangePassword (kind 12)", 1, 0, "",
           [](int) { return kt3::ChangePassword(H("iota"), "bench", BenchCipher().key); });
  // Status mode: one exchange, then the confirmation comes from the reports counted in twoReports.
  Register("SetTuning status mode (kind 12)", 1, twoReports, "2.5 report intervals", [](int i) {
    kt3::TuningSettings t;
    t.symbolRate = 20.0F + static_cast<float>(i);
    t.lbandFrequency = 1200.0F;
    return kt3::SetTuning(H("iota"), t);
  });
  Register("SetTuning direct mode (kind 11)", 2, poll, "status request pause", [](int i) {
    kt3::TuningSettings t;
    t.symbolRate = 20.0F + static_cast<float>(i);
    t.lbandFrequency = 1200.0F;
    return kt3::SetTuning(H("epsilon"), t);
  });
  Register("SetTuning word (kind 5)", 1, twoReports, "2.5 report intervals",
           [](int i) { return kt3::SetTuning(H("omega"), static_cast<std::uint16_t>(100 + i)); });
  Register("SetNetworkSettings status mode (kind 12)", 1, twoReports, "2.5 report intervals", [](int i) {
    kt3::NetworkSettings n;
    // Address, status destination and listen port stay as Add set them; only igmpFilter alternates
    // between 0 and 1 across iterations.
    n.receiverIp = {127, 0, 0, 2};
    n.subnetMask = {255, 0, 0, 0};
    n.defaultGateway = {127, 0, 0, 1};
    n.statusDestinationIp = {127, 0, 0, 1};
    n.statusDestinationPort = 6516;
    n.listenPort = 6516;
    n.igmpFilter = static_cast<std::uint8_t>(i % 2);
    return kt3::SetNetworkSettings(H("iota"), n);
  });
  Register("SetNetworkSettings direct mode (kind 11)", 2, poll, "status request pause", [](int i) {
    kt3::NetworkSettings n;
    n.receiverIp = {127, 0, 0, 5};
    n.subnetMask = {255, 0, 0, 0};
    n.defaultGateway = {127, 0, 0, 1};
    n.statusDestinationIp = {127, 0, 0, 1};
    n.statusDestinationPort = 9077;
    n.listenPort = 9077;
    // igmpFilter alternates with the iteration so each write differs from the one before.
    n.igmpFilter = static_cast<std::uint8_t>(i % 2);
    return kt3::SetNetworkSettings(H("epsilon"), n);
  });
}

// Runs after all benchmarks, so each row holds its floor and mean; over is the percentage of the
// mean above the floor.
void PrintTable() {
  std::printf("\nloopback round trip %.3f ms; status reports every %d ms\n\n", rttMs, kStatusIntervalMs);
  std::printf("%-42s %9s %-22s %10s %10s %9s %8s\n", "command", "exchanges", "plus", "floor ms", "mean ms",
              "over", "failed");
  for (const Row& r : rows) {
    std::printf("%-42s %9.0f %-22s %10.1f %10.1f %8.1f%% %8d\n", r.name.c_str(), r.exchanges,
                r.extraWhat.empty() ? "-" : r.extraWhat.c_str(), r.floorMs, r.meanMs,
                100.0 * (r.meanMs - r.floorMs) / r.floorMs, r.failures);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Bench b;
  bench = &b;
  // Each receiver gets its own address and status port; the || chain stops at the first failed
  // Add, and returning lets Bench's destructor close the handles opened so far.
  if (!b.Add("iota", kt3::kKindIota, 2, 6516, false) || !b.Add("gamma", kt3::kKindGamma, 3, 8309, false) ||
      !b.Add("lambda", kt3::kKindLambda, 4, 8565, false) ||
      !b.Add("epsilon", kt3::kKindEpsilon, 5, 8821, true) ||
      !b.Add("sigma", kt3::kKindSigma, 6, 9333, false) || !b.Add("omega", kt3::kKindOmega, 7, 13429, false)) {
    return 1;
  }
  // Measured after the receivers are running, since the trips go to iota, and before the
  // benchmarks compute their floors.
  rttMs = LoopbackRoundTripMs();
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The summary table is printed after the benchmark library's own report.
  PrintTable();
  return 0;
}
