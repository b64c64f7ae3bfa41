// SPDX-License-Identifier: Apache-2.0
// From an editor command to the editor on screen, against a simulated kind-12
// receiver at the protocol's timings, next to the floor of the editor's reads
// (the 30 ms pause after each request plus the loopback round trip, measured
// here with the same read through the library alone). Also counts how often
// a 10 ms window timer fired while the reads blocked: the window must keep
// painting under the wait cursor.
//
// Offscreen; binds the status ports on 127.0.0.1, so run it in its own
// network namespace (tests/netns-run build/.../bench_editor_open).
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "EditorLauncher.h"
#include "KT3DConfig.h"
#include "QtUi.h"
#include "kt3console/library.h"
#include "kt3sim/simulator.h"

namespace {

constexpr int kIterations = 10;

// Notes when a window of the given name shows, then closes it.
class ShowWatch : public QObject {
 public:
  QString name;
  qint64 shownAt = -1;
  QElapsedTimer clock;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->objectName() == name && shownAt < 0) {
      shownAt = clock.nsecsElapsed();
      auto* dialog = qobject_cast<QDialog*>(watched);
      QTimer::singleShot(0, dialog, [dialog] { dialog->done(QDialog::Rejected); });
    }
    return false;
  }
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kt3gui::ConfigureApplication();

  kt3sim::Simulator sim;
  kt3sim::ReceiverConfig rx;
  rx.kind = 12;
  rx.ip = {127, 0, 0, 2};
  rx.mac = {0x02, 0xA7, 0x3C, 0, 0, 2};
  rx.password = "bench";
  rx.statusIntervalMs = 1000;
  sim.AddReceiver(rx);
  sim.Start();

  kt3::LibrarySettings settings;
  settings.statusBindAddress = {127, 0, 0, 1};
  const auto library = kt3console::MakeFlatLibrary(settings);
  kt3console::ConsoleSession session(*library);
  kt3::DeviceInfo info{rx.ip, rx.mac, 6516, 12};
  session.devices.count = 1;
  session.devices.devices[0] = info;
  session.selected = 0;
  session.kind = kt3::kKindIota;
  kt3::ResultCode error = 0;
  session.adopt(library->OpenReceiver(info, 2000, error));
  if (!session.hasReceiver()) {
    std::fprintf(stderr, "could not open the simulated receiver (0x%X)\n", static_cast<unsigned>(error));
    return 1;
  }
  session.setPassword("bench");
  session.link()->SetPassword("bench");
  session.link()->GetStatus(session.status);
  session.hasReport = true;

  // The floor of the trap editor's one read.
  std::vector<double> readMs;
  for (int i = 0; i < kIterations; ++i) {
    QElapsedTimer t;
    t.start();
    kt3::TrapSettings traps;
    session.link()->GetTraps(traps);
    readMs.push_back(t.nsecsElapsed() / 1e6);
  }
  const double readFloor = Median(readMs);

  kt3gui::QtUi ui;
  kt3gui::EditorLauncher launcher(session, ui, nullptr);
  struct Editor {
    kt3console::EditorId id;
    const char* window;
    int reads;
  };
  const Editor editors[] = {{kt3console::EditorId::Network, "NetworkConfigDlg", 0},
                            {kt3console::EditorId::Satellite, "RFConfigDlg", 0},
                            {kt3console::EditorId::IpData, "IpDataDlg", 1},
                            {kt3console::EditorId::Traps, "TrapConfigDlg", 1},
                            {kt3console::EditorId::Password, "Password_Change_Dialog", 0},
                            {kt3console::EditorId::Pat, "PATCfgDialog2", 1},
                            {kt3console::EditorId::Cam, "camconfigdlg", 2},
                            {kt3console::EditorId::VideoWizard, "VIDConfigDlg", 0}};
  std::printf("%-24s %10s %10s %10s %12s\n", "editor", "open ms", "floor ms", "target ms", "ticks/100ms");
  for (const Editor& e : editors) {
    ShowWatch watch;
    watch.name = QString::fromLatin1(e.window);
    app.installEventFilter(&watch);
    int ticks = 0;
    QTimer painter;
    QObject::connect(&painter, &QTimer::timeout, [&] { ++ticks; });
    painter.start(10);
    std::vector<double> openMs;
    std::vector<double> tickRate;
    for (int i = 0; i < kIterations; ++i) {
      watch.shownAt = -1;
      ticks = 0;
      watch.clock.start();
      launcher.open({e.id});
      const double ms = watch.shownAt / 1e6;
      openMs.push_back(ms);
      tickRate.push_back(ms > 0 ? ticks * 100.0 / ms : 0);
    }
    painter.stop();
    app.removeEventFilter(&watch);
    const double floor = e.reads * readFloor;
    std::printf("%-24s %10.1f %10.1f %10.1f %12.1f\n", e.window, Median(openMs), floor, 1.10 * floor + 50,
                Median(tickRate));
  }
  session.closeReceiver();
  return 0;
}
