// SPDX-License-Identifier: Apache-2.0
// The console across a site, against the simulator at the protocol's timings
// (receivers reporting once a second), in a private network namespace:
//  1. from the searching window's appearance to the first receiver
//     selectable in it, against one report interval;
//  2. a switch from one receiver to another (the poller stopped, the handle
//     closed, the new one opened, checked and logged in), against its floor:
//     the same library calls made directly, one after the other.
//
//   QT_QPA_PLATFORM=offscreen tests/netns-run site_console_bench [rounds]
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <numeric>
#include <vector>

#include "KT3DConfigDlg.h"
#include "MultiDeviceSelectDialog.h"
#include "PasswordEntryDlg.h"
#include "QtUi.h"
#include "SearchingWnd.h"
#include "kt3console/library.h"
#include "kt3sim/simulator.h"
#include "test_settings.h"
#include "widgets/IconListBox.h"

namespace {

constexpr int kIntervalMs = 1000;

kt3sim::ReceiverConfig Receiver(std::uint16_t kind, std::uint8_t host, const char* password) {
  kt3sim::ReceiverConfig rx;
  rx.kind = kind;
  rx.ip = {127, 0, 0, host};
  rx.mac = {0x02, 0xA7, 0x3C, 0x00, 0x00, host};
  rx.password = password;
  rx.statusIntervalMs = kIntervalMs;
  return rx;
}

kt3::DeviceInfo Info(const kt3sim::ReceiverConfig& rx) {
  kt3::DeviceInfo info;
  info.ip = rx.ip;
  info.mac = rx.mac;
  info.statusPort = rx.statusDestinationPort;
  info.kind = rx.kind;
  return info;
}

// Watches the windows at a fine grain: stamps the searching window and its
// first line, picks that line at once, and types the passwords.
class Operator : public QObject {
 public:
  Operator() {
    connect(&timer_, &QTimer::timeout, this, [this] { look(); });
    timer_.start(2);
  }
  std::deque<QString> passwords;
  std::vector<double> firstLineMs;

 private:
  void look() {
    bool searching = false;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible()) continue;
      if (auto* search = qobject_cast<kt3gui::CSearchingWnd*>(window)) {
        searching = true;
        if (!shown_.isValid()) shown_.start();
        if (search->list() && search->list()->count() > 0 && !picked_) {
          picked_ = true;
          firstLineMs.push_back(static_cast<double>(shown_.nsecsElapsed()) / 1e6);
          search->list()->setCurrentRow(0);
          search->selectButton()->click();
        }
      } else if (auto* select = qobject_cast<kt3gui::CMultiDeviceSelectDialog*>(window)) {
        select->reject();
      } else if (auto* password = qobject_cast<kt3gui::CPasswordEntryDlg*>(window)) {
        if (passwords.empty()) {
          password->reject();
        } else {
          password->field()->setText(passwords.front());
          passwords.pop_front();
          password->accept();
        }
      }
    }
    if (!searching) {
      shown_.invalidate();
      picked_ = false;
    }
  }
  QTimer timer_;
  QElapsedTimer shown_;
  bool picked_ = false;
};

double Mean(const std::vector<double>& v) {
  return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / v.size();
}
double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

void Pause(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 8;
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  const kt3sim::ReceiverConfig iota = Receiver(12, 2, "bench-a");
  const kt3sim::ReceiverConfig sigma = Receiver(15, 3, "bench-b");
  kt3sim::Simulator sim;
  sim.AddReceiver(iota);
  sim.AddReceiver(sigma);
  sim.Start();
  const kt3::LibrarySettings settings = kt3test::OncePerSecondDiscoverySettings();

  // The floor of a switch: the calls of closing, opening, the reachability
  // check and the login, made one after the other on the library itself.
  std::vector<double> floorMs;
  {
    kt3::ReceiverHandle open = nullptr;
    for (int i = 0; i < rounds; ++i) {
      const kt3sim::ReceiverConfig& next = i % 2 == 0 ? sigma : iota;
      Pause(300 + 97 * i % kIntervalMs);  // not in step with the reports
      QElapsedTimer t;
      t.start();
      kt3::CloseReceiver(open);
      kt3::ResultCode error = 0;
      open = kt3::OpenReceiver(Info(next), 2000, error, &settings);
      kt3::ReceiverStatus scratch;
      kt3::PidTable table;
      if (open == nullptr || kt3::RequestStatus(open, scratch, 2000) != kt3::kSuccess ||
          kt3::SetPassword(open, next.password) != kt3::kSuccess ||
          kt3::GetPidTable(open, table) != kt3::kSuccess) {
        std::fprintf(stderr, "site_console_bench: the floor's switch failed\n");
        return 1;
      }
      floorMs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    kt3::CloseReceiver(open);
  }

  const auto library = kt3console::MakeFlatLibrary(settings);
  kt3console::ConsoleSession session(*library);
  kt3console::StatusPoller poller;
  kt3gui::QtUi ui;
  kt3gui::CKT3DConfigDlg window(session, ui, poller);
  ui.setOwner(&window);
  Operator op;
  op.passwords = {"bench-a", "bench-b"};
  if (window.start() != kt3console::DetectionOutcome::Active) {
    std::fprintf(stderr, "site_console_bench: no receiver at the start\n");
    return 1;
  }
  // The search again, picking what comes first.
  for (int i = 0; i < rounds; ++i) {
    Pause(200 + 131 * i % kIntervalMs);
    window.detectReceivers();
  }

  std::vector<double> switchMs;
  for (int i = 0; i < rounds; ++i) {
    const bool toSigma = session.selectedEntry() && session.selectedEntry()->ip == iota.ip;
    Pause(300 + 97 * i % kIntervalMs);
    QElapsedTimer t;
    t.start();
    window.switchTo(Info(toSigma ? sigma : iota), kt3console::OpenWay::StatusPort);
    switchMs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    if (!session.hasReceiver()) {
      std::fprintf(stderr, "site_console_bench: a switch failed\n");
      return 1;
    }
  }

  std::printf(
      "search: first receiver selectable %zu times: mean %.0f ms, max %.0f ms "
      "(target: one report interval + 100 ms = %d ms)\n",
      op.firstLineMs.size(), Mean(op.firstLineMs), Max(op.firstLineMs), kIntervalMs + 100);
  std::printf(
      "switch: %zu switches: mean %.0f ms, max %.0f ms; floor (the same calls made directly): "
      "mean %.0f ms, max %.0f ms; ratio of the means %.2f (target: at most 1.2)\n",
      switchMs.size(), Mean(switchMs), Max(switchMs), Mean(floorMs), Max(floorMs),
      Mean(switchMs) / Mean(floorMs));
  window.endProgram();
  return 0;
}
