// SPDX-License-Identifier: Apache-2.0
// The video wizard's window: binds its fields to VIDConfigModel.
#pragma once

#include "EditorDialog.h"
#include "kt3console/ui.h"
#include "kt3editors/VIDConfigModel.h"

class QCheckBox;
class QLineEdit;

namespace kt3gui {

class IpAddressField;

class CVIDConfigDlg : public EditorDialog {
  Q_OBJECT

 public:
  CVIDConfigDlg(kt3editors::VIDConfigModel& model, kt3console::ReceiverLink& link, kt3console::Ui& ui,
                QWidget* parent);

 protected:
  bool mayClose() override { return model_.mayClose(ui_); }
  void enterInField(QWidget* field) override;

 private:
  kt3editors::VideoForm form() const;
  void apply();

  kt3editors::VIDConfigModel& model_;
  kt3console::ReceiverLink& link_;
  kt3console::Ui& ui_;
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
