// SPDX-License-Identifier: Apache-2.0
// What the operator picks in an editor is what the editor acts on: list
// selections that outlive the redraw a click causes, the row a context menu
// was opened on, the rule whose values the fields show, and the status port
// the receiver reports to. Driven through the real widgets: mouse clicks on
// the views, context-menu events on their viewports, keys in the menus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "IPRemapDlg.h"
#include "IpDataDlg.h"
#include "NetworkConfigDlg.h"
#include "QtUi.h"
#include "fake_session.h"
#include "gui_test_app.h"
#include "kt3console/testing/fake_library.h"
#include "message_answerer.h"
#include "test_receivers.h"
#include "widgets/IpAddressField.h"

namespace {

using kt3test::Button;
using kt3test::MessageAnswerer;
using kt3test::WaitFor;

class EditorChoices : public ::testing::Test {
 protected:
  void SetUp() override { kt3test::TestApplication(true); }

  void Open(std::uint16_t kind) {
    kt3console::testing::OpenFakeReceiver(library, session, kind);
    session.link()->SetPassword(library.receiverPassword);
  }

  // MPE PIDs in the first slots of the masks layout.
  void MpePids(std::initializer_list<std::uint16_t> pids) {
    kt3::PidTableMasks table{};
    table.pids.fill(kt3::kEmptyPid);
    std::size_t slot = 0;
    for (std::uint16_t pid : pids) {
      table.pids[slot] = pid;
      table.pidTypes[slot++] = 1;
    }
    library.tables.pidTable = table;
  }

  // MPE PIDs on a kind-6 receiver (one destination per PID).
  void PerPidMpePids(std::initializer_list<std::uint16_t> pids) {
    Open(6);
    kt3::PidTablePerPid table{};
    table.pids.fill(kt3::kEmptyPid);
    for (std::uint16_t pid : pids) {
      table.pids[table.pidCount] = pid;
      table.pidTypes[table.pidCount++] = 1;
    }
    library.tables.pidTable = table;
  }

  static std::vector<std::string> Labels(QAbstractItemView* view) {
    std::vector<std::string> labels;
    for (int r = 0; r < view->model()->rowCount(); ++r)
      labels.push_back(view->model()->index(r, 0).data().toString().toStdString());
    return labels;
  }

  // The centre of a row's label (right of any icon).
  static QPoint LabelOf(QAbstractItemView* view, int row) {
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    return QPoint(rect.right() - 4, rect.center().y());
  }

  // A right click as the platform delivers it: the press and release, then
  // the context-menu event on the viewport; `pick` chooses the entry by keys
  // once the menu is up and returns the entries it saw.
  static std::vector<std::string> RightClick(QAbstractItemView* view, int row, const QString& pick,
                                             bool pressFirst = true) {
    std::vector<std::string> entries;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      driver.stop();
      for (QAction* action : menu->actions())
        if (!action->isSeparator()) entries.push_back(action->text().toStdString());
      // Down to the entry, then Enter.
      for (const std::string& entry : entries) {
        QTest::keyClick(menu, Qt::Key_Down);
        if (entry == pick.toStdString()) break;
      }
      QTest::keyClick(menu, Qt::Key_Return);
    });
    driver.start(20);
    const QPoint at = LabelOf(view, row);
    if (pressFirst) QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
    return entries;
  }

  kt3console::testing::FakeLibrary library;
  kt3console::ConsoleSession session{library};
  kt3gui::QtUi ui;
  kt3editors::KeyEntryState keys;
  kt3editors::EditorContext context() { return {session, *session.link(), ui, keys}; }
};

// The context menu's "Delete" removes the entry it was opened on (with the
// rest of the selection when that entry is part of it), however the
// selection stood before.
TEST_F(EditorChoices, IpDataContextDeleteTakesTheRightClickedEntry) {
  struct Case {
    const char* what;
    std::vector<int> selectFirst;  // left clicks before, Ctrl from the second
    int rightClicked;
    bool pressFirst;  // the mouse press comes before the menu event
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"nothing selected", {}, 1, true, {"100 (0x64)", "300 (0x12c)"}},
      {"another entry selected", {0}, 2, true, {"100 (0x64)", "200 (0xc8)"}},
      {"within a selection of two", {0, 2}, 2, true, {"200 (0xc8)"}},
      {"menu event alone", {0}, 1, false, {"100 (0x64)", "300 (0x12c)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(12);
    MpePids({100, 200, 300});
    kt3editors::IpDataModel model;
    kt3gui::CIpDataDlg dialog(model, context(), nullptr);
    ASSERT_TRUE(dialog.opened());
    dialog.show();
    auto* list = dialog.findChild<QListView*>();
    ASSERT_EQ(list->model()->rowCount(), 3);
    for (std::size_t i = 0; i < c.selectFirst.size(); ++i)
      QTest::mouseClick(list->viewport(), Qt::LeftButton, i == 0 ? Qt::NoModifier : Qt::ControlModifier,
                        LabelOf(list, c.selectFirst[i]));
    MessageAnswerer answerer;
    EXPECT_EQ(RightClick(list, c.rightClicked, "Delete", c.pressFirst), std::vector<std::string>{"Delete"});
    EXPECT_EQ(Labels(list), c.left);
    EXPECT_TRUE(answerer.seen.empty()) << answerer.seen.front();
    dialog.done(0);
  }
}

// On the fixed-key receivers a click also loads the PID's keys and redraws
// the list; the entry stays selected, so the "Delete" button takes it.
TEST_F(EditorChoices, IpDataClickedEntryStaysSelectedOnFixedKeyReceivers) {
  for (std::uint16_t kind : {10, 13}) {
    SCOPED_TRACE(kind);
    Open(kind);
    MpePids({100, 200, 300});
    library.tables.fixedKeys = kt3editors::EmptyKeyTable();
    kt3editors::IpDataModel model;
    kt3gui::CIpDataDlg dialog(model, context(), nullptr);
    ASSERT_TRUE(dialog.opened());
    dialog.show();
    auto* list = dialog.findChild<QListView*>();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, LabelOf(list, 1));
    EXPECT_EQ(dialog.findChildren<QLineEdit*>().at(0)->text(), "200");
    ASSERT_EQ(list->selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(list->selectionModel()->selectedIndexes().at(0).row(), 1);

    MessageAnswerer answerer;
    QTest::mouseClick(Button(&dialog, "Delete"), Qt::LeftButton);
    EXPECT_EQ(Labels(list), (std::vector<std::string>{"100 (0x64)", "300 (0x12c)"}));
    EXPECT_TRUE(answerer.seen.empty()) << answerer.seen.front();
    dialog.done(0);
  }
}

// Context "Add" on kind 6 opens a new entry for typing in place, key by key:
// Enter or leaving the entry takes the text, Escape takes nothing (which the
// editor refuses as it refuses an empty entry); a click on Apply while typing
// takes the entry first and sends it.
TEST_F(EditorChoices, IpDataContextAddTypesTheNewEntryInPlace) {
  struct Case {
    const char* what;
    const char* typed;
    int end;  // the key that ends typing; 0: focus to the PID field; -1: a click on Apply
    std::vector<std::string> labels;
    std::vector<std::string> seen;
  };
  const std::vector<std::string> before{"100 (0x64) MPE", "200 (0xc8) MPE"};
  const Case cases[] = {
      {"Enter", "0x190", Qt::Key_Return, {"100 (0x64) MPE", "200 (0xc8) MPE", "400 (0x190) MPE"}, {}},
      {"focus leaves", "300", 0, {"100 (0x64) MPE", "200 (0xc8) MPE", "300 (0x12c) MPE"}, {}},
      {"Escape", "300", Qt::Key_Escape, before, {"Error: Invalid PID value"}},
      {"taken", "200", Qt::Key_Return, before, {"PID Exists: PID is already there!"}},
      {"Apply clicked",
       "300",
       -1,
       {"100 (0x64) MPE", "200 (0xc8) MPE", "300 (0x12c) MPE"},
       {"Success: New configuration successfully applied"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PerPidMpePids({100, 200});
    kt3editors::IpDataModel model;
    kt3gui::CIpDataDlg dialog(model, context(), nullptr);
    ASSERT_TRUE(dialog.opened());
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    auto* list = dialog.findChild<QListView*>();
    ASSERT_EQ(Labels(list), before);
    EXPECT_EQ(RightClick(list, 1, "Add"), (std::vector<std::string>{"Add", "Delete"}));
    ASSERT_EQ(list->model()->rowCount(), 3);
    QWidget* typing = QApplication::focusWidget();
    ASSERT_TRUE(qobject_cast<QLineEdit*>(typing) != nullptr);
    EXPECT_TRUE(list->isAncestorOf(typing));
    QTest::keyClicks(typing, c.typed);
    MessageAnswerer answerer;
    if (c.end > 0) {
      QTest::keyClick(typing, static_cast<Qt::Key>(c.end));
    } else if (c.end == 0) {
      dialog.findChildren<QLineEdit*>().at(0)->setFocus();
    } else {
      QTest::mouseClick(Button(&dialog, "Apply"), Qt::LeftButton);
    }
    QTest::qWait(100);
    EXPECT_EQ(Labels(list), c.labels);
    EXPECT_EQ(answerer.seen, c.seen);
    if (c.end < 0) {
      EXPECT_EQ(std::get<kt3::PidTablePerPid>(library.tables.pidTable).pids[2], 300);
    }
    dialog.done(0);
  }
}

// A plain click picks that rule alone; "Change Selected Rule" overwrites the
// rule whose values the fields show, and no other.
TEST_F(EditorChoices, RemapClickPicksOneRuleAndChangeTakesThatRule) {
  Open(15);
  library.tables.ipRemap.rules[0] = {1, 5, {225, 0, 0, 1}, {10, 0, 0, 2}, {255, 255, 255, 255}};
  library.tables.ipRemap.rules[1] = {2, 6, {226, 0, 0, 1}, {10, 0, 0, 3}, {255, 255, 255, 0}};
  kt3editors::IPRemapModel model;
  kt3gui::CIPRemapDlg dialog(model, context(), nullptr);
  dialog.show();
  auto* table = dialog.findChild<QTableView*>();
  QPushButton* change = Button(&dialog, "Change Selected Rule");
  auto rowAt = [&](int row) { return table->visualRect(table->model()->index(row, 0)).center(); };
  auto selectedRows = [&] {
    std::vector<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
  };

  for (int row : {0, 1, 0}) QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowAt(row));
  EXPECT_EQ(selectedRows(), std::vector<int>{0});
  auto* original = dialog.findChildren<kt3gui::IpAddressField*>().at(0);
  EXPECT_EQ(original->address(), (kt3::Ipv4{225, 0, 0, 1}));
  ASSERT_TRUE(change->isEnabled());
  QLineEdit* ttl = nullptr;  // the one line edit that is no address field's octet
  for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
    if (qobject_cast<kt3gui::IpAddressField*>(edit->parentWidget()) == nullptr) ttl = edit;
  ASSERT_NE(ttl, nullptr);
  ttl->setFocus();
  ttl->selectAll();
  QTest::keyClicks(ttl, "9");
  QTest::mouseClick(change, Qt::LeftButton);
  EXPECT_EQ(Labels(table), (std::vector<std::string>{"225.0.0.1", "226.0.0.1"}));
  EXPECT_EQ(table->model()->index(0, 3).data().toString(), "9");
  EXPECT_EQ(table->model()->index(1, 3).data().toString(), "6");

  // Ctrl+click adds a row: two selected, nothing to change.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowAt(0));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, rowAt(1));
  EXPECT_EQ(selectedRows(), (std::vector<int>{0, 1}));
  EXPECT_FALSE(change->isEnabled());
  // Ctrl+click takes row 1 out again: the fields show it, but row 0 is the
  // one selected, so Change stays off.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, rowAt(1));
  EXPECT_EQ(selectedRows(), std::vector<int>{0});
  EXPECT_FALSE(change->isEnabled());

  MessageAnswerer answerer;
  QTest::mouseClick(Button(&dialog, "Apply"), Qt::LeftButton);
  EXPECT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
  EXPECT_EQ(library.tables.ipRemap.rules[0].ttl, 9);
  EXPECT_EQ(library.tables.ipRemap.rules[1],
            (kt3::IpRemapRule{2, 6, {226, 0, 0, 1}, {10, 0, 0, 3}, {255, 255, 255, 0}}));
}

// The port list opens at the port the receiver reports to now, and the
// console listens wherever Apply sends the reports.
TEST_F(EditorChoices, NetworkStatusPortFollowsTheReceiver) {
  struct Case {
    const char* what;
    bool report;
    int downs;  // Down keys on the port list
    const char* shown;
    std::uint16_t sent;
  };
  const Case cases[] = {
      {"found on 8309, no report yet, only the gateway changed", false, 0, "0x2075", 0x2075},
      {"reporting to 9077", true, 0, "0x2375", 0x2375},
      {"another port chosen", true, 1, "0x2375", 0x2475},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(12);
    session.devices.devices[0].statusPort = 0x2075;
    session.hasReport = c.report;
    session.status.receiverIp = {10, 0, 0, 5};
    session.status.subnetMask = {255, 255, 255, 0};
    session.status.defaultGateway = {10, 0, 0, 1};
    session.status.statusDestinationIp = {10, 0, 0, 9};
    session.status.statusDestinationPort = 0x2375;
    session.status.listenPort = 0x2375;
    kt3editors::NetworkConfigModel model;
    kt3editors::KeyEntryState keys;
    kt3gui::CNetworkConfigDlg dialog(model, {session, *session.link(), ui, keys}, nullptr);
    dialog.show();
    auto* port = dialog.findChild<QComboBox*>();
    EXPECT_EQ(port->currentText().toStdString(), c.shown);
    port->setFocus();
    for (int i = 0; i < c.downs; ++i) QTest::keyClick(port, Qt::Key_Down);
    if (!c.report) {
      // No report: the form holds the defaults; type a gateway on their subnet.
      QLineEdit* last = dialog.findChildren<kt3gui::IpAddressField*>().at(2)->octet(3);
      last->setFocus();
      last->selectAll();
      QTest::keyClicks(last, "254");
    }
    MessageAnswerer answerer;
    QTest::mouseClick(Button(&dialog, "Apply"), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(library.tables.network.statusDestinationPort, c.sent);
    EXPECT_EQ(library.tables.network.listenPort, c.sent);
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0], "Network Configuration: Network Configuration applied");
  }
}

}  // namespace
