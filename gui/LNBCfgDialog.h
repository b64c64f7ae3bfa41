// SPDX-License-Identifier: Apache-2.0
// The "LNB Parameters" window: binds its fields to LnbParametersModel.
#pragma once

#include <array>

#include "ModelDialog.h"
#include "kt3editors/LnbParametersModel.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace kt3gui {

class CLNBCfgDialog : public ModelDialog<kt3editors::LnbParametersModel> {
  Q_OBJECT

 public:
  CLNBCfgDialog(kt3editors::LnbParametersModel& model, const kt3editors::EditorContext& context,
                QWidget* parent);

 private:
  QLineEdit* lo_;
  std::array<QRadioButton*, 3> voltages_{};
  QRadioButton* tone22_;
  QRadioButton* tone44_;
  QCheckBox* longLine_;
};

}  // namespace kt3gui
