// SPDX-License-Identifier: Apache-2.0
// The satellite editor's window: binds its fields to RFConfigModel.
#pragma once

#include <map>

#include "EditorDialog.h"
#include "kt3console/session.h"
#include "kt3console/ui.h"
#include "kt3editors/RFConfigModel.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace kt3gui {

class CRFConfigDlg : public EditorDialog {
  Q_OBJECT

 public:
  CRFConfigDlg(kt3editors::RFConfigModel& model, const kt3console::ConsoleSession& session, unsigned kind,
               kt3console::ReceiverLink& link, kt3console::Ui& ui, QWidget* parent);

 protected:
  bool mayClose() override { return model_.mayClose(ui_); }
  void enterInField(QWidget* field) override;

 private:
  void refresh();
  void lnbParameters();
  void apply();

  kt3editors::RFConfigModel& model_;
  kt3console::ReceiverLink& link_;
  kt3console::Ui& ui_;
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
