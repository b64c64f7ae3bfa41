// SPDX-License-Identifier: Apache-2.0
// The IP remap editor's window: binds the rule list and the entry fields to
// IPRemapModel.
#pragma once

#include "ModelDialog.h"
#include "kt3editors/IPRemapModel.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTableView;

namespace kt3gui {

class IpAddressField;
class RowListModel;

class CIPRemapDlg : public ModelDialog<kt3editors::IPRemapModel> {
  Q_OBJECT

 public:
  CIPRemapDlg(kt3editors::IPRemapModel& model, const kt3editors::EditorContext& context, QWidget* parent);

 private:
  kt3editors::RemapFields fields() const;
  void showFields(const kt3editors::RemapFields& fields);
  std::vector<std::size_t> selected() const;
  void refresh();
  void run(const kt3editors::Refusal& refusal);
  void apply();

  QCheckBox* enabled_;
  IpAddressField* original_;
  IpAddressField* newIp_;
  IpAddressField* mask_;
  QLineEdit* ttl_;
  QComboBox* action_;
  QPushButton* change_;
  QTableView* list_;
  RowListModel* rows_;
};

}  // namespace kt3gui
