// SPDX-License-Identifier: Apache-2.0
// The PAT editor's window: binds the two lists and the entry fields to
// PATCfgModel.
#pragma once

#include "ModelDialog.h"
#include "kt3editors/PATCfgModel.h"

class QLineEdit;
class QListView;

namespace kt3gui {

class RowListModel;

// The two lists show each PAT row's program and PMT PID side by side. Every change goes to
// PATCfgModel, and then both lists are rebuilt.
class CPATCfgDialog2 : public ModelDialog<kt3editors::PATCfgModel> {
  Q_OBJECT

 public:
  CPATCfgDialog2(kt3editors::PATCfgModel& model, const kt3editors::EditorContext& context, QWidget* parent);

 protected:
  // Moves focus along program, PMT PID, Add when Enter is pressed in one of the entry fields.
  void enterInField(QWidget* field) override;

 private:
  void refresh();
  void add();
  void remove();
  void menu(QListView* list, const QPoint& at);
  void typed(kt3editors::PatList list, int row, const std::string& text);
  void startTyping(kt3editors::PatList list, int row);
  // Row numbers of the list's selected entries, in selection-model order.
  std::vector<std::size_t> selected(QListView* list) const;

  QLineEdit* program_;
  QLineEdit* pmt_;
  QPushButton* add_;
  QListView* programList_;
  QListView* pmtList_;
  RowListModel* programRows_;
  RowListModel* pmtRows_;
};

}  // namespace kt3gui
