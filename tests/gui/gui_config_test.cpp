// SPDX-License-Identifier: Apache-2.0
// The File menu's three commands in the real window against a simulated
// receiver, with the operator's file choices and answers scripted.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <deque>
#include <thread>

#include "KT3DConfigDlg.h"
#include "PasswordEntryDlg.h"
#include "QtUi.h"
#include "gui_test_app.h"
#include "kt3console/config_file.h"
#include "kt3console/library.h"
#include "kt3sim/simulator.h"
#include "test_settings.h"

namespace {

using kt3test::WaitFor;

using kt3console::Command;

constexpr const char* kPassword = "cfgpass";

// The real Ui with the file choice scripted: the offscreen file dialog lists
// folders asynchronously, which a test cannot wait for reliably.
class ScriptedFilesUi : public kt3gui::QtUi {
 public:
  std::deque<std::optional<std::string>> files;  // nothing: the dialog is cancelled
  std::vector<std::string> fileDialogs;          // "title|filter|suggested name"

  std::optional<std::string> openFile(const std::string& title, const std::string& filter) override {
    return next(title + "|" + filter);
  }
  std::optional<std::string> saveFile(const std::string& title, const std::string& filter,
                                      const std::string& suggestedName) override {
    return next(title + "|" + filter + "|" + suggestedName);
  }

 private:
  std::optional<std::string> next(const std::string& dialog) {
    fileDialogs.push_back(dialog);
    if (files.empty()) return std::nullopt;
    std::optional<std::string> file = files.front();
    files.pop_front();
    return file;
  }
};

// Plays the operator: types the password, answers Yes/No boxes from a queue
// and accepts every other box.
class Operator : public QObject {
 public:
  Operator() {
    connect(&timer_, &QTimer::timeout, this, [this] { look(); });
    timer_.start(30);
  }
  std::deque<QMessageBox::StandardButton> answers;
  std::vector<std::string> messages;  // "title: text"

 private:
  void look() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible()) continue;
      if (auto* password = qobject_cast<kt3gui::CPasswordEntryDlg*>(window)) {
        password->field()->setText(kPassword);
        password->accept();
      } else if (auto* box = qobject_cast<QMessageBox*>(window)) {
        messages.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
        if (box->button(QMessageBox::Yes) != nullptr && !answers.empty()) {
          box->button(answers.front())->click();
          answers.pop_front();
        } else {
          box->accept();
        }
      }
    }
  }
  QTimer timer_;
};

TEST(GuiConfigFile, SaveThenLoadWithAndWithoutNetwork) {
  kt3test::TestApplication();
  kt3sim::Simulator sim;
  kt3sim::ReceiverConfig rx;
  rx.kind = 12;
  rx.ip = {127, 0, 0, 2};
  rx.mac = {0x02, 0xA7, 0x3C, 0x00, 0x00, 2};
  rx.password = kPassword;
  rx.statusIntervalMs = 200;
  rx.customize = [](kt3sim::ReceiverState& s) {
    s.network.subnetMask = {255, 0, 0, 0};
    s.pidTable.pidWords[0] = (1 << 13) | 300;
    s.pidTable.destinationMasks[0] = 0x8000;
    s.pidTable.destinations[0] = {{127, 0, 0, 40}, 4000};
    s.pat.programNumbers[0] = 4;
    s.pat.pmtPids[0] = 100;
  };
  const kt3sim::ReceiverId id = sim.AddReceiver(rx);
  sim.Start();

  const auto library = kt3console::MakeFlatLibrary(kt3test::QuickDiscoverySettings());
  kt3console::ConsoleSession session(*library);
  kt3console::StatusPoller poller;
  ScriptedFilesUi ui;
  kt3gui::CKT3DConfigDlg window(session, ui, poller);
  Operator op;
  ASSERT_EQ(window.start(), kt3console::DetectionOutcome::Active);
  // The save takes its values from the latest report.
  ASSERT_TRUE(WaitFor([&] { return session.status.receiverIp == kt3::Ipv4{127, 0, 0, 2}; }, 8000));

  const std::string path = ::testing::TempDir() + "gui_config.xml";
  std::remove(path.c_str());
  ui.files.push_back(path);
  window.action(Command::SaveConfiguration)->trigger();
  const std::optional<std::string> saved = kt3console::ReadConfigFile(path);
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->find(R"(<PID Number="300" Processing="MPE">)"), std::string::npos) << *saved;
  EXPECT_TRUE(op.messages.empty());  // a save that worked says nothing
  ASSERT_EQ(ui.fileDialogs.size(), 1u);
  EXPECT_EQ(ui.fileDialogs[0], "Save As|KT3 Configuration Files (*.xml);;All Files (*.*)|*.xml");

  // The receiver changes; loading the file puts it back.
  sim.Modify(id, [](kt3sim::ReceiverState& s) {
    s.pidTable = kt3sim::PidTableState{};
    s.pat = kt3sim::PatState{};
  });
  ui.files.push_back(path);
  window.action(Command::LoadWithoutNetwork)->trigger();
  EXPECT_EQ(op.messages, (std::vector<std::string>{"Success: New configuration successfully applied"}));
  kt3sim::ReceiverState state = sim.State(id);
  EXPECT_EQ(state.pidTable.pidWords[0], (1 << 13) | 300);
  EXPECT_EQ(state.pat.programNumbers[0], 4);

  // With network settings the operator is asked first; No still applies the rest.
  op.messages.clear();
  sim.Modify(id, [](kt3sim::ReceiverState& s) { s.pat = kt3sim::PatState{}; });
  ui.files.push_back(path);
  op.answers.push_back(QMessageBox::No);
  window.action(Command::LoadWithNetwork)->trigger();
  EXPECT_EQ(op.messages,
            (std::vector<std::string>{
                "WARNING: You are changing the network configuration of the receiver.  Is this OK?",
                "Success: New configuration successfully applied"}));
  EXPECT_EQ(sim.State(id).pat.programNumbers[0], 4);

  // Cancelling the file choice ends the command without any effect.
  op.messages.clear();
  window.action(Command::LoadWithoutNetwork)->trigger();
  EXPECT_TRUE(op.messages.empty());

  window.endProgram();
  std::remove(path.c_str());
}

}  // namespace
