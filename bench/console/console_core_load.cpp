// SPDX-License-Identifier: Apache-2.0
// The console core as the window runs it, without the window: search, choice
// of the first receiver, login, then the status poller and a 400 ms tick for
// a measured time. Prints the process's CPU use and resident memory over that
// time. The receiver comes from a separate kt3-sim (see console_load.sh), so
// only the console's work is counted.
//
//   KT3_BENCH_PASSWORD_FILE=path console_core_load [seconds]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "kt3console/detection.h"
#include "kt3console/poller.h"
#include "kt3console/session.h"
#include "kt3console/status_monitor.h"
#include "kt3console/testing/scripted_ui.h"
#include "test_settings.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// VmRSS or VmHWM in kB.
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  }
  return -1;
}

std::string PasswordFromFile() {
  const char* path = std::getenv("KT3_BENCH_PASSWORD_FILE");
  if (path == nullptr) return {};
  std::ifstream file(path);
  std::string password;
  std::getline(file, password);
  return password;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  // Only loopback exists in the bench's namespace; the search is not what is
  // measured, so it may be short, though not shorter than a report interval.
  auto library = kt3console::MakeFlatLibrary(kt3test::OncePerSecondDiscoverySettings());
  kt3console::ConsoleSession session(*library);
  kt3console::testing::ScriptedUi ui;
  ui.choices.push_back(kt3console::testing::ChoiceStep::Select(0));
  ui.passwords.push_back(PasswordFromFile());

  if (kt3console::RunDetection(session, ui) != kt3console::DetectionOutcome::Active) {
    std::fprintf(stderr, "console_core_load: no receiver logged in\n");
    for (const auto& m : ui.messages) std::fprintf(stderr, "  %s: %s\n", m.title.c_str(), m.text.c_str());
    return 1;
  }
  kt3console::StatusPoller poller;
  kt3console::StatusMonitor monitor(session);
  poller.start(session.link());

  const double cpuStart = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  auto next = start;
  int ticks = 0;
  int liveTicks = 0;
  long rssMax = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
    next += std::chrono::milliseconds(kt3console::kTickIntervalMs);
    std::this_thread::sleep_until(next);
    const kt3console::IndicatorState& state = monitor.tick(poller.block());
    ++ticks;
    if (state.newReport) ++liveTicks;
    if (ticks % 25 == 0) rssMax = std::max(rssMax, StatusKb("VmRSS"));
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = CpuSeconds() - cpuStart;
  rssMax = std::max(rssMax, StatusKb("VmRSS"));
  kt3console::EndProgram(session, &poller, {});

  std::printf(
      "console core, kind %u, %.1f s: CPU %.3f s = %.3f %% of one core; RSS max %.1f MB (peak %.1f MB); "
      "%d ticks, %d with a new report\n",
      static_cast<unsigned>(session.kind), wall, cpu, 100.0 * cpu / wall, rssMax / 1024.0,
      StatusKb("VmHWM") / 1024.0, ticks, liveTicks);
  return liveTicks > 0 ? 0 : 1;
}
