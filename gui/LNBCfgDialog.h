// SPDX-License-Identifier: Apache-2.0
// The "LNB Parameters" window: binds its fields to LnbParametersModel.
#pragma once

#include <array>

#include "EditorDialog.h"
#include "kt3console/ui.h"
#include "kt3editors/RFConfigModel.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace kt3gui {

class CLNBCfgDialog : public EditorDialog {
  Q_OBJECT

 public:
  CLNBCfgDialog(kt3editors::LnbParametersModel& model, kt3console::Ui& ui, QWidget* parent);

 protected:
  bool mayClose() override { return model_.mayClose(ui_); }

 private:
  kt3editors::LnbParametersModel::Form form() const;
  void ok();

  kt3editors::LnbParametersModel& model_;
  kt3console::Ui& ui_;
  QLineEdit* lo_;
  std::array<QRadioButton*, 3> voltages_{};
  QRadioButton* tone22_;
  QRadioButton* tone44_;
  QCheckBox* longLine_;
};

}  // namespace kt3gui
