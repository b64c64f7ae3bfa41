// SPDX-License-Identifier: Apache-2.0
// What every editor dialog shares: leaving through Exit, Cancel, Escape or the
// close box goes through its model's unsaved-changes rule; Enter on a push
// button presses that button and never anything else; on any other control
// (an entry field, a check box, a radio button) Enter does what the editor's
// model says, and never toggles a choice. Apply closes the dialog only when the model
// says so.
#pragma once

#include <QDialog>
#include <QString>
#include <initializer_list>

#include "Text.h"

class QAbstractButton;
class QHBoxLayout;
class QPushButton;

namespace kt3gui {

// The button Enter presses while `widget` has the focus: a push or tool
// button that is no toggle; nothing for anything else. Every dialog with
// buttons keeps to this, editor or not.
QAbstractButton* ButtonEnterPresses(QWidget* widget);

class EditorDialog : public QDialog {
  Q_OBJECT

 public:
  EditorDialog(QWidget* parent, const char* objectName, const char* title, bool topMost);

 protected:
  // True when the editor may close now (the unsaved-changes question).
  virtual bool mayClose() = 0;
  // Enter in an entry field; nothing by default.
  virtual void enterInField(QWidget* field);

  // A push button that Enter only presses while it has the focus.
  QPushButton* button(const char* label);
  // The row of buttons at the bottom, right-aligned.
  QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons);
  // Closes the dialog with success (after a successful Apply).
  void closeWithSuccess() { QDialog::accept(); }

  void reject() override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace kt3gui
