// SPDX-License-Identifier: Apache-2.0
#include "EditorDialog.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

#include "Pictures.h"

namespace kt3gui {

namespace {

constexpr int kCaptionPadding = 12;

}  // namespace

QAbstractButton* ButtonEnterPresses(QWidget* widget) {
  if (auto* push = qobject_cast<QPushButton*>(widget)) return push->isCheckable() ? nullptr : push;
  if (auto* tool = qobject_cast<QToolButton*>(widget)) return tool->isCheckable() ? nullptr : tool;
  return nullptr;
}

EditorDialog::EditorDialog(QWidget* parent, const char* objectName, const char* title, bool topMost)
    : QDialog(parent) {
  setObjectName(objectName);
  setWindowTitle(qs(title));
  setWindowIcon(PictureIcon("logo"));
  Qt::WindowFlags flags = windowFlags() & ~Qt::WindowContextHelpButtonHint;
  if (topMost) flags |= Qt::WindowStaysOnTopHint;
  setWindowFlags(flags);
}

void EditorDialog::enterInField(QWidget*) {}

QPushButton* EditorDialog::button(const char* label) {
  auto* b = new QPushButton(qs(label), this);
  // Some styles leave a long caption touching the button's edges.
  b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 2 * kCaptionPadding);
  // No default button: Enter never presses a button that lacks the focus.
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

QHBoxLayout* EditorDialog::buttonRow(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QPushButton* b : buttons) row->addWidget(b);
  return row;
}

void EditorDialog::reject() {
  if (mayClose()) QDialog::reject();
}

void EditorDialog::closeEvent(QCloseEvent* event) {
  if (mayClose()) {
    event->accept();
    QDialog::reject();
  } else {
    event->ignore();
  }
}

void EditorDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    QWidget* focus = focusWidget();
    // A check box or radio button is a choice, not a command: Enter must
    // never flip it behind the operator's back.
    if (auto* pressed = ButtonEnterPresses(focus)) {
      pressed->click();
    } else if (focus != nullptr) {
      enterInField(focus);
    }
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);  // Escape reaches reject()
}

}  // namespace kt3gui
