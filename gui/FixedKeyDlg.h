// SPDX-License-Identifier: Apache-2.0
// The fixed key dialog ("Fixed Keys") and the key management dialog ("Key
// Management") over their models in kt3editors/key_dialogs.h, and the
// KeyDialogs that the PID editors open them through.
#pragma once

#include <optional>

#include "ModelDialog.h"
#include "kt3editors/key_dialogs.h"

class QLineEdit;
class QListView;

namespace kt3gui {

class RowListModel;

class CFixedKeyDlg : public ModelDialog<kt3editors::FixedKeyDialogModel> {
  Q_OBJECT

 public:
  CFixedKeyDlg(kt3editors::FixedKeyDialogModel& model, const kt3editors::EditorContext& context,
               QWidget* parent);

 protected:
  // Enter in a key field closes the dialog without taking the fields.
  void enterInField(QWidget*) override { reject(); }

 private:
  kt3editors::KeyFields fields() const;
  void ok();
  void convert();
  void showFields();

  QLineEdit* odd_;
  QLineEdit* even_;
};

class CKeyManagementDlg : public ModelDialog<kt3editors::KeyManagementModel> {
  Q_OBJECT

 public:
  CKeyManagementDlg(kt3editors::KeyManagementModel& model, const kt3editors::EditorContext& context,
                    QWidget* parent);
  // What OK handed back: the table when keys were removed.
  const std::optional<kt3::FixedKeyTable>& freed() const { return freed_; }

 protected:
  void enterInField(QWidget*) override { ok(); }

 private:
  void showRows();
  void ok();

  RowListModel* rows_;
  QListView* list_;
  std::optional<kt3::FixedKeyTable> freed_;
};

class QtKeyDialogs : public kt3editors::KeyDialogs {
 public:
  QtKeyDialogs(const kt3editors::EditorContext& context, QWidget* parent)
      : context_(context), parent_(parent) {}
  void fixedKeys(kt3editors::KeyEntryState& state) override;
  std::optional<kt3::FixedKeyTable> keyManagement(const kt3::FixedKeyTable& keys,
                                                  const std::array<std::uint16_t, 32>& pids) override;

 private:
  kt3editors::EditorContext context_;
  QWidget* parent_;
};

// The picture of a key icon index in the PID lists and in the key
// management list.
std::string PidKeyPicture(int icon);
std::string KeyUsePicture(int icon);

}  // namespace kt3gui
