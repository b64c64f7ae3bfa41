// SPDX-License-Identifier: Apache-2.0
// Driving an editor as an operator does, on the offscreen platform against
// the storing fake: message boxes answered from a queue, keys typed into
// whatever has the focus, pop-up menus chosen with the keyboard.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "QtUi.h"
#include "fake_session.h"
#include "gui_test_app.h"
#include "kt3console/session.h"
#include "kt3console/testing/fake_library.h"
#include "kt3editors/editor_context.h"
#include "kt3editors/key_entry.h"
#include "message_answerer.h"

// Test failures show Qt strings as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kt3test {

// A click on a button where it takes one: a check box or radio button only
// on its indicator and label, not anywhere in the row the layout gave it.
inline void ClickButton(QAbstractButton* button) {
  ASSERT_NE(button, nullptr);
  const bool radio = qobject_cast<QRadioButton*>(button) != nullptr;
  if (!radio && qobject_cast<QCheckBox*>(button) == nullptr) {
    QTest::mouseClick(button, Qt::LeftButton);
    return;
  }
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  const QRect area = button->style()->subElementRect(
      radio ? QStyle::SE_RadioButtonClickRect : QStyle::SE_CheckBoxClickRect, &option, button);
  QTest::mouseClick(button, Qt::LeftButton, {}, area.center());
}

// Types `text` one key at a time into the widget that has the focus at
// each key, as a keyboard does: a key that moves the focus sends the next
// one elsewhere.
inline void TypeIntoFocus(const char* text) {
  for (const char* c = text; *c != '\0'; ++c) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "nothing has the focus for '" << *c << "'";
    QTest::keyClick(focus, *c);
  }
}

// Arms the choice of `entry` in the next pop-up menu: Down until it is the
// active entry, then Return. The menu's entries are recorded in `shown`.
inline void ChooseFromNextMenu(const QString& entry, QStringList* shown = nullptr) {
  QTimer::singleShot(0, [entry, shown] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) {
      ADD_FAILURE() << "no menu open";
      return;
    }
    if (shown)
      for (QAction* action : menu->actions())
        if (!action->isSeparator()) shown->append(action->text());
    for (int i = 0; i < menu->actions().size() + 1; ++i) {
      if (menu->activeAction() && menu->activeAction()->text() == entry) {
        QTest::keyClick(menu, Qt::Key_Return);
        return;
      }
      QTest::keyClick(menu, Qt::Key_Down);
    }
    ADD_FAILURE() << "no entry " << entry.toStdString();
    QTest::keyClick(menu, Qt::Key_Escape);
  });
}

// One open receiver of `kind` with a report, on the storing fake.
class EditorDialogFixture : public ::testing::Test {
 protected:
  explicit EditorDialogFixture(std::uint16_t kind = kt3::kKindIota) : kind_(kind) {}
  void SetUp() override {
    TestApplication(true);
    kt3console::testing::OpenFakeReceiver(library, session, kind_);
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
  // What the launcher hands an editor dialog for one opening.
  kt3editors::EditorContext context() { return {session, *session.link(), ui, keys}; }
  std::uint16_t kind_;
  kt3console::testing::FakeLibrary library;
  kt3console::ConsoleSession session{library};
  kt3gui::QtUi ui;
  kt3editors::KeyEntryState keys;
};

}  // namespace kt3test
