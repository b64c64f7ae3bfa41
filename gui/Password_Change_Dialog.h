// SPDX-License-Identifier: Apache-2.0
// The password change window: two masked fields, Commit and Cancel.
#pragma once

#include "EditorDialog.h"
#include "kt3console/session.h"
#include "kt3console/ui.h"

class QLineEdit;

namespace kt3gui {

class CPasswordChangeDlg : public EditorDialog {
  Q_OBJECT

 public:
  CPasswordChangeDlg(kt3console::ConsoleSession& session, kt3console::ReceiverLink& link, kt3console::Ui& ui,
                     QWidget* parent);
  ~CPasswordChangeDlg() override;

 protected:
  // Cancel closes at once: nothing typed here is worth a question.
  bool mayClose() override { return true; }
  void enterInField(QWidget* field) override;

 private:
  void commit();
  void clearFields();

  kt3console::ConsoleSession& session_;
  kt3console::ReceiverLink& link_;
  kt3console::Ui& ui_;
  QLineEdit* entry_;
  QLineEdit* again_;
};

}  // namespace kt3gui
