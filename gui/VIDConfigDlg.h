// SPDX-License-Identifier: Apache-2.0
// The video wizard's window: binds its fields to VIDConfigModel.
#pragma once

#include "ModelDialog.h"
#include "kt3editors/VIDConfigModel.h"

class QCheckBox;
class QLineEdit;

namespace kt3gui {

class IpAddressField;

// The dialog keeps its own apply button, so enterInField can move the focus to it from the port.
class CVIDConfigDlg : public ModelDialog<kt3editors::VIDConfigModel> {
  Q_OBJECT

 public:
  CVIDConfigDlg(kt3editors::VIDConfigModel& model, const kt3editors::EditorContext& context, QWidget* parent);

 protected:
  // Moves the focus to the next field when Enter is pressed in one.
  void enterInField(QWidget* field) override;

 private:
  // Applies the model with the dialog's context and keeps the window open.
  void runApply();

  QLineEdit* program_;
  QCheckBox* scrambled_;
  QLineEdit* pmt_;
  QLineEdit* video_;
  QLineEdit* audio_;
  IpAddressField* ip_;
  QLineEdit* port_;
  QPushButton* apply_;
};

}  // namespace kt3gui
