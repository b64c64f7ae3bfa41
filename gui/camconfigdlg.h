// SPDX-License-Identifier: Apache-2.0
// The CAM editor's window: binds the program list, the entry field and the
// watchdog field to CamConfigModel.
#pragma once

#include "EditorDialog.h"
#include "kt3console/ui.h"
#include "kt3editors/CamConfigModel.h"

class QLineEdit;
class QListView;

namespace kt3gui {

class RowListModel;

class CCamConfigDlg : public EditorDialog {
  Q_OBJECT

 public:
  CCamConfigDlg(kt3editors::CamConfigModel& model, kt3console::ReceiverLink& link, kt3console::Ui& ui,
                QWidget* parent);
  // False when the operator chose Abort after a failed read.
  bool opened() const { return opened_; }

 protected:
  bool mayClose() override { return model_.mayClose(ui_); }
  void enterInField(QWidget* field) override;

 private:
  void refresh();
  void add();
  void remove();
  void apply();

  kt3editors::CamConfigModel& model_;
  kt3console::ReceiverLink& link_;
  kt3console::Ui& ui_;
  bool opened_ = false;
  QLineEdit* program_;
  QLineEdit* watchdog_;
  QListView* list_;
  RowListModel* rows_;
};

}  // namespace kt3gui
