// SPDX-License-Identifier: Apache-2.0
// kt3ctl as a user runs it: one process per command, against simulated
// receivers reporting once a second, next to the floor the protocol sets.
//
// One-shot commands: the floor of a kind that answers the status request is
// that request (its 30 ms pause after the send, as every exchange has) plus
// 30 ms per exchange; a kind that does not answer must be heard first, half
// a report interval on average, then the exchanges. The older kinds are
// simulated without an answer on the status request port, as their firmware
// has none. Target: within 1.2 x the floor.
//
// Fleets: pat get and config save on 1, 16, 256 and 1000 receivers at the
// default --jobs (as many as there are receivers, up to 256), and 256 at
// --jobs 32, against the time of one. Targets: 256 within 2 x the time of one,
// 1000 within 4 x.
//
// Binds nothing but the simulated receivers' own addresses and, for the
// older kinds, kt3ctl's status port on 127.0.0.1; run it in its own network
// namespace (tests/netns-run build/.../kt3ctl_bench), as scripts/bench does.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kt3sim/simulator.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kIntervalMs = 1000;
constexpr double kExchangeFloorMs = 30;  // the pause after each send
constexpr int kOneShotRuns = 20;
// The kinds heard by their reports vary with the phase of the report: more
// runs for a mean worth comparing.
constexpr int kReportWaitRuns = 60;
constexpr int kFleetRuns = 5;
constexpr const char* kPassword = "bench";

struct Run {
  double ms = 0;
  int exitStatus = -1;
};

// One kt3ctl process, its output dropped; the wall time from start to exit.
Run RunKt3ctl(const std::vector<std::string>& args) {
  std::vector<std::string> all = {KT3CTL_PATH};
  all.insert(all.end(), args.begin(), args.end());
  all.insert(all.end(), {"--bind-address", "127.0.0.1"});
  const SteadyClock::time_point start = SteadyClock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::setenv("KT3_PASSWORD", kPassword, 1);
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Run run;
  run.ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

struct Stats {
  double mean = 0, median = 0;
  int failures = 0;
  // CPU per run: the simulator (this process) and kt3ctl (its children).
  double simCpuMs = 0, kt3ctlCpuMs = 0;
};

double CpuMs(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

Stats Measure(const std::vector<std::string>& args, int runs, bool randomPhase) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> phase(0, kIntervalMs - 1);
  std::vector<double> times;
  Stats s;
  for (int i = 0; i < runs; ++i) {
    // Commands that wait for a periodic report start anywhere in its interval.
    if (randomPhase) std::this_thread::sleep_for(std::chrono::milliseconds(phase(random)));
    const double self = CpuMs(RUSAGE_SELF), children = CpuMs(RUSAGE_CHILDREN);
    const Run r = RunKt3ctl(args);
    s.simCpuMs += (CpuMs(RUSAGE_SELF) - self) / runs;
    s.kt3ctlCpuMs += (CpuMs(RUSAGE_CHILDREN) - children) / runs;
    if (r.exitStatus != 0) ++s.failures;
    times.push_back(r.ms);
  }
  std::sort(times.begin(), times.end());
  for (double t : times) s.mean += t / static_cast<double>(times.size());
  s.median = times[times.size() / 2];
  return s;
}

kt3sim::ReceiverConfig Receiver(std::uint16_t kind, kt3sim::Ipv4 ip, std::uint8_t macLow,
                                std::uint8_t macHigh = 0) {
  kt3sim::ReceiverConfig rx;
  rx.kind = kind;
  rx.ip = ip;
  rx.mac = {0x02, 0xA7, 0x3C, 0x00, macHigh, macLow};
  rx.password = kPassword;
  rx.statusDestinationIp = {127, 0, 0, 1};
  rx.statusDestinationPort = 6516;
  rx.statusIntervalMs = kIntervalMs;
  return rx;
}

struct OneShot {
  std::string label;
  std::vector<std::string> args;
  int exchanges;
  bool answersRequest;
};

}  // namespace

int main() {
  kt3sim::Simulator sim;
  struct Family {
    std::uint16_t kind;
    std::uint8_t last;
  };
  for (const Family f : {Family{12, 2}, Family{15, 3}, Family{9, 4}, Family{4, 5}, Family{6, 6}}) {
    const kt3sim::ReceiverId id = sim.AddReceiver(Receiver(f.kind, {127, 0, 0, f.last}, f.last));
    if (f.kind < 7 || f.kind == 8) {
      kt3sim::ReceiverFaults faults;
      faults.ignoreStatusRequests = true;
      sim.SetFaults(id, faults);
    }
  }
  constexpr int kFleetMax = 1000;
  // A thousand simulated receivers hold a dozen sockets each.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  std::vector<std::string> fleet;
  for (int i = 0; i < kFleetMax; ++i) {
    const kt3sim::Ipv4 ip = {127, 0, static_cast<std::uint8_t>(1 + (i + 1) / 256),
                             static_cast<std::uint8_t>((i + 1) % 256)};
    sim.AddReceiver(Receiver(12, ip, static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>(1 + i / 256)));
    fleet.push_back("127.0." + std::to_string(ip[2]) + "." + std::to_string(ip[3]));
  }
  sim.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  const std::vector<OneShot> oneShots = {
      {"pat get (kind 12)", {"pat", "get", "--ip", "127.0.0.2"}, 1, true},
      {"status (kind 12)", {"status", "--ip", "127.0.0.2"}, 0, true},
      {"pids get (kind 15)", {"pids", "get", "--ip", "127.0.0.3"}, 1, true},
      {"pids get (kind 9)", {"pids", "get", "--ip", "127.0.0.4"}, 1, true},
      {"pids get (kind 4)", {"pids", "get", "--ip", "127.0.0.5"}, 1, false},
      {"status (kind 4)", {"status", "--ip", "127.0.0.5"}, 0, false},
      {"pids get (kind 6)", {"pids", "get", "--ip", "127.0.0.6"}, 1, false},
  };
  std::printf(
      "One-shot commands, %d runs each (%d for the kinds heard by their reports), receivers reporting "
      "every %d ms (target: mean within 1.2 x floor)\n\n",
      kOneShotRuns, kReportWaitRuns, kIntervalMs);
  std::printf(
      "| command | floor ms | mean ms | median ms | mean / floor | failed runs "
      "|\n|---|---|---|---|---|---|\n");
  for (const OneShot& c : oneShots) {
    if (std::getenv("KT3_BENCH_FLEETS_ONLY")) break;
    const double floor =
        (c.answersRequest ? kExchangeFloorMs : kIntervalMs / 2.0) + kExchangeFloorMs * c.exchanges;
    const Stats s = Measure(c.args, c.answersRequest ? kOneShotRuns : kReportWaitRuns, !c.answersRequest);
    std::printf("| `kt3ctl %s` | %.0f | %.1f | %.1f | %.2f | %d |\n", c.label.c_str(), floor, s.mean,
                s.median, s.mean / floor, s.failures);
    std::fflush(stdout);
  }

  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / ("kt3ctl-bench." + std::to_string(::getpid()));
  std::filesystem::create_directories(work);
  std::printf(
      "\nFleets of kind-12 receivers, %d runs each (targets at the default --jobs: 256 within 2 x the time of "
      "one, 1000 within 4 x)\n\n",
      kFleetRuns);
  std::printf(
      "| command | receivers | --jobs | mean ms | / one receiver | failed runs | simulator CPU ms | kt3ctl "
      "CPU ms |\n"
      "|---|---|---|---|---|---|---|---|\n");
  for (const std::string command : {"pat get", "config save"}) {
    double one = 0;
    for (const int n : {1, 16, 256, 1000, -256}) {
      const int count = n < 0 ? -n : n;
      const int jobs = n < 0 ? 32 : 0;  // -256: --jobs 32, the former default, for comparison
      std::ofstream((work / "receivers.txt").string()) << [&] {
        std::string text;
        for (int i = 0; i < count; ++i) text += fleet[static_cast<std::size_t>(i)] + "\n";
        return text;
      }();
      std::vector<std::string> args =
          command == "pat get" ? std::vector<std::string>{"pat", "get"}
                               : std::vector<std::string>{"config", "save", "--output-dir", work.string()};
      args.insert(args.end(), {"--receivers", (work / "receivers.txt").string()});
      if (jobs > 0) args.insert(args.end(), {"--jobs", std::to_string(jobs)});
      const Stats s = Measure(args, kFleetRuns, false);
      if (n == 1) one = s.mean;
      std::printf("| `kt3ctl %s` | %d | %s | %.1f | %.2f | %d | %.1f | %.1f |\n", command.c_str(), count,
                  jobs > 0 ? std::to_string(jobs).c_str() : "default", s.mean, s.mean / one, s.failures, s.simCpuMs,
                  s.kt3ctlCpuMs);
      std::fflush(stdout);
    }
  }
  std::filesystem::remove_all(work);
  sim.Stop();
  return 0;
}
