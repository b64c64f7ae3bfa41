// SPDX-License-Identifier: Apache-2.0
// The CAM editor's window: binds the program list, the entry field and the
// watchdog field to CamConfigModel.
#pragma once

#include "ModelDialog.h"
#include "kt3editors/CamConfigModel.h"

class QLineEdit;
class QListView;

namespace kt3gui {

class RowListModel;

class CCamConfigDlg : public ModelDialog<kt3editors::CamConfigModel> {
  Q_OBJECT

 public:
  CCamConfigDlg(kt3editors::CamConfigModel& model, const kt3editors::EditorContext& context, QWidget* parent);

 protected:
  void enterInField(QWidget* field) override;

 private:
  void refresh();
  void add();
  void remove();

  QLineEdit* program_;
  QLineEdit* watchdog_;
  QListView* list_;
  RowListModel* rows_;
};

}  // namespace kt3gui
