// SPDX-License-Identifier: Apache-2.0
// "Firmware Load" on the offscreen platform against a simulated receiver:
// the dialog prepares, takes a file, shows the download block by block and
// leaves only through the finish message, whichever way it is left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "CodeDownloadDlg.h"
#include "gui_test_app.h"
#include "kt3console/library.h"
#include "kt3console/session.h"
#include "kt3console/testing/scripted_ui.h"
#include "kt3editors/editor_context.h"
#include "kt3editors/key_entry.h"
#include "kt3sim/simulator.h"
#include "simulated_bootloader.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

std::string WriteImage(const std::string& name, const Bytes& bytes) {
  const auto dir = std::filesystem::temp_directory_path() / ("kt3-code-dlg-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = (dir / name).string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

class CodeDownloadDialog : public kt3test::SimulatedBootloader {
 protected:
  void SetUp() override {
    kt3test::TestApplication();
    Open(12, 0x12, "iota");
    session_ = std::make_unique<kt3console::ConsoleSession>(*library_);
  }

  // What the launcher hands the window: the receiver the fixture opened.
  kt3editors::EditorContext context() { return {*session_, *link_, ui_, keys_}; }

  // Runs the dialog modally; `step` is called every 20 ms while it is open
  // and may act on it (never blocking: clicks go through the event queue).
  int Run(kt3gui::CCodeDownloadDlg& dialog, const std::function<void()>& step) {
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, step);
    driver.start(20);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] {
      ADD_FAILURE() << "the dialog is still open; status: " << dialog.statusLine()->text().toStdString();
      dialog.done(-1);
    });
    limit.start(30000);
    return dialog.run();
  }

  static void Click(QPushButton* button) { QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection); }

  kt3console::testing::ScriptedUi ui_;
  std::unique_ptr<kt3console::ConsoleSession> session_;
  kt3editors::KeyEntryState keys_;
};

TEST_F(CodeDownloadDialog, DownloadsWithProgressAndCloses) {
  Bytes image(2500);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i ^ 0x5A);
  const std::string path = WriteImage("release.bin", image);
  ui_.openFiles.push_back(path);
  kt3gui::CCodeDownloadDlg dialog(context(), settings_);
  EXPECT_EQ(dialog.windowTitle(), "Firmware Load");
  EXPECT_EQ(dialog.codeFileButton()->text(), "CODE FILE");
  EXPECT_EQ(dialog.commitButton()->text(), "Commit");
  EXPECT_EQ(dialog.cancelButton()->text(), "Cancel");

  enum { Preparing, Loading, Done } stage = Preparing;
  std::vector<int> progressSeen;
  QString infoSeen;
  const int result = Run(dialog, [&] {
    if (stage == Preparing && !dialog.busy() && dialog.model().snapshot().prepared) {
      infoSeen = dialog.infoText()->toPlainText();
      EXPECT_EQ(dialog.statusLine()->text(), "Device is ready for code download.");
      dialog.codeFileButton()->click();  // the scripted file dialog answers at once
      EXPECT_EQ(dialog.pathLine()->text().toStdString(), path);
      Click(dialog.commitButton());
      stage = Loading;
    } else if (stage == Loading && dialog.busy()) {
      EXPECT_FALSE(dialog.commitButton()->isEnabled());
      EXPECT_TRUE(dialog.cancelButton()->isEnabled());
      if (progressSeen.empty() || progressSeen.back() != dialog.progressBar()->value())
        progressSeen.push_back(dialog.progressBar()->value());
    }
  });
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_TRUE(infoSeen.contains("Receiver MAC:  \t\t02-a7-3c-00-00-12\n")) << infoSeen.toStdString();
  EXPECT_EQ(dialog.progressBar()->maximum(), 3);
  EXPECT_EQ(dialog.progressBar()->value(), 3);
  EXPECT_EQ(dialog.statusLine()->text(), "Download complete.");
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "Receiver firmware has been re-written.");
  EXPECT_EQ(ui_.messages[0].title, "SUCCESS");
  EXPECT_EQ(Finishes(), 1u);
  ASSERT_TRUE(sim_.WaitForMode(id_, kt3sim::Mode::Application, 5s));
  EXPECT_EQ(sim_.State(id_).lastImage, image);
}

TEST_F(CodeDownloadDialog, AFailureKeepsItOpenAndCancelStillFinishes) {
  kt3sim::ReceiverFaults faults;
  faults.bootFailureCode = 8003;
  faults.bootFailureSequence = 0;
  sim_.SetFaults(id_, faults);
  kt3gui::CCodeDownloadDlg dialog(context(), settings_);
  dialog.choosePath(QString::fromStdString(WriteImage("bad.bin", Bytes(100, 1))));
  enum { Preparing, Loading, Failed } stage = Preparing;
  const int result = Run(dialog, [&] {
    if (stage == Preparing && !dialog.busy() && dialog.model().snapshot().prepared) {
      Click(dialog.commitButton());
      stage = Loading;
    } else if (stage == Loading && !dialog.busy() && !ui_.messages.empty()) {
      EXPECT_EQ(dialog.statusLine()->text(), "Download failed: 8003");
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(Finishes(), 0u);
      stage = Failed;
      Click(dialog.cancelButton());
    }
  });
  EXPECT_EQ(result, QDialog::Rejected);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "Code download failed!");
  EXPECT_EQ(ui_.messages[0].title, "ERROR");
  EXPECT_EQ(Finishes(), 1u);
  EXPECT_TRUE(sim_.WaitForMode(id_, kt3sim::Mode::Application, 5s));
}

// Enter presses the focused button, as in the editors; a FIFO chosen as the
// image is refused at once, and Cancel then still finishes and closes.
TEST_F(CodeDownloadDialog, EnterPressesTheFocusedButtonAndAFifoIsRefused) {
  const std::string fifo = WriteImage("placeholder", {}) + "-pipe.bin";
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  kt3gui::CCodeDownloadDlg dialog(context(), settings_);
  dialog.choosePath(QString::fromStdString(fifo));
  // A reader stuck on the FIFO is freed by a writer that comes and goes.
  QTimer release;
  release.setSingleShot(true);
  QObject::connect(&release, &QTimer::timeout, [&] {
    ADD_FAILURE() << "Commit waits on the FIFO";
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  });
  enum { Preparing, Committed, Cancelled } stage = Preparing;
  const int result = Run(dialog, [&] {
    if (stage == Preparing && !dialog.busy() && dialog.model().snapshot().prepared) {
      dialog.commitButton()->setFocus();
      stage = Committed;
      release.start(10000);
      QTest::keyClick(dialog.commitButton(), Qt::Key_Return);
    } else if (stage == Committed && !dialog.busy() && !ui_.messages.empty()) {
      release.stop();
      EXPECT_EQ(dialog.statusLine()->text().toStdString(), "Can't open: " + fifo);
      EXPECT_TRUE(dialog.isVisible());
      stage = Cancelled;
      dialog.cancelButton()->setFocus();
      QTest::keyClick(dialog.cancelButton(), Qt::Key_Enter);
    }
  });
  EXPECT_EQ(stage, Cancelled);
  EXPECT_EQ(result, QDialog::Rejected);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "Code download failed!");
  EXPECT_EQ(Finishes(), 1u);
  EXPECT_TRUE(sim_.WaitForMode(id_, kt3sim::Mode::Application, 5s));
  EXPECT_EQ(sim_.Counters(id_).blocksReceived, 0u);
  ::unlink(fifo.c_str());
}

// A bind address that is not this computer's is named as the reason, and the
// receiver is left running.
TEST_F(CodeDownloadDialog, APreparationFailureSaysWhatHappened) {
  settings_.bootloaderBindAddress = {192, 0, 2, 1};
  kt3gui::CCodeDownloadDlg dialog(context(), settings_);
  bool prepared = false;
  const int result = Run(dialog, [&] {
    if (!prepared && !dialog.busy() && !dialog.statusLine()->text().isEmpty()) {
      prepared = true;
      EXPECT_EQ(dialog.statusLine()->text().toStdString(),
                "UDP port 6482 cannot be opened on 192.0.2.1: that address is not one of this computer's.");
      dialog.cancelButton()->setFocus();
      QTest::keyClick(dialog.cancelButton(), Qt::Key_Return);
    }
  });
  EXPECT_TRUE(prepared);
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(sim_.State(id_).reboots, 0u);
}

TEST_F(CodeDownloadDialog, TheCloseBoxDuringTheWaitCancelsIt) {
  // The announcements go elsewhere: only the operator can end the wait.
  sim_.Modify(id_, [](kt3sim::ReceiverState& s) { s.network.statusDestinationIp = {127, 0, 0, 9}; });
  kt3gui::CCodeDownloadDlg dialog(context(), settings_);
  bool closed = false;
  const int result = Run(dialog, [&] {
    if (!closed && dialog.busy() && dialog.statusLine()->text() == "Device is ready for code download.") {
      closed = true;
      dialog.close();  // ignored while the step runs, but it ends the wait
    }
  });
  EXPECT_TRUE(closed);
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_TRUE(dialog.infoText()->toPlainText().isEmpty());
  // Nobody was announced: no finish to an unknown address.
  EXPECT_EQ(Finishes(), 0u);
  EXPECT_TRUE(ui_.messages.empty());
}

}  // namespace
