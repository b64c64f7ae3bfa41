// SPDX-License-Identifier: Apache-2.0
// One console for a whole site, end to end: simulated receivers of several
// kinds on loopback, the real library, the real windows. The operator
// switches between receivers through "&Detect Local Receivers" and the device
// list, adds a receiver whose reports go elsewhere by its address, and
// watches a receiver fall silent and come back.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <deque>
#include <string>
#include <vector>

#include "DeviceListDlg.h"
#include "KT3DConfigDlg.h"
#include "MultiDeviceSelectDialog.h"
#include "PasswordEntryDlg.h"
#include "QtUi.h"
#include "SearchingWnd.h"
#include "gui_test_app.h"
#include "kt3comm/kinds.h"
#include "kt3console/library.h"
#include "kt3sim/simulator.h"
#include "test_settings.h"
#include "widgets/IconListBox.h"
#include "widgets/IpAddressField.h"

namespace {

using kt3console::Command;
using kt3console::DeviceColumn;
using kt3console::Led;
using kt3test::WaitFor;

// Plays the operator: picks the line of a given address in "Found Multiple
// Devices" (or cancels), types the passwords it is given (cancels when it
// has none left), answers every message box and types an address into
// "Add by Address".
class Operator : public QObject {
 public:
  Operator() {
    connect(&timer_, &QTimer::timeout, this, [this] { look(); });
    timer_.start(30);
  }
  QString pick;  // empty: Cancel
  std::deque<QString> passwords;
  QString address;
  int selections = 0;
  int passwordDialogs = 0;
  std::vector<std::string> messages;  // "title: text"
  QWidget* main = nullptr;
  std::vector<bool> mainShownAtPassword;
  QString livePick;  // picked in the searching window as soon as it is listed
  bool livePickByDoubleClick = false;  // else clicked, then "Select"
  int livePicks = 0;

 private:
  void look() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible()) continue;
      if (auto* search = qobject_cast<kt3gui::CSearchingWnd*>(window)) {
        if (livePick.isEmpty() || !search->list()) continue;
        for (int i = 0; i < search->list()->count(); ++i) {
          if (!search->list()->item(i)->text().contains("IP: " + livePick + ":")) continue;
          // As an operator sees it: once the list has been laid out and painted.
          if (!liveSeen_) {
            liveSeen_ = true;
            return;
          }
          ++livePicks;
          livePick.clear();
          const QPoint at = search->list()->visualItemRect(search->list()->item(i)).center();
          // A double click as the window system delivers it: press, release, double click.
          QTest::mouseClick(search->list()->viewport(), Qt::LeftButton, {}, at);
          if (livePickByDoubleClick) {
            QTest::mouseDClick(search->list()->viewport(), Qt::LeftButton, {}, at);
          } else {
            QTest::mouseClick(search->selectButton(), Qt::LeftButton);
          }
          return;
        }
        continue;
      }
      if (auto* select = qobject_cast<kt3gui::CMultiDeviceSelectDialog*>(window)) {
        ++selections;
        int row = -1;
        for (int i = 0; i < select->list()->count(); ++i)
          if (!pick.isEmpty() && select->list()->item(i)->text().contains("IP: " + pick + ":")) row = i;
        if (row < 0) {
          select->reject();
          return;
        }
        QTest::mouseClick(select->list()->viewport(), Qt::LeftButton, {},
                          select->list()->visualItemRect(select->list()->item(row)).center());
        for (QPushButton* button : select->findChildren<QPushButton*>())
          if (button->isDefault()) QTest::mouseClick(button, Qt::LeftButton);
        return;
      }
      if (auto* password = qobject_cast<kt3gui::CPasswordEntryDlg*>(window)) {
        ++passwordDialogs;
        if (main) mainShownAtPassword.push_back(main->isVisible());
        if (passwords.empty()) {
          password->reject();
          return;
        }
        QTest::keyClicks(password->field(), passwords.front());
        passwords.pop_front();
        QTest::keyClick(password->field(), Qt::Key_Return);
        return;
      }
      if (auto* box = qobject_cast<QMessageBox*>(window)) {
        messages.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
        box->accept();
        return;
      }
      if (window->objectName() == "AddByAddressDlg") {
        auto* field = window->findChild<kt3gui::IpAddressField*>();
        const QStringList octets = address.split('.');
        for (int i = 0; i < 4 && i < octets.size(); ++i) QTest::keyClicks(field->octet(i), octets[i]);
        auto* box = window->findChild<QDialogButtonBox*>();
        QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
        return;
      }
    }
  }
  QTimer timer_;
  bool liveSeen_ = false;
};

kt3sim::ReceiverConfig Receiver(std::uint16_t kind, std::uint8_t host, const char* password) {
  kt3sim::ReceiverConfig rx;
  rx.kind = kind;
  rx.ip = {127, 0, 0, host};
  rx.mac = {0x02, 0xA7, 0x3C, 0x00, 0x00, host};
  rx.password = password;
  rx.statusIntervalMs = 200;
  return rx;
}

class SiteConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    iota = sim.AddReceiver(Receiver(kt3::kKindIota, 2, "iota-pw"));
    sigma = sim.AddReceiver(Receiver(kt3::kKindSigma, 3, "sigma"));
    zeta = sim.AddReceiver(Receiver(kt3::kKindZeta, 4, "zeta"));
    // Its reports go to another host (here: a port no status listener has).
    kt3sim::ReceiverConfig remote = Receiver(kt3::kKindLambda, 5, "lambda");
    remote.statusDestinationPort = 7001;
    lambda = sim.AddReceiver(remote);
    theta = sim.AddReceiver(Receiver(kt3::kKindTheta, 6, "theta"));
    sim.Start();
  }

  // "&Detect Local Receivers" from the Control menu.
  void detect() {
    QAction* entry = window.action(Command::DetectLocalReceivers);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());
    entry->trigger();
  }

  std::string title() const { return window.windowTitle().toStdString(); }
  bool live() const { return window.ledColour(0) == Led::Green; }

  QApplication& app = kt3test::TestApplication();  // before any widget
  kt3sim::Simulator sim;
  kt3sim::ReceiverId iota{}, sigma{}, zeta{}, lambda{}, theta{};
  std::unique_ptr<kt3console::ReceiverLibrary> library =
      kt3console::MakeFlatLibrary(kt3test::QuickDiscoverySettings());
  kt3console::ConsoleSession session{*library};
  kt3console::StatusPoller poller;
  kt3gui::QtUi ui;
  kt3gui::CKT3DConfigDlg window{session, ui, poller};
  Operator op;
};

TEST_F(SiteConsole, SwitchesBetweenReceiversAndManagesTheSite) {
  op.main = &window;
  op.pick = "127.0.0.2";
  op.passwords = {"iota-pw"};
  ASSERT_EQ(window.start(), kt3console::DetectionOutcome::Active);
  EXPECT_EQ(title(), "KT3 Iota Management Console");
  EXPECT_TRUE(WaitFor([&] { return live(); }, 8000));

  // To the Sigma: title, commands and status follow.
  op.pick = "127.0.0.3";
  op.passwords = {"sigma"};
  detect();
  EXPECT_EQ(title(), "KT3 Epsilon Management Console (With IP Remapping)");
  EXPECT_TRUE(window.action(Command::IpRemapMenu)->isEnabled());
  EXPECT_FALSE(window.button(Command::ContentButton)->isEnabled());
  EXPECT_NE(window.findChild<QLineEdit*>()->text().indexOf("127.0.0.3"), -1);
  EXPECT_TRUE(WaitFor([&] { return live() && session.status.receiverIp == kt3::Ipv4{127, 0, 0, 3}; }, 8000));
  // The main window stayed shown, on the Iota, while the Sigma's password was asked.
  ASSERT_EQ(op.mainShownAtPassword.size(), 2u);
  EXPECT_FALSE(op.mainShownAtPassword[0]);  // at the start it is hidden
  EXPECT_TRUE(op.mainShownAtPassword[1]);

  // To the Zeta; a PAT written now lands on it, and the Sigma hears nothing more.
  op.pick = "127.0.0.4";
  op.passwords = {"zeta"};
  detect();
  ASSERT_EQ(title(), "KT3 Zeta Management Console");
  EXPECT_TRUE(window.button(Command::PatButton)->isEnabled());
  const auto sigmaCommands = sim.Counters(sigma).received;
  const auto iotaCommands = sim.Counters(iota).received;
  kt3::PatTable pat;
  pat.programNumbers[0] = 301;
  pat.pmtPids[0] = 0x101;
  ASSERT_EQ(session.link()->SetPat(pat), kt3::kSuccess);
  EXPECT_EQ(sim.State(zeta).pat.programNumbers[0], 301);
  EXPECT_EQ(sim.Counters(sigma).received, sigmaCommands);
  EXPECT_EQ(sim.Counters(iota).received, iotaCommands);

  // Cancelling the choice stays with the Zeta.
  op.pick.clear();
  const int selections = op.selections;
  detect();
  EXPECT_EQ(op.selections, selections + 1);
  EXPECT_EQ(title(), "KT3 Zeta Management Console");
  EXPECT_TRUE(session.hasReceiver());
  EXPECT_TRUE(WaitFor([&] { return live(); }, 8000));

  // Back to the Sigma: its password is held for the run, nobody is asked.
  const int passwordDialogs = op.passwordDialogs;
  op.pick = "127.0.0.3";
  detect();
  EXPECT_EQ(title(), "KT3 Epsilon Management Console (With IP Remapping)");
  EXPECT_EQ(op.passwordDialogs, passwordDialogs);

  // The Theta refuses three passwords: the console stays with the Sigma.
  op.pick = "127.0.0.6";
  op.passwords = {"x", "y", "z"};
  op.messages.clear();
  detect();
  EXPECT_EQ(title(), "KT3 Epsilon Management Console (With IP Remapping)");
  ASSERT_FALSE(op.messages.empty());
  EXPECT_EQ(op.messages.back(),
            "Password Error: You have 3 invalid login attempts the console stays with the previous receiver");
  EXPECT_TRUE(WaitFor([&] { return live(); }, 8000));

  // The device list: every receiver heard, the Lambda added by its address.
  window.openDeviceList();
  kt3gui::CDeviceListDlg* list = window.deviceListWindow();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->windowTitle().toStdString(), "Manage Device List");
  const auto rowOf = [&](const char* ip) -> int {
    for (std::size_t i = 0; i < list->model()->rows().size(); ++i)
      if (kt3console::CellText(list->model()->rows()[i], DeviceColumn::Ip) == ip) return static_cast<int>(i);
    return -1;
  };
  const auto stateOf = [&](const char* ip) {
    const int row = rowOf(ip);
    return row < 0 ? std::string()
                   : kt3console::CellText(list->model()->rows()[static_cast<std::size_t>(row)],
                                          DeviceColumn::State);
  };
  EXPECT_TRUE(WaitFor(
      [&] { return stateOf("127.0.0.2") == "reporting" && stateOf("127.0.0.6") == "reporting"; }, 5000));
  EXPECT_EQ(rowOf("127.0.0.5"), -1);
  op.address = "127.0.0.5";
  QTest::mouseClick(list->addButton(), Qt::LeftButton);
  EXPECT_EQ(stateOf("127.0.0.5"), "answered request");

  // Manage it: the console switches to a receiver whose reports it never hears.
  op.passwords = {"lambda"};
  QTableView* table = list->table();
  list->filter()->setFocus();
  QTest::keyClicks(list->filter(), "127.0.0.5");
  ASSERT_EQ(table->model()->rowCount(), 1);
  const QRect cell = table->visualRect(table->model()->index(0, static_cast<int>(DeviceColumn::Ip)));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseClick(list->manageButton(), Qt::LeftButton);
  EXPECT_EQ(title(), "KT3 Lambda Management Console");
  EXPECT_TRUE(WaitFor([&] { return live(); }, 8000));
  EXPECT_TRUE(list->isVisible());

  // A receiver falling silent is greyed and says so; it comes back.
  list->filter()->clear();
  kt3sim::ReceiverFaults quiet;
  quiet.statusStopped = true;
  sim.SetFaults(iota, quiet);
  EXPECT_TRUE(WaitFor([&] { return stateOf("127.0.0.2") == "silent"; }, 5000));
  const QModelIndex silent = list->model()->index(rowOf("127.0.0.2"), 0);
  EXPECT_EQ(list->model()->data(silent, Qt::ForegroundRole).value<QBrush>().color(),
            QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text).color());
  sim.ClearFaults(iota);
  EXPECT_TRUE(WaitFor([&] { return stateOf("127.0.0.2") == "reporting"; }, 5000));

  window.endProgram();
  EXPECT_FALSE(poller.running());
  EXPECT_FALSE(session.hasReceiver());
}

// The searching window lists the receivers as they answer; "Select", or a
// double click on the line, takes one at once: no selection dialog, though
// several answered.
TEST_F(SiteConsole, AReceiverPickedWhileTheSearchRunsIsTaken) {
  op.livePick = "127.0.0.4";
  op.passwords = {"zeta"};
  ASSERT_EQ(window.start(), kt3console::DetectionOutcome::Active) << ::testing::PrintToString(op.messages);
  EXPECT_EQ(op.livePicks, 1);
  EXPECT_EQ(op.selections, 0);
  EXPECT_EQ(title(), "KT3 Zeta Management Console");
  EXPECT_TRUE(WaitFor([&] { return live(); }, 8000));
  window.endProgram();
}

TEST_F(SiteConsole, AReceiverDoubleClickedWhileTheSearchRunsIsTaken) {
  op.livePick = "127.0.0.4";
  op.livePickByDoubleClick = true;
  op.passwords = {"zeta"};
  ASSERT_EQ(window.start(), kt3console::DetectionOutcome::Active) << ::testing::PrintToString(op.messages);
  EXPECT_EQ(op.livePicks, 1);
  EXPECT_EQ(op.selections, 0);
  EXPECT_EQ(title(), "KT3 Zeta Management Console");
  window.endProgram();
}

}  // namespace
