// SPDX-License-Identifier: Apache-2.0
// The password change window: two masked fields, Commit and Cancel.
#pragma once

#include "ModelDialog.h"
#include "kt3editors/PasswordChangeModel.h"

class QLineEdit;

namespace kt3gui {

class CPasswordChangeDlg : public ModelDialog<kt3editors::PasswordChangeModel> {
  Q_OBJECT

 public:
  CPasswordChangeDlg(kt3editors::PasswordChangeModel& model, const kt3editors::EditorContext& context,
                     QWidget* parent);
  ~CPasswordChangeDlg() override;

 protected:
  void enterInField(QWidget* field) override;

 private:
  void commit();
  void clearFields();

  QLineEdit* entry_;
  QLineEdit* again_;
};

}  // namespace kt3gui
