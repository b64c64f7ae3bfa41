// The editor dialogs on the offscreen platform, against the storing fake: the
// launcher opens each one with its exact title, Apply goes through the real
// widgets, Escape and the unsaved question, and Enter never applies.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>

#include "EditorLauncher.h"
#include "FixedKeyDlg.h"
#include "IpDataDlg.h"
#include "KT3DConfig.h"
#include "NetworkConfigDlg.h"
#include "QtUi.h"
#include "RFConfigDlg.h"
#include "TrapConfigDlg.h"
#include "kt3console/testing/fake_library.h"
#include "test_receivers.h"
#include "widgets/IpAddressField.h"

namespace {

using kt3console::EditorId;

QApplication& App() {
  static int argc = 1;
  static char name[] = "editor_dialogs_test";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = [] {
    auto* created = new QApplication(argc, argv);
    kt3gui::ConfigureApplication();
    return created;
  }();
  return *app;
}

// Answers message boxes from a queue (Ok/Yes when empty) and records them.
class MessageAnswerer : public QObject {
 public:
  MessageAnswerer() {
    connect(&timer_, &QTimer::timeout, this, [this] { look(); });
    timer_.start(20);
  }
  std::deque<QMessageBox::StandardButton> answers;
  std::vector<std::string> seen;  // "title: text"
  // Called with each visible top-level dialog that is not a message box.
  std::function<void(QWidget*)> onDialog;

 private:
  void look() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible()) continue;
      if (auto* box = qobject_cast<QMessageBox*>(window)) {
        seen.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
        QMessageBox::StandardButton answer = QMessageBox::Ok;
        if (!answers.empty()) {
          answer = answers.front();
          answers.pop_front();
        } else if (box->button(QMessageBox::Yes)) {
          answer = QMessageBox::Yes;
        }
        box->button(answer)->click();
        return;
      }
      if (onDialog && qobject_cast<QDialog*>(window)) onDialog(window);
    }
  }
  QTimer timer_;
};

QPushButton* Button(QWidget* dialog, const char* text) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->text() == QString::fromLatin1(text)) return b;
  return nullptr;
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 3000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

class EditorDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    library.discovered = {kt3console::testing::Receiver(12)};
    session.devices.count = 1;
    session.devices.devices[0] = library.discovered[0];
    session.selected = 0;
    session.kind = kt3::kKindIota;
    kt3::ResultCode error = 0;
    session.adopt(library.OpenReceiver(library.discovered[0], 2000, error));
    session.hasReport = true;
    session.status.receiverIp = {10, 0, 0, 5};
    session.status.subnetMask = {255, 255, 255, 0};
    session.status.defaultGateway = {10, 0, 0, 1};
    session.status.statusDestinationIp = {10, 0, 0, 9};
    session.status.lbandFrequency = 1100;
    session.status.loFrequency = 10600;
    session.status.symbolRate = 27.5f;
    session.status.lnbPower = 1;
  }
  kt3console::testing::FakeLibrary library;
  kt3console::ConsoleSession session{library};
  kt3gui::QtUi ui;
};

TEST_F(EditorDialogs, LauncherOpensEachEditorWithItsTitle) {
  struct Case {
    EditorId editor;
    const char* title;
    const char* leave;
  };
  const Case cases[] = {{EditorId::Network, "Network", "Exit"},
                        {EditorId::Satellite, "Satellite", "Exit"},
                        {EditorId::Traps, "Traps", "Exit"},
                        {EditorId::IpData, "IP Data", "Exit"},
                        {EditorId::Password, "Password Change", "Cancel"}};
  kt3gui::EditorLauncher launcher(session, ui, nullptr);
  session.link()->SetPassword(library.receiverPassword);
  for (const Case& c : cases) {
    MessageAnswerer answerer;
    std::string title;
    answerer.onDialog = [&](QWidget* dialog) {
      if (!title.empty()) return;
      title = dialog->windowTitle().toStdString();
      Button(dialog, c.leave)->click();
    };
    EXPECT_FALSE(launcher.open({c.editor}));
    EXPECT_EQ(title, c.title);
    EXPECT_TRUE(answerer.seen.empty()) << answerer.seen.front();
  }
}

TEST_F(EditorDialogs, NetworkApplyThroughTheWidgets) {
  kt3editors::NetworkConfigModel model;
  kt3gui::CNetworkConfigDlg dialog(model, session, *session.link(), ui, nullptr);
  dialog.show();
  auto* gateway = dialog.findChildren<kt3gui::IpAddressField*>().at(2);
  EXPECT_EQ(gateway->address(), (kt3::Ipv4{10, 0, 0, 1}));
  QLineEdit* last = gateway->octet(3);
  last->setFocus();
  last->selectAll();
  QTest::keyClicks(last, "254");
  // Enter in an address field sends nothing.
  QTest::keyClick(last, Qt::Key_Return);
  EXPECT_EQ(library.count("SetNetworkSettings"), 0);
  EXPECT_TRUE(dialog.isVisible());

  MessageAnswerer answerer;
  Button(&dialog, "Apply")->click();
  EXPECT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(library.tables.network.defaultGateway, (kt3::Ipv4{10, 0, 0, 254}));
  ASSERT_EQ(answerer.seen.size(), 1u);
  EXPECT_EQ(answerer.seen[0], "Network Configuration: Network Configuration applied");
}

TEST_F(EditorDialogs, EscapeAsksWhenSomethingChanged) {
  kt3editors::TrapConfigModel model;
  kt3gui::CTrapConfigDlg dialog(model, *session.link(), ui, nullptr);
  dialog.show();
  QLineEdit* port = dialog.findChildren<QLineEdit*>().at(4);  // the four octets come first
  port->setFocus();
  QTest::keyClicks(port, "9");

  MessageAnswerer answerer;
  answerer.answers = {QMessageBox::No};
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_TRUE(WaitFor([&] { return answerer.seen.size() == 1; }));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(answerer.seen[0], "WARNING: You have made changes without committing them.  Exit anyway?");
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
  EXPECT_EQ(library.count("SetTraps"), 0);
}

TEST_F(EditorDialogs, SatelliteEnterMovesTheFocus) {
  kt3editors::RFConfigModel model;
  kt3gui::CRFConfigDlg dialog(model, session, 12, *session.link(), ui, nullptr);
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  auto* rate = dialog.findChild<QLineEdit*>("field0");
  auto* rf = dialog.findChild<QLineEdit*>("field1");
  ASSERT_TRUE(rate && rf);
  EXPECT_EQ(rf->text(), "11700");
  rate->setFocus();
  QTest::keyClick(rate, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), rf);
  rf->selectAll();
  QTest::keyClicks(rf, "11800");
  QTest::keyClick(rf, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), Button(&dialog, "Apply"));
  EXPECT_EQ(dialog.findChild<QLineEdit*>("field3")->text(), "1200");
  EXPECT_EQ(library.count("SetTuning"), 0);
  dialog.done(0);
}

TEST_F(EditorDialogs, IpDataEnterAddsAndApplyCloses) {
  session.link()->SetPassword(library.receiverPassword);
  kt3::PidTableMasks table{};
  table.pids.fill(kt3::kEmptyPid);
  table.pids[0] = 100;  // an A/V PID of the content editor: not listed
  table.pids[1] = 200;
  table.pidTypes[1] = 1;
  library.tables.pidTable = table;
  kt3editors::IpDataModel model;
  kt3gui::CIpDataDlg dialog(model, session, *session.link(), ui, nullptr);
  ASSERT_TRUE(dialog.opened());
  dialog.show();
  auto* list = dialog.findChild<QListView*>();
  ASSERT_EQ(list->model()->rowCount(), 1);
  EXPECT_EQ(list->model()->index(0, 0).data().toString(), "200 (0xc8)");
  EXPECT_FALSE(dialog.findChild<QWidget*>("keyButton")->isVisibleTo(&dialog));

  QLineEdit* pid = dialog.findChildren<QLineEdit*>().at(0);
  pid->setFocus();
  QTest::keyClicks(pid, "0x12c");
  QTest::keyClick(pid, Qt::Key_Return);
  EXPECT_EQ(list->model()->rowCount(), 2);
  EXPECT_EQ(pid->text(), "");
  EXPECT_EQ(library.count("SetPidTable"), 0);

  MessageAnswerer answerer;
  Button(&dialog, "Apply")->click();
  EXPECT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(std::get<kt3::PidTableMasks>(library.tables.pidTable).pids[2], 300);
  ASSERT_EQ(answerer.seen.size(), 1u);
  EXPECT_EQ(answerer.seen[0], "Success: New configuration successfully applied");
}

TEST_F(EditorDialogs, KeyAndDestinationDialogs) {
  kt3editors::KeyEntryState state;
  state.currentKeyPid = 300;
  state.pendingOddKey = kt3editors::kKeyMask;
  {
    kt3gui::CFixedKeyDlg dialog(state, ui, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Fixed Keys");
    dialog.show();
    const auto fields = dialog.findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields[0]->text(), "300 (0x12c)");
    EXPECT_EQ(fields[1]->text(), kt3editors::kKeyMask);
    fields[2]->setText("0102030405060708");
    Button(&dialog, "Convert to DVB mode")->click();
    EXPECT_EQ(fields[1]->text(), "");
    EXPECT_EQ(fields[2]->text(), "0102030605060712");
    // Enter in a field leaves without taking the fields.
    fields[2]->setFocus();
    QTest::keyClick(fields[2], Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(state.pendingEvenKey, "");
  }
  {
    kt3gui::CFixedKeyDlg dialog(state, ui, nullptr);
    dialog.show();
    dialog.findChildren<QLineEdit*>().at(2)->setText("0102030405060708");
    Button(&dialog, "OK")->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(state.pendingEvenKey, "0102030405060708");
  }
  {
    kt3::FixedKeyTable keys = kt3editors::EmptyKeyTable();
    keys.keyPids[0] = 100;
    keys.keyPids[1] = 300;
    std::array<std::uint16_t, 32> pids{};
    pids.fill(kt3::kEmptyPid);
    pids[0] = 100;
    kt3gui::CKeyManagementDlg dialog(keys, pids, ui, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Key Management");
    dialog.show();
    auto* list = dialog.findChild<QListView*>();
    EXPECT_EQ(list->model()->rowCount(), 2);
    Button(&dialog, "Remove Unused Keys")->click();
    EXPECT_EQ(list->model()->rowCount(), 1);
    Button(&dialog, "OK")->click();
    ASSERT_TRUE(dialog.freed());
    EXPECT_EQ(dialog.freed()->keyPids[1], kt3::kEmptyPid);
    EXPECT_EQ(dialog.freed()->keyPids[0], 100);
  }
  {
    kt3gui::CDestinationDlg dialog({{127, 0, 0, 9}, 5000}, ui, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Destination");
    dialog.show();
    QLineEdit* port = dialog.findChildren<QLineEdit*>().at(4);
    EXPECT_EQ(port->text(), "5000");
    port->setText("70000");
    MessageAnswerer answerer;
    Button(&dialog, "OK")->click();
    EXPECT_TRUE(WaitFor([&] { return answerer.seen.size() == 1; }));
    EXPECT_EQ(answerer.seen[0], "ERROR: Invalid Port! Must be 1-65535.");
    EXPECT_TRUE(dialog.isVisible());
    port->setText("6000");
    Button(&dialog, "OK")->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.destination(), (kt3::DestinationEntry{{127, 0, 0, 9}, 6000}));
  }
}

}  // namespace
