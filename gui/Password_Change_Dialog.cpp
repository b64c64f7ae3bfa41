// SPDX-License-Identifier: Apache-2.0
#include "Password_Change_Dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kt3gui {

using namespace kt3editors;

namespace {

// Both fields cut typing off at kPasswordFieldLength, so longer text never reaches the model.
QLineEdit* maskedField(QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setEchoMode(QLineEdit::Password);
  field->setMaxLength(kPasswordFieldLength);
  return field;
}

}  // namespace

CPasswordChangeDlg::CPasswordChangeDlg(PasswordChangeModel& editor, const EditorContext& context,
                                       QWidget* parent)
    : ModelDialog(editor, context, parent, "Password_Change_Dialog", kPasswordTitle, false) {
  auto* grid = new QGridLayout;
  entry_ = maskedField(this);
  again_ = maskedField(this);
  grid->addWidget(new QLabel(qs(kNewPasswordLabel), this), 0, 0);
  grid->addWidget(entry_, 0, 1);
  grid->addWidget(new QLabel(qs(kTypeAgainLabel), this), 1, 0);
  grid->addWidget(again_, 1, 1);
  QPushButton* commit = button(kCommitLabel);
  QPushButton* cancel = button(kPasswordCancelLabel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttonRow({commit, cancel}));
  openModel();
  // textEdited fires only on the operator's typing and not on clear() or setText(), so
  // clearFields() sends nothing back to the model.
  connect(entry_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model().entryEdited(text.toStdString()); });
  connect(again_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model().againEdited(text.toStdString()); });
  connect(commit, &QPushButton::clicked, this, &CPasswordChangeDlg::commit);
  connect(cancel, &QPushButton::clicked, this, &CPasswordChangeDlg::reject);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The destructor empties both fields, so typed text does not stay in the widgets after the dialog
// closes.
CPasswordChangeDlg::~CPasswordChangeDlg() { clearFields(); }

// Enter in either field commits at once instead of moving to the next field.
void CPasswordChangeDlg::enterInField(QWidget*) { commit(); }

void CPasswordChangeDlg::clearFields() {
  entry_->clear();
  again_->clear();
}

void CPasswordChangeDlg::commit() {
  // The model empties its form whatever the outcome; so do the fields.
  const bool changed = model().apply(context());
  clearFields();
  if (changed) {
    closeWithSuccess();
    return;
  }
  // On failure the dialog stays open with both fields empty and the focus back in the first field,
  // ready for a new try.
  entry_->setFocus();
}

}  // namespace kt3gui
