// SPDX-License-Identifier: Apache-2.0
// What the editors take from the operator, typed key by key into the focused
// widget, clicked on the trees' viewports and chosen from the trees' real
// context menus: only what was typed or chosen reaches the receiver.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "CodeDownloadDlg.h"
#include "IPRemapDlg.h"
#include "IpDataDlg.h"
#include "NetworkConfigDlg.h"
#include "PIDConfigDlg.h"
#include "RFConfigDlg.h"
#include "TrapConfigDlg.h"
#include "VIDConfigDlg.h"
#include "dialog_driver.h"
#include "widgets/IpAddressField.h"

namespace {

using kt3gui::IpAddressField;
using kt3test::Button;
using kt3test::MessageAnswerer;
using kt3test::TypeIntoFocus;
using kt3test::WaitFor;

// Texts of the four boxes, first octet first.
QStringList Boxes(const IpAddressField* field) {
  QStringList texts;
  for (int i = 0; i < 4; ++i) texts << field->octet(i)->text();
  return texts;
}

// Shows and activates the window so setFocus and the key clicks reach its widgets.
void Activate(QWidget* window) {
  window->show();
  QApplication::setActiveWindow(window);
}

// Starts typing into the first box of `field`.
void FocusAddress(IpAddressField* field) {
  field->octet(0)->setFocus();
  // selectAll makes the first key replace whatever the box held.
  field->octet(0)->selectAll();
}

QString AccessibleName(QWidget* widget) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  // An empty string when the widget has no accessible interface.
  return accessible ? accessible->text(QAccessible::Name) : QString();
}

class EditorInput : public kt3test::EditorDialogFixture {};

// ---------------------------------------------------------------- address fields

TEST(AddressField, TypedAndPastedAddressesLandInTheirBoxes) {
  // A plain TEST, so it calls kt3test::TestApplication itself before any widget is built.
  kt3test::TestApplication(true);
  struct Case {
    const char* typed;
    QStringList boxes;
  };
  const Case cases[] = {
      // A "." right after three digits moved on ends that octet, once.
      {"192.168.1.10", {"192", "168", "1", "10"}},
      {"239.192.1.10", {"239", "192", "1", "10"}},
      {"127.0.5.88", {"127", "0", "5", "88"}},
      {"10.0.0.1", {"10", "0", "0", "1"}},
      {"1.2.3", {"1", "2", "3", ""}},
      // The key that would make an octet above 255 is refused; nothing is clamped.
      {"127.0.300.91", {"127", "0", "30", "91"}},
      {"256", {"25", "", "", ""}},
  };
  for (const Case& c : cases) {
    QWidget window;
    auto* field = new IpAddressField(&window);
    Activate(&window);
    FocusAddress(field);
    TypeIntoFocus(c.typed);
    EXPECT_EQ(Boxes(field), c.boxes) << c.typed;
    // Whatever was typed, no box ever holds more than 255.
    for (const QString& box : Boxes(field)) EXPECT_LE(box.toInt(), 255) << c.typed;
  }

  // Pasted into a box, a dotted address fills that box and the next ones;
  // one that does not fit, or holds a number above 255, is refused whole.
  struct Paste {
    int box;
    const char* text;
    QStringList boxes;
  };
  const Paste pastes[] = {
      {0, "239.192.1.10", {"239", "192", "1", "10"}},
      {2, "10.1", {"", "", "10", "1"}},
      {0, "1.2.3.400", {"", "", "", ""}},
      {2, "1.2.3", {"", "", "", ""}},
  };
  for (const Paste& p : pastes) {
    QWidget window;
    auto* field = new IpAddressField(&window);
    Activate(&window);
    field->octet(p.box)->setFocus();
    // The clipboard holds the text before Ctrl+V reaches the focused box.
    QGuiApplication::clipboard()->setText(QString::fromLatin1(p.text));
    QTest::keyClick(field->octet(p.box), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Boxes(field), p.boxes) << p.text;
  }
}

// Every editor with an address field takes the address as typed.
TEST_F(EditorInput, EveryEditorsAddressFieldTakesTheTypedAddress) {
  session.link()->SetPassword(library.receiverPassword);
  library.tables.pat.pmtPids.fill(8191);
  // The PAT and the PID table start with all slots at 8191, as in the wizard test.
  auto& pidTable = std::get<kt3::PidTableMasks>(library.tables.pidTable);
  pidTable.pids.fill(8191);
  kt3editors::NetworkConfigModel network;
  kt3editors::TrapConfigModel traps;
  kt3editors::PIDConfigModel content;
  kt3editors::IPRemapModel remap;
  kt3editors::VIDConfigModel wizard;
  kt3editors::DestinationModel destination(kt3::DestinationEntry{});
  struct Case {
    const char* editor;
    std::function<std::unique_ptr<QDialog>()> open;
    int field;  // which of its address fields
  };
  // The index picks the field under test: the network editor's fourth, the remap editor's second,
  // the first for every other editor.
  const Case cases[] = {
      {"network", [&] { return std::make_unique<kt3gui::CNetworkConfigDlg>(network, context(), nullptr); },
       3},
      {"traps", [&] { return std::make_unique<kt3gui::CTrapConfigDlg>(traps, context(), nullptr); }, 0},
      {"content", [&] { return std::make_unique<kt3gui::CPIDConfigDlg>(content, context(), nullptr); }, 0},
      {"IP data destination",
       [&] { return std::make_unique<kt3gui::CDestinationDlg>(destination, context(), nullptr); }, 0},
      {"remap", [&] { return std::make_unique<kt3gui::CIPRemapDlg>(remap, context(), nullptr); }, 1},
      {"wizard", [&] { return std::make_unique<kt3gui::CVIDConfigDlg>(wizard, context(), nullptr); }, 0},
  };
  for (const Case& c : cases) {
    // Each dialog is closed with done(0) and destroyed when its unique_ptr leaves the loop body,
    // so no two are open at once.
    std::unique_ptr<QDialog> dialog = c.open();
    Activate(dialog.get());
    auto* field = dialog->findChildren<IpAddressField*>().at(c.field);
    FocusAddress(field);
    TypeIntoFocus("192.168.100.254");
    EXPECT_EQ(field->address(), (kt3::Ipv4{192, 168, 100, 254})) << c.editor;
    dialog->done(0);
  }
}

TEST_F(EditorInput, NetworkSendsTheGatewayAsTyped) {
  // The session status is set before the model is built; the test types a gateway that differs
  // from it only in the last octet.
  session.status.receiverIp = {192, 168, 1, 5};
  session.status.defaultGateway = {192, 168, 1, 1};
  kt3editors::NetworkConfigModel model;
  kt3gui::CNetworkConfigDlg dialog(model, context(), nullptr);
  Activate(&dialog);
  auto* gateway = dialog.findChildren<IpAddressField*>().at(2);
  FocusAddress(gateway);
  TypeIntoFocus("192.168.1.254");
  MessageAnswerer answerer;
  // A real mouse click on Apply; the fake then holds the gateway as typed.
  QTest::mouseClick(Button(&dialog, "Apply"), Qt::LeftButton);
  EXPECT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
  EXPECT_EQ(library.tables.network.defaultGateway, (kt3::Ipv4{192, 168, 1, 254}));
  ASSERT_EQ(answerer.seen.size(), 1u);
  EXPECT_EQ(answerer.seen[0], "Network Configuration: Network Configuration applied");
}

// ---------------------------------------------------------------- content editor

class ContentInput : public kt3test::EditorDialogFixture {
 protected:
  // The kind defaults to kKindIota; ContentFixedKeys passes kKindLambda instead.
  explicit ContentInput(std::uint16_t kind = kt3::kKindIota) : EditorDialogFixture(kind) {}

  // Slots of (PID, type, mask); destinations 10.0.0.1:5000 and 10.0.0.2:5001.
  void Table(std::initializer_list<std::tuple<std::uint16_t, std::uint8_t, std::uint16_t>> entries) {
    session.link()->SetPassword(library.receiverPassword);
    kt3::PidTableMasks table{};
    table.pids.fill(kt3::kEmptyPid);
    // Nothing bounds i, so the entries must fit in the table's slots; the remaining slots keep
    // kEmptyPid with zero type and mask.
    std::size_t i = 0;
    for (const auto& [pid, type, mask] : entries) {
      table.pids[i] = pid;
      table.pidTypes[i] = type;
      table.destinationMasks[i++] = mask;
    }
    table.destinations[0] = {{10, 0, 0, 1}, 5000};
    table.destinations[1] = {{10, 0, 0, 2}, 5001};
    library.tables.pidTable = table;
  }
  // What the fake holds, which after Apply is what was sent.
  const kt3::PidTableMasks& Sent() const { return std::get<kt3::PidTableMasks>(library.tables.pidTable); }

  // EXPECT_TRUE, because an ASSERT cannot return from a function that returns a value.
  std::unique_ptr<kt3gui::CPIDConfigDlg> Open() {
    auto dialog = std::make_unique<kt3gui::CPIDConfigDlg>(model, context(), nullptr);
    EXPECT_TRUE(dialog->opened());
    Activate(dialog.get());
    return dialog;
  }
  // The row under top-level item 0.
  static QTreeWidgetItem* Child(QTreeWidget* tree, int row) { return tree->topLevelItem(0)->child(row); }
  static QStringList Children(QTreeWidgetItem* item) {
    QStringList labels;
    for (int i = 0; i < item->childCount(); ++i) labels << item->child(i)->text(0);
    return labels;
  }
  // Clicks the centre of the item's rect on the viewport, so the view's own mouse handling runs.
  static void Click(QTreeWidget* tree, QTreeWidgetItem* item) {
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
  }
  static void Click(QAbstractButton* button) { kt3test::ClickButton(button); }
  // A right-click on the item's label: the context menu event a right button sends.
  static void RightClick(QTreeWidget* tree, QTreeWidgetItem* item) {
    const QRect rect = tree->visualItemRect(item);
    const QPoint at(rect.left() + 8, rect.center().y());
    // The event carries the point in viewport coordinates and again mapped to global ones.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &event);
  }
  // nullptr when no check box has that exact text.
  QCheckBox* Box(QWidget* dialog, const char* text) {
    for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
      if (box->text() == QString::fromLatin1(text)) return box;
    return nullptr;
  }

  // Every Open() builds a new dialog on this same model.
  kt3editors::PIDConfigModel model;
};

// A stream mode borrows slot 0's type; switching it off gives the PID there
// its own type back, so its IP data keeps flowing.
TEST_F(ContentInput, StreamModeOnThenOffGivesSlot0ItsTypeBack) {
  struct Case {
    std::uint8_t type;
    std::vector<const char*> boxes;  // clicked in this order
    const char* label;
  };
  // Types 1 and 2 show as MPE and PES. Each box is clicked on and then off; the third case
  // switches from one mode to the other before switching it off, and the label must return to the
  // original type.
  const Case cases[] = {
      {1, {"Complete TS", "Complete TS"}, "100 (0x64)  MPE"},
      {2, {"TS without NULLs", "TS without NULLs"}, "100 (0x64)  PES"},
      {1, {"Complete TS", "TS without NULLs", "TS without NULLs"}, "100 (0x64)  MPE"},
  };
  for (const Case& c : cases) {
    // Each case resets the fake's table before its dialog is opened.
    Table({{100, c.type, 0}, {200, 0, 0x8000}});
    auto dialog = Open();
    for (std::size_t i = 0; i < c.boxes.size(); ++i) {
      // The PID entry is off while a mode is on.
      EXPECT_EQ(dialog->findChild<QLineEdit*>("pid")->isEnabled(), i == 0) << c.label;
      Click(Box(dialog.get(), c.boxes[i]));
    }
    EXPECT_EQ(Child(dialog->pidTree(), 0)->text(0), c.label);
    EXPECT_TRUE(dialog->findChild<QLineEdit*>("pid")->isEnabled());
    // Nothing differs from what was read: Exit asks nothing.
    MessageAnswerer answerer;
    Click(Button(dialog.get(), "Exit"));
    EXPECT_FALSE(dialog->isVisible()) << c.label;
    EXPECT_TRUE(answerer.seen.empty()) << c.label;
  }
}

// Enter presses the push button that has the focus and never flips a choice.
TEST_F(ContentInput, EnterNeverTogglesACheckBoxOrRadioButton) {
  Table({{100, 1, 0}});
  auto dialog = Open();
  MessageAnswerer answerer;
  QCheckBox* completeTs = Box(dialog.get(), "Complete TS");
  QCheckBox* withoutNulls = Box(dialog.get(), "TS without NULLs");
  auto* mpe = dialog->findChild<QRadioButton*>("mpe");
  // Return goes to each choice while it holds the focus; none of them may change.
  for (QWidget* choice : std::initializer_list<QWidget*>{completeTs, withoutNulls, mpe}) {
    choice->setFocus();
    QTest::keyClick(choice, Qt::Key_Return);
  }
  EXPECT_FALSE(completeTs->isChecked());
  EXPECT_FALSE(withoutNulls->isChecked());
  EXPECT_FALSE(mpe->isChecked());
  // The working type of slot 0 stays 1, as read.
  EXPECT_EQ(model.working().pidTypes[0], 1);
  EXPECT_EQ(Child(dialog->pidTree(), 0)->text(0), "100 (0x64)  MPE");

  // A push button still goes by Enter: the PID entry's Add.
  QLineEdit* pid = dialog->findChild<QLineEdit*>("pid");
  pid->setFocus();
  TypeIntoFocus("300");
  QTest::keyClick(pid, Qt::Key_Return);
  // Return in the PID entry moves the focus to its Add button; Return there adds 300, shown as
  // RAW.
  ASSERT_EQ(QApplication::focusWidget(), dialog->findChild<QPushButton*>("addPid"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(Child(dialog->pidTree(), 1)->text(0), "300 (0x12c)  RAW");
  EXPECT_TRUE(answerer.seen.empty());
  dialog->done(0);
}

// "MPE" on a PID that already is MPE but was read with destination bits:
// the bits and their children in both trees go.
TEST_F(ContentInput, MenuMpeOnAnMpePidClearsItsMask) {
  // 0xC000 puts PID 100 under both destinations, 0x8000 puts PID 200 under the first only.
  Table({{100, 1, 0xC000}, {200, 0, 0x8000}});
  auto dialog = Open();
  kt3gui::ContentTreeView* destinations = dialog->destinationTree();
  EXPECT_EQ(Children(Child(destinations, 0)), (QStringList{"100 (0x64)", "200 (0xc8)"}));
  EXPECT_EQ(Children(Child(destinations, 1)), (QStringList{"100 (0x64)"}));

  QStringList shown;
  // Arms the choice before the right-click opens the menu; shown collects the menu's texts.
  kt3test::ChooseFromNextMenu("MPE", &shown);
  RightClick(dialog->pidTree(), Child(dialog->pidTree(), 0));
  EXPECT_EQ(shown, (QStringList{"RAW", "MPE", "Delete"}));
  // PID 100 leaves both destinations, and PID 200's mapping stays.
  EXPECT_EQ(Children(Child(destinations, 0)), (QStringList{"200 (0xc8)"}));
  EXPECT_TRUE(Children(Child(destinations, 1)).isEmpty());

  MessageAnswerer answerer;
  Click(Button(dialog.get(), "Apply"));
  EXPECT_TRUE(WaitFor([&] { return !dialog->isVisible(); }));
  EXPECT_EQ(Sent().destinationMasks[0], 0);
  EXPECT_EQ(Sent().pidTypes[0], 1);
  EXPECT_EQ(Sent().destinationMasks[1], 0x8000);
}

// A tree drawn anew holds nothing clicked: the Delete buttons say so
// instead of deleting whatever now sits where the clicked item was.
TEST_F(ContentInput, RebuiltTreesHoldNoClickedItem) {
  {
    Table({{100, 0, 0xC000}});
    auto dialog = Open();
    MessageAnswerer answerer;
    Click(dialog->destinationTree(), Child(dialog->destinationTree(), 1));  // 10.0.0.2:5001
    EXPECT_EQ(dialog->destinationTree()->selectedItems().value(0), Child(dialog->destinationTree(), 1));
    // Toggling a mode redraws the trees, which empties the selection.
    Click(Box(dialog.get(), "Complete TS"));
    EXPECT_TRUE(dialog->destinationTree()->selectedItems().isEmpty());
    // With nothing selected, Delete only shows its error.
    Click(dialog->findChild<QPushButton*>("deleteDestination"));
    // The second click turns the mode off again, so Apply sends the table as it was read.
    Click(Box(dialog.get(), "Complete TS"));
    Click(Button(dialog.get(), "Apply"));
    EXPECT_TRUE(WaitFor([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(answerer.seen,
              (std::vector<std::string>{
                  "Error: You need to select a destination for deletion from the destination tree.",
                  "Success: New configuration successfully applied"}));
    // The destination and the mask survive the refused delete.
    EXPECT_EQ(Sent().destinations[1].port, 5001);
    EXPECT_EQ(Sent().destinationMasks[0], 0xC000);
  }
  {
    Table({{100, 0, 0}, {200, 0, 0}, {300, 0, 0}, {400, 0, 0}});
    auto dialog = Open();
    MessageAnswerer answerer;
    // The fourth PID is clicked, then every PID is deleted and four new ones added, so row 3 now
    // holds 800 though nothing was clicked in the new tree.
    Click(dialog->pidTree(), Child(dialog->pidTree(), 3));
    Click(Button(dialog.get(), "Delete All PIDs"));
    QLineEdit* pid = dialog->findChild<QLineEdit*>("pid");
    for (const char* text : {"500", "600", "700", "800"}) {
      pid->setFocus();
      pid->selectAll();
      TypeIntoFocus(text);
      Click(dialog->findChild<QPushButton*>("addPid"));
    }
    // Delete is refused and all four new PIDs stay.
    Click(dialog->findChild<QPushButton*>("deletePid"));
    EXPECT_EQ(answerer.seen,
              (std::vector<std::string>{"Error: You need to select a PID for deletion from the PID tree."}));
    EXPECT_EQ(Children(dialog->pidTree()->topLevelItem(0)),
              (QStringList{"500 (0x1f4)  RAW", "600 (0x258)  RAW", "700 (0x2bc)  RAW", "800 (0x320)  RAW"}));
    dialog->done(0);
  }
}

class ContentFixedKeys : public ContentInput {
 protected:
  // kKindLambda is the kind under which the key button is used here.
  ContentFixedKeys() : ContentInput(kt3::kKindLambda) {}
};

// The key button reads the PID field as Add does: what Add refuses opens
// no key dialog for some other PID.
TEST_F(ContentFixedKeys, KeyButtonReadsThePidAsAddDoes) {
  // The fake starts with an empty key table.
  library.tables.fixedKeys = kt3editors::EmptyKeyTable();
  Table({{100, 0, 0}});
  auto dialog = Open();
  QLineEdit* pid = dialog->findChild<QLineEdit*>("pid");
  auto* keyButton = dialog->findChild<QToolButton*>("keyButton");
  struct Case {
    const char* typed;
    std::vector<std::string> messages;
    bool keyDialog;
  };
  // "10x5" is refused with a message and no key dialog; "0x10" opens the "Fixed Keys" dialog
  // without a message.
  const Case cases[] = {
      {"10x5", {"ERROR: PID is invalid or not eligable for fixed keys!"}, false},
      {"0x10", {}, true},
  };
  for (const Case& c : cases) {
    Activate(dialog.get());  // a message box took the focus before
    pid->setFocus();
    pid->selectAll();
    TypeIntoFocus(c.typed);
    MessageAnswerer answerer;
    bool keyDialog = false;
    answerer.onDialog = [&](QWidget* window) {
      if (window->windowTitle() != "Fixed Keys") return;
      keyDialog = true;
      // The key dialog is rejected from inside the hook so the click can return.
      static_cast<QDialog*>(window)->reject();
    };
    Click(keyButton);
    // Runs what the click posted before the checks.
    QApplication::processEvents();
    EXPECT_EQ(answerer.seen, c.messages) << c.typed;
    EXPECT_EQ(keyDialog, c.keyDialog) << c.typed;
  }
  // And Add refuses the same text.
  Activate(dialog.get());
  pid->setFocus();
  pid->selectAll();
  TypeIntoFocus("10x5");
  MessageAnswerer answerer;
  Click(dialog->findChild<QPushButton*>("addPid"));
  EXPECT_TRUE(WaitFor([&] { return answerer.seen.size() == 1; }));
  // Add refuses the same text with its own wording.
  EXPECT_EQ(answerer.seen[0], "Error: Invalid PID value");
  dialog->done(0);
}

// ---------------------------------------------------------------- satellite editor

class SatelliteBeforeAnyReport : public kt3test::EditorDialogFixture {
 protected:
  // These tests run under kKindDelta.
  SatelliteBeforeAnyReport() : EditorDialogFixture(kt3::kKindDelta) {}
};

// Before any report nothing is chosen; with the power off the radios cannot
// be, and the refusal says what to do about it. Doing it applies.
TEST_F(SatelliteBeforeAnyReport, TheRefusalCanBeActedOn) {
  // No report yet, so polarization and band start unchosen.
  session.hasReport = false;
  kt3editors::RFConfigModel model;
  kt3gui::CRFConfigDlg dialog(model, context(), nullptr);
  Activate(&dialog);
  // Types into field N, then Return, which moves the focus on.
  auto type = [&](int field, const char* text) {
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("field%1").arg(field));
    edit->setFocus();
    edit->selectAll();
    TypeIntoFocus(text);
    QTest::keyClick(edit, Qt::Key_Return);
  };
  type(0, "27.5");
  type(2, "10600");
  type(1, "11700");
  // Typed in the order rate, L.O., RF; field3 is expected as 1100, which is 11700 − 10600.
  EXPECT_EQ(dialog.findChild<QLineEdit*>("field3")->text(), "1100");
  auto radio = [&](const char* text) {
    for (QRadioButton* r : dialog.findChildren<QRadioButton*>())
      if (r->text() == QString::fromLatin1(text)) return r;
    // nullptr when no radio button has that text.
    return static_cast<QRadioButton*>(nullptr);
  };
  // With the LNB power off the radios cannot be chosen.
  EXPECT_FALSE(radio("Vertical / Right")->isEnabled());

  MessageAnswerer answerer;
  // The first Apply is refused with the message below, and nothing is sent.
  QTest::mouseClick(Button(&dialog, "Apply"), Qt::LeftButton);
  EXPECT_TRUE(WaitFor([&] { return answerer.seen.size() == 1; }));
  EXPECT_EQ(answerer.seen[0],
            "Satellite: The polarization and the band (tone) are not known until the receiver has reported "
            "them.\nTick \"LNB Power On?\" and choose them, or close this editor and open it again once the "
            "receiver has reported.");
  EXPECT_EQ(library.count("SetTuning"), 0);

  // Ticking "LNB Power On?" enables the radios; choosing vertical and low then lets Apply go
  // through.
  for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
    if (box->text() == "LNB Power On?") kt3test::ClickButton(box);
  kt3test::ClickButton(radio("Vertical / Right"));
  kt3test::ClickButton(radio("Low (Off)"));
  QTest::mouseClick(Button(&dialog, "Apply"), Qt::LeftButton);
  EXPECT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
  ASSERT_EQ(answerer.seen.size(), 2u);
  EXPECT_EQ(answerer.seen[1], "Success: New configuration successfully applied");
  // The fake holds LNB power 1 with polarization and band both 0.
  EXPECT_EQ(library.tables.tuning.lnbPower, 1);
  EXPECT_EQ(library.tables.tuning.polarizationHorizontal, 0);
  EXPECT_EQ(library.tables.tuning.bandHigh, 0);
}

// ---------------------------------------------------------------- what the pictures showed

TEST_F(EditorInput, NamesAndTextsAsShown) {
  {
    kt3editors::RFConfigModel model;
    kt3gui::CRFConfigDlg dialog(model, context(), nullptr);
    const char* names[] = {"Symbol Rate", "RF Freq.", "L.O. Freq.", "LBand Freq."};
    // field0 to field3 carry these accessible names, in this order.
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(AccessibleName(dialog.findChild<QLineEdit*>(QStringLiteral("field%1").arg(i))), names[i]);
  }
  {
    session.link()->SetPassword(library.receiverPassword);
    kt3editors::PIDConfigModel model;
    kt3gui::CPIDConfigDlg dialog(model, context(), nullptr);
    kt3editors::NetworkConfigModel networkModel;
    kt3gui::CNetworkConfigDlg network(networkModel, context(), nullptr);
    QStringList groups;
    for (QWidget* window : std::initializer_list<QWidget*>{&dialog, &network})
      for (QGroupBox* group : window->findChildren<QGroupBox*>()) groups << AccessibleName(group);
    // Sorted, so the order findChildren returns does not matter.
    groups.sort();
    EXPECT_EQ(groups, (QStringList{"Add Destination", "Add PID", "Destinations", "PIDs", "Receiver",
                                   "Receiver Status"}));
  }
  {
    // The widest addresses: column 0 and column 2 must fit them with the view's margins.
    library.tables.ipRemap.rules[0] = {1, 5, {239, 255, 255, 255}, {10, 0, 0, 2}, {255, 255, 255, 255}};
    kt3editors::IPRemapModel model;
    kt3gui::CIPRemapDlg dialog(model, context(), nullptr);
    Activate(&dialog);
    auto* table = dialog.findChild<QTableView*>();
    // The item view keeps a margin on either side of a cell's text.
    const int margin = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    for (int column : {0, 2}) {
      const QString text = table->model()->index(0, column).data().toString();
      EXPECT_EQ(text, column == 0 ? "239.255.255.255" : "255.255.255.255");
      EXPECT_GE(table->columnWidth(column), table->fontMetrics().horizontalAdvance(text) + margin) << column;
    }
    QPushButton* change = Button(&dialog, "Change Selected Rule");
    // The button must be at least 16 pixels wider than its text.
    EXPECT_GE(change->width(), change->fontMetrics().horizontalAdvance(change->text()) + 16);
    dialog.done(0);
  }
  {
    // "Save As" offers "*.xml" in its name field.
    MessageAnswerer answerer;
    QString name;
    answerer.onDialog = [&](QWidget* window) {
      auto* files = qobject_cast<QFileDialog*>(window);
      if (!files) return;
      name = files->findChild<QLineEdit*>("fileNameEdit")->text();
      files->reject();
    };
    // saveFile returns false when the file dialog is rejected.
    EXPECT_FALSE(ui.saveFile("Save As", "KT3 Configuration Files (*.xml)", "*.xml"));
    EXPECT_EQ(name, "*.xml");
  }
  {
    // No block count before a file gives one.
    kt3gui::CCodeDownloadDlg dialog(context(), kt3::LibrarySettings{}, nullptr);
    dialog.show();
    // The progress bar shows an empty text until a file sets a block count.
    EXPECT_EQ(dialog.findChild<QProgressBar*>("Progress")->text(), "");
    dialog.hide();
  }
}

}  // namespace
