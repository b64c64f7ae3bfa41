// SPDX-License-Identifier: Apache-2.0
// The password dialog of the login: the receiver's identity read-only above a
// masked field.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "kt3console/ui.h"

class QLineEdit;

namespace kt3gui {

class CPasswordEntryDlg : public QDialog {
  Q_OBJECT
 public:
  CPasswordEntryDlg(const kt3console::PasswordPrompt& prompt, QWidget* parent = nullptr);
  ~CPasswordEntryDlg() override;

  // The typed text once; the field is cleared as it is handed on.
  std::string takePassword();
  QLineEdit* field() const { return field_; }

 private:
  QLineEdit* field_ = nullptr;
};

}  // namespace kt3gui
