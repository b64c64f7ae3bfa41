// SPDX-License-Identifier: Apache-2.0
// The IP remap editor's window: binds the rule list and the entry fields to
// IPRemapModel.
#pragma once

#include "EditorDialog.h"
#include "kt3console/ui.h"
#include "kt3editors/IPRemapModel.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTableView;

namespace kt3gui {

class IpAddressField;
class RowListModel;

class CIPRemapDlg : public EditorDialog {
  Q_OBJECT

 public:
  CIPRemapDlg(kt3editors::IPRemapModel& model, kt3console::ReceiverLink& link, kt3console::Ui& ui,
              QWidget* parent);
  // False when the operator chose Abort after a failed read.
  bool opened() const { return opened_; }

 protected:
  bool mayClose() override { return model_.mayClose(ui_); }

 private:
  kt3editors::RemapFields fields() const;
  void showFields(const kt3editors::RemapFields& fields);
  std::vector<std::size_t> selected() const;
  void refresh();
  void run(const kt3editors::Refusal& refusal);
  void apply();

  kt3editors::IPRemapModel& model_;
  kt3console::ReceiverLink& link_;
  kt3console::Ui& ui_;
  bool opened_ = false;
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
