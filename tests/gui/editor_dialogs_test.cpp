// SPDX-License-Identifier: Apache-2.0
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
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>

#include "EditorLauncher.h"
#include "FixedKeyDlg.h"
#include "IPRemapDlg.h"
#include "IpDataDlg.h"
#include "KT3DConfig.h"
#include "NetworkConfigDlg.h"
#include "PATCfgDialog2.h"
#include "PIDConfigDlg.h"
#include "Password_Change_Dialog.h"
#include "QtUi.h"
#include "RFConfigDlg.h"
#include "TrapConfigDlg.h"
#include "VIDConfigDlg.h"
#include "camconfigdlg.h"
#include "dialog_driver.h"
#include "gui_test_app.h"
#include "kt3console/testing/fake_library.h"
#include "message_answerer.h"
#include "test_receivers.h"
#include "widgets/IpAddressField.h"

namespace {

using kt3test::WaitFor;

using kt3console::EditorId;

using kt3test::Button;
using kt3test::MessageAnswerer;

// Adds nothing to kt3test::EditorDialogFixture; every test below works through its session,
// library, ui and context() members.
class EditorDialogs : public kt3test::EditorDialogFixture {};

// Each case opens one editor through the launcher. The answerer's onDialog hook sees the editor's
// window, records its title and clicks the button named in leave, so open() returns without
// anything applied.
TEST_F(EditorDialogs, LauncherOpensEachEditorWithItsTitle) {
  // One row per editor: the id handed to the launcher, the exact window title expected and the
  // text of the button that leaves it. Only the password editor leaves by "Cancel".
  struct Case {
    EditorId editor;
    const char* title;
    const char* leave;
  };
  const Case cases[] = {{EditorId::Network, "Network", "Exit"},
                        {EditorId::Satellite, "Satellite", "Exit"},
                        {EditorId::Traps, "Traps", "Exit"},
                        {EditorId::IpData, "IP Data", "Exit"},
                        {EditorId::Content, "Content", "Exit"},
                        {EditorId::Password, "Password Change", "Cancel"},
                        {EditorId::Pat, "Talvex", "Exit"},
                        {EditorId::Cam, "Conditional Access Module", "Exit"},
                        {EditorId::IpRemap, "IP Remap Rules", "Exit"},
                        {EditorId::VideoWizard, "Video Wizard", "Exit"}};
  // One launcher and one session serve all ten cases; the link's password is set to the fake's
  // once, before the loop.
  kt3gui::EditorLauncher launcher(session, ui, nullptr);
  session.link()->SetPassword(library.receiverPassword);
  for (const Case& c : cases) {
    // A fresh answerer per case, so seen and onDialog only ever hold what this editor raised.
    MessageAnswerer answerer;
    std::string title;
    answerer.onDialog = [&](QWidget* dialog) {
      // Only the first window reported is recorded and closed; any later call returns at once, so
      // the leave button is clicked a single time per case.
      if (!title.empty()) return;
      title = dialog->windowTitle().toStdString();
      Button(dialog, c.leave)->click();
    };
    // open() is expected to return false for every editor once it has been left by its leave
    // button.
    EXPECT_FALSE(launcher.open({c.editor}));
    EXPECT_EQ(title, c.title);
    // The streamed front() runs only when the expectation fails, that is only when seen is
    // non-empty, so it never reads an empty container.
    EXPECT_TRUE(answerer.seen.empty()) << answerer.seen.front();
  }
}

// What is typed reaches the change; a refused Commit empties both fields.
TEST_F(EditorDialogs, PasswordChangeThroughTheWidgets) {
  // The link holds the fake's current password before the dialog is built; the fake's
  // receiverPassword is also where the new one is read back at the end.
  session.link()->SetPassword(library.receiverPassword);
  kt3editors::PasswordChangeModel model;
  kt3gui::CPasswordChangeDlg dialog(model, context(), nullptr);
  dialog.show();
  // Focus only settles inside an active window, and the key clicks below follow the focused field.
  QApplication::setActiveWindow(&dialog);
  const QList<QLineEdit*> fields = dialog.findChildren<QLineEdit*>();
  // The two edits are taken in order: the new password first, its repetition second.
  ASSERT_EQ(fields.size(), 2);
  fields[0]->setFocus();
  QTest::keyClicks(fields[0], "n3w");
  // "n3w" against "n3W" differ only in case, so the match is case-sensitive.
  QTest::keyClicks(fields[1], "n3W");
  // Built before Commit so it catches the message box the click raises.
  MessageAnswerer answerer;
  QTest::mouseClick(Button(&dialog, "Commit"), Qt::LeftButton);
  // The message box may appear after the click has returned, so its arrival is waited for.
  EXPECT_TRUE(WaitFor([&] { return answerer.seen.size() == 1; }));
  EXPECT_EQ(answerer.seen[0], "Verification Failed: Password entries did not match! Try Again.");
  EXPECT_TRUE(dialog.isVisible());
  // A refused commit empties both fields, which is why the second round types both again from
  // scratch.
  EXPECT_TRUE(fields[0]->text().isEmpty() && fields[1]->text().isEmpty());
  // The refusal never reaches the fake's ChangePassword.
  EXPECT_EQ(library.count("ChangePassword"), 0);

  QTest::keyClicks(fields[0], "n3w");
  QTest::keyClicks(fields[1], "n3w");
  // Here Return in the second field commits, unlike Enter in the network editor's address fields.
  QTest::keyClick(fields[1], Qt::Key_Return);
  EXPECT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(library.receiverPassword, "n3w");
  // Both message boxes land on the same answerer: the mismatch first, then the success.
  ASSERT_EQ(answerer.seen.size(), 2u);
  EXPECT_EQ(answerer.seen[1], "Success: Password Successfully Changed");
}

TEST_F(EditorDialogs, NetworkApplyThroughTheWidgets) {
  kt3editors::NetworkConfigModel model;
  kt3gui::CNetworkConfigDlg dialog(model, context(), nullptr);
  dialog.show();
  // The gateway is the third address field; it is expected to start at 10.0.0.1.
  auto* gateway = dialog.findChildren<kt3gui::IpAddressField*>().at(2);
  EXPECT_EQ(gateway->address(), (kt3::Ipv4{10, 0, 0, 1}));
  // Only the last box is retyped; selectAll makes "254" replace its "1" instead of appending to
  // it.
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
  kt3gui::CTrapConfigDlg dialog(model, context(), nullptr);
  dialog.show();
  // Typing "9" into the port makes the working values differ from what was read, which is what
  // makes Escape ask.
  QLineEdit* port = dialog.findChildren<QLineEdit*>().at(4);  // the four octets come first
  port->setFocus();
  QTest::keyClicks(port, "9");

  MessageAnswerer answerer;
  // "No" to "Exit anyway?" keeps the dialog open.
  answerer.answers = {QMessageBox::No};
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_TRUE(WaitFor([&] { return answerer.seen.size() == 1; }));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(answerer.seen[0], "WARNING: You have made changes without committing them.  Exit anyway?");
  // The second Escape ends with the dialog hidden, and SetTraps is still never called.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
  EXPECT_EQ(library.count("SetTraps"), 0);
}

TEST_F(EditorDialogs, SatelliteEnterMovesTheFocus) {
  kt3editors::RFConfigModel model;
  kt3gui::CRFConfigDlg dialog(model, context(), nullptr);
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  // field0 and field1 are the symbol rate and the RF frequency, looked up by object name.
  auto* rate = dialog.findChild<QLineEdit*>("field0");
  auto* rf = dialog.findChild<QLineEdit*>("field1");
  ASSERT_TRUE(rate && rf);
  EXPECT_EQ(rf->text(), "11700");
  rate->setFocus();
  // Return in field0 moves the focus to field1 rather than applying.
  QTest::keyClick(rate, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), rf);
  rf->selectAll();
  QTest::keyClicks(rf, "11800");
  // Return in the last field moves the focus to Apply, and field3 has been recomputed from the new
  // RF value while nothing has been sent.
  QTest::keyClick(rf, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), Button(&dialog, "Apply"));
  EXPECT_EQ(dialog.findChild<QLineEdit*>("field3")->text(), "1200");
  EXPECT_EQ(library.count("SetTuning"), 0);
  // Closes with result 0 without applying.
  dialog.done(0);
}

TEST_F(EditorDialogs, IpDataEnterAddsAndApplyCloses) {
  session.link()->SetPassword(library.receiverPassword);
  kt3::PidTableMasks table{};
  table.pids.fill(kt3::kEmptyPid);
  table.pids[0] = 100;  // an A/V PID of the content editor: not listed
  table.pids[1] = 200;
  // Only slot 1 gets type 1; slot 0 keeps the zero from table{}, and the list below shows PID 200
  // alone.
  table.pidTypes[1] = 1;
  library.tables.pidTable = table;
  kt3editors::IpDataModel model;
  kt3gui::CIpDataDlg dialog(model, context(), nullptr);
  // opened() reports that reading the table worked; the dialog is only shown after that.
  ASSERT_TRUE(dialog.opened());
  dialog.show();
  auto* list = dialog.findChild<QListView*>();
  ASSERT_EQ(list->model()->rowCount(), 1);
  // Entries read "decimal (0xhex)": 200 is 0xc8.
  EXPECT_EQ(list->model()->index(0, 0).data().toString(), "200 (0xc8)");
  // keyButton exists in the dialog but stays hidden under this fixture's kind.
  EXPECT_FALSE(dialog.findChild<QWidget*>("keyButton")->isVisibleTo(&dialog));

  // The first line edit is the PID entry.
  QLineEdit* pid = dialog.findChildren<QLineEdit*>().at(0);
  pid->setFocus();
  // Hex is accepted: 0x12c is 300.
  QTest::keyClicks(pid, "0x12c");
  // Return adds the PID to the list and empties the entry, but sends nothing.
  QTest::keyClick(pid, Qt::Key_Return);
  EXPECT_EQ(list->model()->rowCount(), 2);
  EXPECT_EQ(pid->text(), "");
  EXPECT_EQ(library.count("SetPidTable"), 0);

  MessageAnswerer answerer;
  Button(&dialog, "Apply")->click();
  EXPECT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // 300 lands in slot 2, after the two slots already used; slot 0's PID 100 is kept though it was
  // never listed.
  EXPECT_EQ(std::get<kt3::PidTableMasks>(library.tables.pidTable).pids[2], 300);
  ASSERT_EQ(answerer.seen.size(), 1u);
  EXPECT_EQ(answerer.seen[0], "Success: New configuration successfully applied");
}

// A drag from the PID tree dropped on a destination of the other tree goes
// through Qt's real drop events and maps the PID.
TEST_F(EditorDialogs, ContentDropMapsAPidToADestination) {
  session.link()->SetPassword(library.receiverPassword);
  kt3::PidTableMasks table{};
  table.pids.fill(kt3::kEmptyPid);
  table.pids[0] = 100;
  table.pids[1] = 200;
  table.destinations[0] = {{10, 0, 0, 1}, 5000};
  library.tables.pidTable = table;
  kt3editors::PIDConfigModel model;
  kt3gui::CPIDConfigDlg dialog(model, context(), nullptr);
  ASSERT_TRUE(dialog.opened());
  dialog.show();
  EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  kt3gui::ContentTreeView* pids = dialog.pidTree();
  kt3gui::ContentTreeView* destinations = dialog.destinationTree();
  ASSERT_EQ(pids->topLevelItem(0)->text(0), "PIDS");
  ASSERT_EQ(pids->topLevelItem(0)->childCount(), 2);
  EXPECT_EQ(pids->topLevelItem(0)->child(1)->text(0), "200 (0xc8)  RAW");

  // Row 1 under top-level row 0 of the PID tree: PID 200.
  const QModelIndex dragged = pids->model()->index(1, 0, pids->model()->index(0, 0));
  // mimeData() returns an object the caller owns; unique_ptr deletes it once the test ends.
  std::unique_ptr<QMimeData> data(pids->model()->mimeData({dragged}));
  ASSERT_NE(data, nullptr);
  QTreeWidgetItem* target = destinations->topLevelItem(0)->child(0);
  ASSERT_EQ(target->text(0), "10.0.0.1:5000");
  const QPointF at = destinations->visualItemRect(target).center();
  QWidget* viewport = destinations->viewport();
  // The events go in the order a real drag delivers them, enter, move, drop, all at the centre of
  // the target's rect, and the view must accept the enter.
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDragMoveEvent move(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
  // QDropEvent takes the QPointF itself; the two earlier events take it rounded to a QPoint.
  QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &drop);
  // The drop keeps CopyAction, so the dragged PID stays in the PID tree.
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction);

  // The drop changes the model's working copy before any Apply: slot 1 (PID 200) gets 0x8000 for
  // destination 0, and slot 0 keeps its zero mask.
  EXPECT_EQ(model.working().destinationMasks[1], 0x8000);
  EXPECT_EQ(model.working().destinationMasks[0], 0);
  QTreeWidgetItem* mapped = destinations->topLevelItem(0)->child(0);
  ASSERT_EQ(mapped->childCount(), 1);
  EXPECT_EQ(mapped->child(0)->text(0), "200 (0xc8)");
  // The mapping shows in both trees: the PID under the destination and the destination under the
  // PID.
  EXPECT_EQ(pids->topLevelItem(0)->child(1)->child(0)->text(0), "10.0.0.1:5000");
  EXPECT_EQ(pids->topLevelItem(0)->childCount(), 2);  // copied, never moved

  MessageAnswerer answerer;
  Button(&dialog, "Apply")->click();
  EXPECT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
  // Apply sends the same mask to the fake.
  EXPECT_EQ(std::get<kt3::PidTableMasks>(library.tables.pidTable).destinationMasks[1], 0x8000);
}

TEST_F(EditorDialogs, KeyAndDestinationDialogs) {
  // One state is shared by the first two dialogs; each dialog is built, used and destroyed inside
  // its own block.
  kt3editors::KeyEntryState state;
  state.currentKeyPid = 300;
  // The pending odd key starts as kKeyMask and shows in the second field.
  state.pendingOddKey = kt3editors::kKeyMask;
  {
    kt3editors::FixedKeyDialogModel model(state);
    kt3gui::CFixedKeyDlg dialog(model, context(), nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Fixed Keys");
    dialog.show();
    const auto fields = dialog.findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields[0]->text(), "300 (0x12c)");
    EXPECT_EQ(fields[1]->text(), kt3editors::kKeyMask);
    // setText skips the keyboard; only the third field is filled.
    fields[2]->setText("0102030405060708");
    // Conversion empties the second field and rewrites the third to the fixed expected text.
    Button(&dialog, "Convert to DVB mode")->click();
    EXPECT_EQ(fields[1]->text(), "");
    EXPECT_EQ(fields[2]->text(), "0102030605060712");
    // Enter in a field leaves without taking the fields.
    fields[2]->setFocus();
    QTest::keyClick(fields[2], Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    // Leaving by Return left the pending even key empty.
    EXPECT_EQ(state.pendingEvenKey, "");
  }
  {
    kt3editors::FixedKeyDialogModel model(state);
    kt3gui::CFixedKeyDlg dialog(model, context(), nullptr);
    dialog.show();
    dialog.findChildren<QLineEdit*>().at(2)->setText("0102030405060708");
    // OK stores the third field's text into state.pendingEvenKey.
    Button(&dialog, "OK")->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(state.pendingEvenKey, "0102030405060708");
  }
  {
    kt3::FixedKeyTable keys = kt3editors::EmptyKeyTable();
    keys.keyPids[0] = 100;
    // Two key PIDs, 100 and 300, while only 100 is in the PID list, so 300 is the unused one.
    keys.keyPids[1] = 300;
    std::array<std::uint16_t, 32> pids{};
    pids.fill(kt3::kEmptyPid);
    pids[0] = 100;
    kt3editors::KeyManagementModel model(keys, pids);
    kt3gui::CKeyManagementDlg dialog(model, context(), nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Key Management");
    dialog.show();
    auto* list = dialog.findChild<QListView*>();
    EXPECT_EQ(list->model()->rowCount(), 2);
    // "Remove Unused Keys" drops the row for PID 300, leaving one.
    Button(&dialog, "Remove Unused Keys")->click();
    EXPECT_EQ(list->model()->rowCount(), 1);
    Button(&dialog, "OK")->click();
    // freed() holds a table once OK was pressed: slot 1 is emptied and slot 0 keeps 100.
    ASSERT_TRUE(dialog.freed());
    EXPECT_EQ(dialog.freed()->keyPids[1], kt3::kEmptyPid);
    EXPECT_EQ(dialog.freed()->keyPids[0], 100);
  }
  {
    kt3editors::DestinationModel model({{127, 0, 0, 9}, 5000});
    kt3gui::CDestinationDlg dialog(model, context(), nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Destination");
    dialog.show();
    // The port is the fifth line edit, after the four address boxes.
    QLineEdit* port = dialog.findChildren<QLineEdit*>().at(4);
    EXPECT_EQ(port->text(), "5000");
    // 70000 is above 65535, so OK is refused with a message and the dialog stays open.
    port->setText("70000");
    MessageAnswerer answerer;
    Button(&dialog, "OK")->click();
    EXPECT_TRUE(WaitFor([&] { return answerer.seen.size() == 1; }));
    EXPECT_EQ(answerer.seen[0], "ERROR: Invalid Port! Must be 1-65535.");
    EXPECT_TRUE(dialog.isVisible());
    port->setText("6000");
    // 6000 passes; OK closes at once and the model holds the new port with the address unchanged.
    Button(&dialog, "OK")->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(model.destination(), (kt3::DestinationEntry{{127, 0, 0, 9}, 6000}));
  }
}

TEST_F(EditorDialogs, AbortAfterAFailedReadLeavesWithoutTheEditor) {
  // The fake's GetPat is scripted to return -1, so the launcher's read of the PAT fails before any
  // dialog exists.
  library.script["GetPat"] = {-1};
  kt3gui::EditorLauncher launcher(session, ui, nullptr);
  MessageAnswerer answerer;
  // The single answer, Abort, goes to the read error's message box.
  answerer.answers = {QMessageBox::Abort};
  bool shown = false;
  answerer.onDialog = [&](QWidget*) { shown = true; };
  EXPECT_FALSE(launcher.open({EditorId::Pat}));
  // The editor's own window never appears.
  EXPECT_FALSE(shown);
  ASSERT_EQ(answerer.seen.size(), 1u);
  // rfind(..., 0) == 0 is a prefix test: the message must start with that text, whatever follows
  // it.
  EXPECT_EQ(answerer.seen[0].rfind("Error: Error downloading the PAT from KT3.", 0), 0u) << answerer.seen[0];
  EXPECT_EQ(library.count("SetPat"), 0);
}

TEST_F(EditorDialogs, PatEnterWalksTheFieldsAndAdds) {
  // Every PMT slot starts at 8191; the added entry is expected in slot 0 after Apply.
  library.tables.pat.pmtPids.fill(8191);
  kt3editors::PATCfgModel model;
  kt3gui::CPATCfgDialog2 dialog(model, context(), nullptr);
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  auto edits = dialog.findChildren<QLineEdit*>();
  ASSERT_GE(edits.size(), 2);
  QLineEdit* program = edits[0];
  QLineEdit* pmt = edits[1];
  program->setFocus();
  QTest::keyClicks(program, "0x10");
  // Return walks program, PMT and Add in turn; Return on Add adds, empties both fields and brings
  // the focus back to the program field.
  QTest::keyClick(program, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), pmt);
  QTest::keyClicks(pmt, "100");
  QTest::keyClick(pmt, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), Button(&dialog, "Add"));
  QTest::keyClick(Button(&dialog, "Add"), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), program);
  EXPECT_TRUE(program->text().isEmpty() && pmt->text().isEmpty());
  auto lists = dialog.findChildren<QListView*>();
  ASSERT_EQ(lists.size(), 2);
  // The program list shows "0x10" as "16 (0x10)"; the PMT list shows "100" as "100 (0x64)".
  EXPECT_EQ(lists[0]->model()->index(0, 0).data().toString(), "16 (0x10)");
  EXPECT_EQ(lists[1]->model()->index(0, 0).data().toString(), "100 (0x64)");
  EXPECT_EQ(library.count("SetPat"), 0);

  MessageAnswerer answerer;
  Button(&dialog, "Apply")->click();
  EXPECT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
  EXPECT_EQ(library.tables.pat.programNumbers[0], 16);
  EXPECT_EQ(library.tables.pat.pmtPids[0], 100);
}

TEST_F(EditorDialogs, CamEnterOutsideTheProgramFieldNeverDropsEdits) {
  kt3editors::CamConfigModel model;
  kt3gui::CCamConfigDlg dialog(model, context(), nullptr);
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  auto edits = dialog.findChildren<QLineEdit*>();
  ASSERT_EQ(edits.size(), 2);
  edits[0]->setFocus();
  QTest::keyClicks(edits[0], "31");
  // Return in the first field adds the typed program to the list.
  QTest::keyClick(edits[0], Qt::Key_Return);  // adds
  EXPECT_EQ(dialog.findChild<QListView*>()->model()->rowCount(), 1);

  MessageAnswerer answerer;
  answerer.answers = {QMessageBox::No};
  edits[1]->setFocus();
  // Return in the second field asks the unsaved question, since the list was changed; "No" keeps
  // the dialog and its edits.
  QTest::keyClick(edits[1], Qt::Key_Return);
  EXPECT_TRUE(WaitFor([&] { return answerer.seen.size() == 1; }));
  EXPECT_EQ(answerer.seen[0], "WARNING: You have made changes without committing them.  Exit anyway?");
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(library.count("SetCamPrograms"), 0);
  dialog.done(0);
}

TEST_F(EditorDialogs, RemapClickFillsTheFieldsAndChangesThatRow) {
  library.tables.ipRemap.rules[0] = {1, 5, {225, 0, 0, 1}, {10, 0, 0, 2}, {255, 255, 255, 255}};
  library.tables.ipRemap.rules[1] = {2, 6, {226, 0, 0, 1}, {10, 0, 0, 3}, {255, 255, 255, 0}};
  kt3editors::IPRemapModel model;
  kt3gui::CIPRemapDlg dialog(model, context(), nullptr);
  dialog.show();
  auto* table = dialog.findChild<QTableView*>();
  ASSERT_EQ(table->model()->rowCount(), 2);
  // Change is disabled until a row has been clicked.
  EXPECT_FALSE(Button(&dialog, "Change Selected Rule")->isEnabled());
  const QRect second = table->visualRect(table->model()->index(1, 0));
  // Clicks the centre of row 1's first cell on the viewport, as a mouse would.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_TRUE(Button(&dialog, "Change Selected Rule")->isEnabled());
  auto* original = dialog.findChildren<kt3gui::IpAddressField*>().at(0);
  // The click loads row 1 into the fields; the first address field holds the original address.
  EXPECT_EQ(original->address(), (kt3::Ipv4{226, 0, 0, 1}));
  original->setAddress(kt3::Ipv4{227, 0, 0, 1});
  Button(&dialog, "Change Selected Rule")->click();
  // Only the clicked row changes; row 0 still shows 225.0.0.1.
  EXPECT_EQ(table->model()->index(1, 0).data().toString(), "227.0.0.1");
  EXPECT_EQ(table->model()->index(0, 0).data().toString(), "225.0.0.1");

  MessageAnswerer answerer;
  Button(&dialog, "Apply")->click();
  EXPECT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
  EXPECT_EQ(library.tables.ipRemap.rules[1].originalIp, (kt3::Ipv4{227, 0, 0, 1}));
}

TEST_F(EditorDialogs, VideoWizardEnterOrderAndApplyStaysOpen) {
  session.link()->SetPassword(library.receiverPassword);
  // The PAT and the PID table start with all slots at 8191.
  library.tables.pat.pmtPids.fill(8191);
  std::get<kt3::PidTableMasks>(library.tables.pidTable).pids.fill(8191);
  kt3editors::VIDConfigModel model;
  kt3gui::CVIDConfigDlg dialog(model, context(), nullptr);
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  EXPECT_TRUE(dialog.findChild<QCheckBox*>()->isVisibleTo(&dialog));  // kind 12 has a CAM
  auto* ip = dialog.findChild<kt3gui::IpAddressField*>();
  const char* texts[] = {"7", "256", "257", "258"};
  QList<QLineEdit*> fields;
  // Keeps only the edits outside the address field: the four numbers and the port.
  for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
    if (!ip->isAncestorOf(edit)) fields.append(edit);
  ASSERT_EQ(fields.size(), 5);  // four numbers and the port
  fields[0]->setFocus();
  // Each text is typed into whatever holds the focus, then Return moves it on; after "258" the
  // focus has entered the address field.
  for (const char* text : texts) {
    QWidget* at = QApplication::focusWidget();
    QTest::keyClicks(at, text);
    QTest::keyClick(at, Qt::Key_Return);
  }
  EXPECT_TRUE(ip->isAncestorOf(QApplication::focusWidget()));
  // Typed one key at a time, the address keeps the focus inside the address field across all four
  // boxes.
  kt3test::TypeIntoFocus("127.0.0.50");
  EXPECT_TRUE(ip->isAncestorOf(QApplication::focusWidget()));
  // Return in the address field jumps to the port.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), fields[4]);
  QTest::keyClicks(fields[4], "5000");
  QTest::keyClick(fields[4], Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), Button(&dialog, "Apply"));
  EXPECT_EQ(library.count("SetPat"), 0);

  MessageAnswerer answerer;
  // Return on the focused Apply applies; unlike the other editors the wizard then stays open with
  // the focus back on the first field.
  QTest::keyClick(Button(&dialog, "Apply"), Qt::Key_Return);
  EXPECT_TRUE(WaitFor([&] { return answerer.seen.size() == 1; }));
  EXPECT_EQ(answerer.seen[0], "INFO: Updates to the PAT and Content tables have been applied.");
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.focusWidget(), fields[0]);
  // Slot 0 of the PAT now holds the first number typed, 7.
  EXPECT_EQ(library.tables.pat.programNumbers[0], 7);
  dialog.done(0);
}

}  // namespace
