// SPDX-License-Identifier: Apache-2.0
// The satellite editor's window: binds its fields to RFConfigModel.
#pragma once

#include <map>

#include "ModelDialog.h"
#include "kt3editors/RFConfigModel.h"

// Forward declarations are enough here, because the class holds only pointers to these widgets.
class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace kt3gui {

class CRFConfigDlg : public ModelDialog<kt3editors::RFConfigModel> {
  Q_OBJECT

 public:
  CRFConfigDlg(kt3editors::RFConfigModel& model, const kt3editors::EditorContext& context, QWidget* parent);

 protected:
  void enterInField(QWidget* field) override;

 private:
  // Pushes the model's form and layout into the widgets after any change that the model may
  // extend.
  void refresh();
  void lnbParameters();

  // One edit per text field (symbol rate, RF, LO, L-band), filled by the constructor and looked up
  // by refresh() and enterInField().
  std::map<kt3editors::SatelliteField, QLineEdit*> texts_;
  QCheckBox* lnbPower_;
  QPushButton* lnbParameters_;
  QPushButton* apply_;
  QRadioButton* horizontal_;
  QRadioButton* vertical_;
  QRadioButton* high_;
  QRadioButton* low_;
  QCheckBox* longLine_;
  QCheckBox* highVoltage_;
};

}  // namespace kt3gui
