// SPDX-License-Identifier: Apache-2.0
// The console as an operator meets it, on the offscreen platform: simulated
// receivers on loopback, the real library, the real windows and dialogs.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "BusyCall.h"
#include "KT3DConfigDlg.h"
#include "MultiDeviceSelectDialog.h"
#include "PasswordEntryDlg.h"
#include "QtUi.h"
#include "gui_test_app.h"
#include "kt3console/library.h"
#include "kt3console/testing/fake_library.h"
#include "kt3sim/simulator.h"
#include "test_settings.h"
#include "widgets/IconListBox.h"

namespace {

using kt3test::WaitFor;

using kt3console::Command;
using kt3console::DetectionOutcome;
using kt3console::Led;

// Discovery with the protocol's waits takes 12 to 15 s; the receivers here
// report five times a second, so much shorter waits find them all.
kt3::LibrarySettings QuickLibrary() { return kt3test::QuickDiscoverySettings(); }

struct Receiver {
  std::uint16_t kind;
  std::uint8_t lastOctet;
};

struct Case {
  const char* name;
  std::vector<Receiver> receivers;
  int pick;  // line of "Found Multiple Devices", -1 when only one receiver answers
  const char* title;
  std::vector<Command> enabled;
  std::vector<Command> disabled;
  const char* ipDataGroup;
  bool asksPassword;
};

const char* kPassword = "gui7pass";

// Plays the operator: picks the line, types the password.
class Operator : public QObject {
 public:
  explicit Operator(int pick) : pick_(pick) {
    connect(&timer_, &QTimer::timeout, this, [this] { look(); });
    timer_.start(30);
  }
  int selections = 0;
  int passwords = 0;
  std::vector<std::string> messages;  // "title: text"
  QString savePath;                   // what the operator types into a save dialog

 private:
  void look() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible()) continue;
      if (auto* select = qobject_cast<kt3gui::CMultiDeviceSelectDialog*>(window)) {
        ++selections;
        select->list()->setCurrentRow(pick_);
        for (QPushButton* button : select->findChildren<QPushButton*>())
          if (button->isDefault()) button->click();
      } else if (auto* password = qobject_cast<kt3gui::CPasswordEntryDlg*>(window)) {
        ++passwords;
        password->field()->setText(kPassword);
        password->accept();
      } else if (auto* files = qobject_cast<QFileDialog*>(window)) {
        // Types the whole path into the name field. selectFile() would race
        // the dialog's own directory change: once the field has the focus it
        // no longer fills it, and an empty name only changes the directory.
        if (auto* name = files->findChild<QLineEdit*>("fileNameEdit")) name->setText(savePath);
        static_cast<QDialog*>(files)->accept();  // public in QDialog, it checks the name
      } else if (auto* box = qobject_cast<QMessageBox*>(window)) {
        messages.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
        box->accept();
      }
    }
  }
  int pick_;
  QTimer timer_;
};

class GuiSmoke : public ::testing::TestWithParam<Case> {};

TEST_P(GuiSmoke, MainWindowComesUpForTheKindAndTurnsLive) {
  kt3test::TestApplication();
  const Case& c = GetParam();
  kt3sim::Simulator sim;
  for (const Receiver& r : c.receivers) {
    kt3sim::ReceiverConfig rx;
    rx.kind = r.kind;
    rx.ip = {127, 0, 0, r.lastOctet};
    rx.mac = {0x02, 0xA7, 0x3C, 0x00, 0x00, r.lastOctet};
    rx.password = kPassword;
    rx.statusIntervalMs = 200;
    sim.AddReceiver(rx);
  }
  sim.Start();

  const auto library = kt3console::MakeFlatLibrary(QuickLibrary());
  kt3console::ConsoleSession session(*library);
  kt3console::StatusPoller poller;
  kt3gui::QtUi ui;
  kt3gui::CKT3DConfigDlg window(session, ui, poller);
  Operator op(c.pick);

  ASSERT_EQ(window.start(), DetectionOutcome::Active);
  EXPECT_EQ(op.selections, c.pick >= 0 ? 1 : 0);
  EXPECT_EQ(op.passwords, c.asksPassword ? 1 : 0);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.windowTitle().toStdString(), c.title);
  for (Command command : c.enabled) {
    QAbstractButton* button = window.button(command);
    QAction* action = window.action(command);
    ASSERT_TRUE(button || action) << static_cast<int>(command);
    if (button) {
      EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
    }
    if (action) {
      EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    }
  }
  for (Command command : c.disabled) {
    QAbstractButton* button = window.button(command);
    QAction* action = window.action(command);
    ASSERT_TRUE(button || action) << static_cast<int>(command);
    if (button) {
      EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    }
    if (action) {
      EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    }
  }
  bool groupFound = false;
  for (QGroupBox* group : window.findChildren<QGroupBox*>())
    groupFound = groupFound || group->title() == QString::fromLatin1(c.ipDataGroup);
  EXPECT_TRUE(groupFound) << c.ipDataGroup;

  // Live: the Status, Signal and Data LEDs turn green from the receiver's reports.
  EXPECT_TRUE(WaitFor(
      [&] {
        return window.ledColour(0) == Led::Green && window.ledColour(1) == Led::Green &&
               window.ledColour(2) == Led::Green;
      },
      8000));
  EXPECT_FALSE(window.indicators().stale);
  EXPECT_NE(window.indicators().dspFirmwareVersion, 0);

  // The extended pane hangs below the window and counts from the reports.
  window.toggleExtendedPane();
  ASSERT_NE(window.extendedPane(), nullptr);
  EXPECT_EQ(window.extendedPane()->geometry().top(), window.frameGeometry().bottom() + 1);

  // The signal history: opened from the pane, one window however often it is
  // asked for (the menu entry comes last in Control), plotting the reports
  // as they come and exporting them.
  auto* historyButton = window.extendedPane()->findChild<QPushButton*>("SignalHistoryButton");
  ASSERT_NE(historyButton, nullptr);
  historyButton->click();
  kt3gui::CSignalHistoryDlg* history = window.signalHistoryWindow();
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->windowTitle().toStdString(), "Signal History");
  ASSERT_NE(window.signalHistoryAction(), nullptr);
  EXPECT_EQ(window.signalHistoryAction()->text().toStdString(), "Signal &History...");
  window.signalHistoryAction()->trigger();
  EXPECT_EQ(window.signalHistoryWindow(), history);
  const int plotted = history->plottedPoints();
  EXPECT_TRUE(WaitFor([&] { return history->plottedPoints() > plotted + 3; }, 5000));
  // One moment at one x in every plot, whatever the width of their labels.
  EXPECT_TRUE(WaitFor([&] {
    for (int p = 1; p < history->plotCount(); ++p)
      if (history->plotLeft(static_cast<std::size_t>(p)) != history->plotLeft(0)) return false;
    return true;
  }));
  QTemporaryDir exportDir;
  op.savePath = exportDir.filePath("history.csv");
  history->exportButton()->click();
  QFile exported(op.savePath);
  ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = exported.readAll().split('\n');
  EXPECT_TRUE(lines.front().startsWith("time,signal_strength_percent,"));
  EXPECT_GE(static_cast<std::size_t>(lines.size()), window.signalHistory().samples().size());
  EXPECT_TRUE(op.messages.empty());
  history->close();

  window.toggleExtendedPane();
  EXPECT_TRUE(WaitFor([&] { return window.extendedPane() == nullptr; }, 2000));

  window.endProgram();
  EXPECT_FALSE(poller.running());
  EXPECT_FALSE(session.hasReceiver());
  EXPECT_FALSE(window.isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, GuiSmoke,
    ::testing::Values(Case{"IotaChosenAmongTwo",
                           {{12, 2}, {6, 3}},
                           0,
                           "KT3 Iota Management Console",
                           {Command::NetworkButton, Command::SatelliteButton, Command::IpDataButton,
                            Command::ContentButton, Command::PatButton, Command::CamButton,
                            Command::RebootButton, Command::VideoWizard, Command::SaveConfiguration,
                            Command::DetectLocalReceivers, Command::ManageDeviceList, Command::HelpContents},
                           {Command::TrapsButton, Command::TrapMenu, Command::IpRemapMenu},
                           "IP Data",
                           true},
                      Case{"DeltaAloneNeedsNoPassword",
                           {{6, 2}},
                           -1,
                           "KT3 Delta Management Console",
                           {Command::NetworkButton, Command::SatelliteButton, Command::RebootButton,
                            Command::SaveConfiguration},
                           {Command::ContentButton, Command::PatButton, Command::CamButton,
                            Command::TrapsButton, Command::ChangePassword, Command::ChangeFirmware},
                           "Data",
                           false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Without a notification area nothing may become unreachable: after "Device
// Open Failed!" the window stays in sight, its commands answer "No selected
// device", and minimizing leaves an ordinary minimized window.
TEST(GuiWithoutTray, DeviceOpenFailedLeavesTheWindowReachable) {
  kt3test::TestApplication();
  if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this platform has a notification area";
  kt3console::testing::FakeLibrary library;
  library.discovered = {kt3::DeviceInfo{{127, 0, 0, 2}, {0x02, 0xA7, 0x3C, 0, 0, 1}, 6516, 12}};
  library.openSucceeds = false;
  kt3console::ConsoleSession session(library);
  kt3console::StatusPoller poller;
  kt3gui::QtUi ui;
  kt3gui::CKT3DConfigDlg window(session, ui, poller);
  Operator op(-1);

  EXPECT_EQ(window.start(), DetectionOutcome::NoReceiver);
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(op.messages[0], "ERROR: Device Open Failed!");
  EXPECT_TRUE(window.isVisible());

  window.button(Command::NetworkButton)->click();
  EXPECT_TRUE(WaitFor([&] { return op.messages.size() == 2; }, 2000));
  EXPECT_EQ(op.messages.back(), "ERROR: No selected device");

  window.action(Command::MinimizeToTray)->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(window.isVisible()) << "minimized, not hidden";

  window.endProgram();
  EXPECT_FALSE(library.usedAfterClose());
}

// A blocking call runs off the window thread: timers keep firing while it
// blocks, and the wait cursor is up until it returns.
TEST(BusyCall, WindowsKeepRunningWhileACallBlocks) {
  kt3test::TestApplication();
  int ticks = 0;
  bool waitCursorShown = false;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    waitCursorShown = waitCursorShown || (QApplication::overrideCursor() &&
                                          QApplication::overrideCursor()->shape() == Qt::WaitCursor);
  });
  timer.start(10);
  const std::thread::id windowThread = std::this_thread::get_id();
  std::atomic<bool> ranElsewhere{false};
  kt3gui::RunBusy([&] {
    ranElsewhere = std::this_thread::get_id() != windowThread;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  EXPECT_TRUE(ranElsewhere);
  EXPECT_GE(ticks, 5);
  EXPECT_TRUE(waitCursorShown);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(kt3gui::RunBusyFor([] { return 42; }), 42);
  EXPECT_THROW(kt3gui::RunBusy([] { throw std::runtime_error("failed"); }), std::runtime_error);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
