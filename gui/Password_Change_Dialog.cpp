// SPDX-License-Identifier: Apache-2.0
#include "Password_Change_Dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "kt3editors/PasswordChangeModel.h"

namespace kt3gui {

using namespace kt3editors;

namespace {

QLineEdit* maskedField(QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setEchoMode(QLineEdit::Password);
  field->setMaxLength(kPasswordFieldLength);
  return field;
}

}  // namespace

CPasswordChangeDlg::CPasswordChangeDlg(kt3console::ConsoleSession& session, kt3console::ReceiverLink& link,
                                       kt3console::Ui& ui, QWidget* parent)
    : EditorDialog(parent, "Password_Change_Dialog", kPasswordTitle, false),
      session_(session),
      link_(link),
      ui_(ui) {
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
  connect(commit, &QPushButton::clicked, this, &CPasswordChangeDlg::commit);
  connect(cancel, &QPushButton::clicked, this, &CPasswordChangeDlg::reject);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

CPasswordChangeDlg::~CPasswordChangeDlg() { clearFields(); }

void CPasswordChangeDlg::enterInField(QWidget*) { commit(); }

void CPasswordChangeDlg::clearFields() {
  entry_->clear();
  again_->clear();
}

void CPasswordChangeDlg::commit() {
  const CommitOutcome outcome =
      CommitPasswordChange(entry_->text().toStdString(), again_->text().toStdString(), session_, link_, ui_);
  if (outcome == CommitOutcome::Close) {
    clearFields();
    closeWithSuccess();
    return;
  }
  clearFields();
  entry_->setFocus();
}

}  // namespace kt3gui
