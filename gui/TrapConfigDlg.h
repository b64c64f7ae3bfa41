// SPDX-License-Identifier: Apache-2.0
// The trap editor's window: binds its fields to TrapConfigModel.
#pragma once

#include "ModelDialog.h"
#include "kt3editors/TrapConfigModel.h"

class QCheckBox;
class QLineEdit;

namespace kt3gui {

class IpAddressField;

// One widget per form field. The dialog creates all of them as its Qt children in the constructor,
// so the pointers are set before any signal can reach them.
class CTrapConfigDlg : public ModelDialog<kt3editors::TrapConfigModel> {
  Q_OBJECT

 public:
  CTrapConfigDlg(kt3editors::TrapConfigModel& model, const kt3editors::EditorContext& context,
                 QWidget* parent);

 private:
  // Fills every widget from model().form(). It must run after openModel.
  void showForm();

  IpAddressField* ip_;
  QLineEdit* port_;
  QCheckBox* dataLock_;
  QCheckBox* eth_;
  QLineEdit* ethThreshold_;
  QCheckBox* ts_;
  QLineEdit* tsThreshold_;
  QCheckBox* vber_;
  QLineEdit* vberThreshold_;
  QLineEdit* interval_;
};

}  // namespace kt3gui
