// SPDX-License-Identifier: Apache-2.0
// The IP data editor's window ("IP Data", "Data" on kind 6) and its
// destination dialog: layout and binding over IpDataModel, no decisions.
#pragma once

#include <optional>

#include "FixedKeyDlg.h"
#include "ModelDialog.h"
#include "kt3editors/IpDataModel.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QRadioButton;
class QToolButton;

namespace kt3gui {

class IpAddressField;
class RowListModel;

class CDestinationDlg : public ModelDialog<kt3editors::DestinationModel> {
  Q_OBJECT

 public:
  CDestinationDlg(kt3editors::DestinationModel& model, const kt3editors::EditorContext& context,
                  QWidget* parent);

 protected:
  void enterInField(QWidget*) override { ok(); }

 private:
  void ok();

  IpAddressField* ip_;
  QLineEdit* port_;
};

class CIpDataDlg : public ModelDialog<kt3editors::IpDataModel> {
  Q_OBJECT

 public:
  CIpDataDlg(kt3editors::IpDataModel& model, const kt3editors::EditorContext& context, QWidget* parent);

 protected:
  void enterInField(QWidget* field) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool mayClose() override;

 private:
  void refresh();
  std::vector<int> selectedRows() const;
  kt3editors::ListSpot spotAt(const QPoint& position, int* row) const;
  void contextMenu(const QPoint& position);
  void contextAdd();
  // Hands the typed entry to the model once its typing has ended (nothing
  // typed when it was left with Escape).
  void takeTypedEntry();
  void setDestination();
  void apply();

  QLineEdit* pid_;
  QToolButton* keyButton_;
  QRadioButton* raw_;
  QRadioButton* mpe_;
  QLabel* rawHint_;
  QCheckBox* rememberKeys_;
  RowListModel* rows_;
  QListView* list_;
  bool typing_ = false;  // a new entry is being typed in place (context "Add")
  // Set once that typing ended: the text, or nothing after Escape.
  std::optional<std::optional<std::string>> typed_;
};

}  // namespace kt3gui
