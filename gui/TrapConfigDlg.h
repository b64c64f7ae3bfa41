// SPDX-License-Identifier: Apache-2.0
// The trap editor's window: binds its fields to TrapConfigModel.
#pragma once

#include "EditorDialog.h"
#include "kt3console/ui.h"
#include "kt3editors/TrapConfigModel.h"

class QCheckBox;
class QLineEdit;

namespace kt3gui {

class IpAddressField;

class CTrapConfigDlg : public EditorDialog {
  Q_OBJECT

 public:
  CTrapConfigDlg(kt3editors::TrapConfigModel& model, kt3console::ReceiverLink& link, kt3console::Ui& ui,
                 QWidget* parent);
  ~CTrapConfigDlg() override;

 protected:
  bool mayClose() override { return model_.mayClose(ui_); }

 private:
  kt3editors::TrapForm form() const;
  void showForm(const kt3editors::TrapForm& form);
  void apply();

  kt3editors::TrapConfigModel& model_;
  kt3console::ReceiverLink& link_;
  kt3console::Ui& ui_;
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
