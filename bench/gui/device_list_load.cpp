// SPDX-License-Identifier: Apache-2.0
// The console with "Manage Device List..." open while the receivers of a large
// site report, each once a second, from a separate kt3-sim (see
// bench/console/device_list_load.sh): the CPU share of one core and the
// resident memory of the console over a measured time, read from /proc.
//
//   QT_QPA_PLATFORM=offscreen device_list_load [seconds] [receivers expected]
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "DeviceListDlg.h"
#include "KT3DConfig.h"
#include "KT3DConfigDlg.h"
#include "QtUi.h"
#include "kt3console/library.h"
#include "test_settings.h"

namespace {

// Sums fields 14 and 15 of /proc/self/stat (user and system time in clock ticks) and divides by
// ticks per second. Parsing starts two characters past the last ')' because the command name may
// hold blanks or parentheses, so the first token read is field 3.
double CpuSeconds() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
    if (i == 15) break;
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Returns the number after "field:" in /proc/self/status, which for VmRSS and VmHWM is in kB, or
// -1 when no line starts with that key (rfind at position 0 is a prefix test).
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  // Without a second argument the bench waits for 256 receivers; every "all listed" and "silent"
  // figure is measured against this count.
  const std::size_t expected = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 256;
  QApplication app(argc, argv);
  kt3gui::ConfigureApplication();
  auto library = kt3console::MakeFlatLibrary(kt3test::DefaultSettings());
  kt3console::ConsoleSession session(*library);
  kt3console::StatusPoller poller;
  kt3gui::QtUi ui;
  kt3gui::CKT3DConfigDlg window(session, ui, poller);
  ui.setOwner(&window);
  window.openDeviceList();
  kt3gui::CDeviceListDlg* list = window.deviceListWindow();

  // Counts the rows currently in the Reporting state, recounted on each sample.
  const auto reporting = [&] {
    return static_cast<std::size_t>(std::count_if(
        list->model()->rows().begin(), list->model()->rows().end(),
        [](const kt3console::DeviceRow& r) { return r.state == kt3console::RowState::Reporting; }));
  };
  QElapsedTimer untilAll;
  untilAll.start();
  // Stays -1 until the list first holds the expected number of rows, so it prints as -0.0 s if
  // that never happens.
  double allListedMs = -1;
  double cpuStart = 0;
  QElapsedTimer wall;
  long rssMax = 0;
  std::size_t silentSeen = 0;
  QTimer sampler;
  // Every 250 ms: tracks peak RSS, stamps when the list first held the expected rows, and, only
  // once measurement has started, the largest shortfall of reporting rows, e.g. 256 expected with
  // 250 reporting gives 6.
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    rssMax = std::max(rssMax, StatusKb("VmRSS"));
    if (allListedMs < 0 && list->model()->rows().size() >= expected) allListedMs = untilAll.elapsed();
    const std::size_t now = reporting();
    if (wall.isValid() && now < expected) silentSeen = std::max(silentSeen, expected - now);
  });
  sampler.start(250);
  // The measured window starts 5 s after the event loop begins.
  QTimer::singleShot(5000, [&] {  // every receiver heard at least a few times
    cpuStart = CpuSeconds();
    wall.start();
  });
  // Quits after the 5 s warm-up plus the measured seconds, so the measured time is about the
  // requested seconds.
  QTimer::singleShot(5000 + seconds * 1000, [&] { QApplication::quit(); });
  QApplication::exec();
  const double elapsed = wall.elapsed() / 1000.0;
  const double cpu = CpuSeconds() - cpuStart;
  // Share of one core is 100 * cpu / elapsed, e.g. 1.2 s of CPU over 60 s is 2 %; kB values
  // divided by 1024 give MB.
  std::printf(
      "device list (offscreen), %zu receivers listed (%zu expected, all within %.1f s), %.1f s: CPU %.2f s = "
      "%.2f %% of one core (target: 2 %%); RSS max %.1f MB (peak %.1f MB; target: 100 MB); most shown silent "
      "at once while measured: %zu\n",
      list->model()->rows().size(), expected, allListedMs / 1000.0, elapsed, cpu, 100.0 * cpu / elapsed,
      std::max(rssMax, StatusKb("VmRSS")) / 1024.0, StatusKb("VmHWM") / 1024.0, silentSeen);
  window.endProgram();
  return 0;
}
