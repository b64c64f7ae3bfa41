// SPDX-License-Identifier: Apache-2.0
// The console window with "Signal History" open, as the operator would have
// it, against one receiver reporting every second from a separate kt3-sim
// (see bench/console/console_load.sh): CPU share of one core and resident
// memory over a measured time, read from /proc. Then the cost of redrawing a
// full half hour (1800 samples with gaps and lock losses), which the live run
// cannot reach in a minute.
//
//   QT_QPA_PLATFORM=offscreen history_window_load [seconds]
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "KT3DConfig.h"
#include "KT3DConfigDlg.h"
#include "QtUi.h"
#include "SignalHistoryDlg.h"
#include "kt3console/library.h"
#include "kt3console/testing/fake_library.h"
#include "test_settings.h"

namespace {

// utime + stime of this process, in seconds.
double CpuSeconds() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold blanks.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
    if (i == 15) break;
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  return -1;
}

kt3console::SignalHistory FullHalfHour() {
  using namespace std::chrono_literals;
  kt3console::SignalHistory history;
  kt3::ReceiverStatus report = kt3console::testing::LockedReport();
  const auto wall = std::chrono::system_clock::now() - 30min;
  const auto steady = std::chrono::steady_clock::now() - 30min;
  std::chrono::milliseconds t{0};
  for (int i = 0; i < 1800; ++i) {
    t += (i % 300 == 299) ? 5000ms : 1000ms;  // a gap every five minutes
    report.dataLock = (i % 240) < 200 ? 1 : 0;
    report.signalLock = (i % 480) < 440 ? 1 : 0;
    report.agcLevel = static_cast<std::uint8_t>(90 + i % 40);
    report.vber = static_cast<float>(1e-7 * (1 + i % 50));
    report.uncorrectables = static_cast<std::uint8_t>(report.dataLock ? 0 : i % 7);
    history.add(kt3console::SignalHistory::FromReport(12, report, wall + t, steady + t));
  }
  return history;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  QApplication app(argc, argv);
  kt3gui::ConfigureApplication();

  // Only loopback exists in the bench's namespace; the search is not what is
  // measured, so it may be short, though not shorter than a report interval.
  auto library = kt3console::MakeFlatLibrary(kt3test::OncePerSecondDiscoverySettings());
  kt3console::ConsoleSession session(*library);
  kt3console::StatusPoller poller;
  kt3gui::QtUi ui;
  kt3gui::CKT3DConfigDlg window(session, ui, poller);
  ui.setOwner(&window);
  // Without a receiver the console waits for someone to close its message;
  // nobody will, so the bench gives up on its own.
  QTimer giveUp;
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, [] {
    std::fprintf(stderr, "history_window_load: no receiver\n");
    std::_Exit(1);
  });
  giveUp.start(60'000);
  if (window.start() != kt3console::DetectionOutcome::Active) {
    std::fprintf(stderr, "history_window_load: no receiver\n");
    return 1;
  }
  giveUp.stop();
  window.openSignalHistory();

  double cpuStart = 0;
  QElapsedTimer wall;
  long rssMax = 0;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] { rssMax = std::max(rssMax, StatusKb("VmRSS")); });
  QTimer::singleShot(3000, [&] {  // past the opening and the first reports
    cpuStart = CpuSeconds();
    wall.start();
    sampler.start(1000);
  });
  QTimer::singleShot(3000 + seconds * 1000, [&] { QApplication::quit(); });
  QApplication::exec();
  const double elapsed = wall.elapsed() / 1000.0;
  const double cpu = CpuSeconds() - cpuStart;
  rssMax = std::max(rssMax, StatusKb("VmRSS"));
  std::printf(
      "console window + Signal History (offscreen), kind %u, %.1f s: CPU %.2f s = %.3f %% of one core; "
      "RSS max %.1f MB (peak %.1f MB); %zu samples recorded\n",
      static_cast<unsigned>(session.kind), elapsed, cpu, 100.0 * cpu / elapsed, rssMax / 1024.0,
      StatusKb("VmHWM") / 1024.0, window.signalHistory().samples().size());
  window.endProgram();

  // A full half hour, redrawn as after each report: the plots rebuilt and the
  // window painted.
  const kt3console::SignalHistory full = FullHalfHour();
  kt3gui::CSignalHistoryDlg fullWindow(full, ui);
  fullWindow.show();
  QApplication::processEvents();
  constexpr int kRounds = 20;
  const double before = CpuSeconds();
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < kRounds; ++i) {
    fullWindow.refresh();
    fullWindow.grab();
  }
  const double perRefreshMs = timer.elapsed() / static_cast<double>(kRounds);
  const double cpuPerRefreshMs = (CpuSeconds() - before) * 1000.0 / kRounds;
  std::printf(
      "Signal History with 30 min at 1 Hz (%zu samples): %.1f ms a redraw (CPU %.1f ms) = %.2f %% of one "
      "core "
      "at one report a second; RSS now %.1f MB\n",
      full.samples().size(), perRefreshMs, cpuPerRefreshMs, cpuPerRefreshMs / 10.0,
      StatusKb("VmRSS") / 1024.0);
  return 0;
}
