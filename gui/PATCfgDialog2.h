// SPDX-License-Identifier: Apache-2.0
// The PAT editor's window: binds the two lists and the entry fields to
// PATCfgModel.
#pragma once

#include "EditorDialog.h"
#include "kt3console/ui.h"
#include "kt3editors/PATCfgModel.h"

class QLineEdit;
class QListView;

namespace kt3gui {

class RowListModel;

class CPATCfgDialog2 : public EditorDialog {
  Q_OBJECT

 public:
  CPATCfgDialog2(kt3editors::PATCfgModel& model, kt3console::ReceiverLink& link, kt3console::Ui& ui,
                 QWidget* parent);
  // False when the operator chose Abort after a failed read.
  bool opened() const { return opened_; }

 protected:
  bool mayClose() override { return model_.mayClose(ui_); }
  void enterInField(QWidget* field) override;

 private:
  void refresh();
  void tell(const kt3editors::Refusal& refusal);
  void add();
  void remove();
  void menu(QListView* list, const QPoint& at);
  void typed(kt3editors::PatList list, int row, const std::string& text);
  void startTyping(kt3editors::PatList list, int row);
  std::vector<std::size_t> selected(QListView* list) const;
  void apply();

  kt3editors::PATCfgModel& model_;
  kt3console::ReceiverLink& link_;
  kt3console::Ui& ui_;
  bool opened_ = false;
  QLineEdit* program_;
  QLineEdit* pmt_;
  QPushButton* add_;
  QListView* programList_;
  QListView* pmtList_;
  RowListModel* programRows_;
  RowListModel* pmtRows_;
};

}  // namespace kt3gui
