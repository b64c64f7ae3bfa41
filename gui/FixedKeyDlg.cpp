// SPDX-License-Identifier: Apache-2.0
#include "FixedKeyDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Pictures.h"
#include "RowListModel.h"

namespace kt3gui {

using namespace kt3editors;

// Clamping maps any icon index outside 0..3 to the nearest end, e.g. 7 gives "key_3" and -2 gives
// "key_0"; the same holds for KeyUsePicture.
std::string PidKeyPicture(int icon) { return "key_" + std::to_string(std::clamp(icon, 0, 3)); }
std::string KeyUsePicture(int icon) { return "keyuse_" + std::to_string(std::clamp(icon, 0, 3)); }

// ---------------------------------------------------------------- Fixed Keys

CFixedKeyDlg::CFixedKeyDlg(FixedKeyDialogModel& editorModel, const EditorContext& editorContext,
                           QWidget* parent)
    : ModelDialog(editorModel, editorContext, parent, "FixedKeyDlg", kFixedKeysTitle, false) {
  // The PID text is read from the model once, here, and is never refreshed while the dialog is
  // open.
  auto* pid = new QLineEdit(qs(model().pidText()), this);
  pid->setReadOnly(true);
  odd_ = new QLineEdit(this);
  even_ = new QLineEdit(this);
  for (QLineEdit* field : {odd_, even_}) {
    // Each field accepts at most kKeyTextLength characters and is made wide enough for sixteen hex
    // digits plus a margin.
    field->setMaxLength(static_cast<int>(kKeyTextLength));
    field->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0123456789abcdef")) + 16);
  }
  // showFields() runs after openModel(), so the key fields show the model's form as it stands once
  // the model is open.
  openModel();
  showFields();

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(qs(kFixedKeysPidLabel), this), 0, 0);
  grid->addWidget(pid, 0, 1);
  grid->addWidget(new QLabel(qs(kOddKeyLabel), this), 1, 0);
  grid->addWidget(odd_, 1, 1);
  grid->addWidget(new QLabel(qs(kEvenKeyLabel), this), 2, 0);
  grid->addWidget(even_, 2, 1);
  // Each button comes from button(), so Enter presses it only while it has the focus; Convert sits
  // on the left, OK and Exit on the right after the stretch.
  QPushButton* convert = button(kConvertToDvbLabel);
  QPushButton* okButton = button(kOkLabel);
  QPushButton* exit = button(kExitLabel);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(convert);
  buttons->addStretch();
  buttons->addWidget(okButton);
  buttons->addWidget(exit);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  // SetFixedSize holds the dialog at its layout's size hint, so it cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(convert, &QPushButton::clicked, this, &CFixedKeyDlg::convert);
  connect(okButton, &QPushButton::clicked, this, &CFixedKeyDlg::ok);
  // Exit goes through reject(), so it meets the same mayClose() question as Escape and the close
  // box.
  connect(exit, &QPushButton::clicked, this, &CFixedKeyDlg::reject);
  odd_->setFocus();
}

KeyFields CFixedKeyDlg::fields() const { return {odd_->text().toStdString(), even_->text().toStdString()}; }

// The typed fields go into the model before apply(), so Apply works on what is in the fields
// rather than on the last form shown.
void CFixedKeyDlg::ok() {
  model().edit(fields());
  apply();
}

// The typed fields are written into the model first, so the conversion works on what was typed;
// showFields() then puts the model's result back into the fields.
void CFixedKeyDlg::convert() {
  model().edit(fields());
  model().convertToDvb();
  showFields();
}

void CFixedKeyDlg::showFields() {
  odd_->setText(qs(model().form().odd));
  even_->setText(qs(model().form().even));
}

// ---------------------------------------------------------------- Key Management

CKeyManagementDlg::CKeyManagementDlg(KeyManagementModel& editorModel, const EditorContext& editorContext,
                                     QWidget* parent)
    : ModelDialog(editorModel, editorContext, parent, "KeyManagementDlg", kKeyManagementTitle, false) {
  QPushButton* unused = button(kRemoveUnusedLabel);
  QPushButton* all = button(kRemoveAllLabel);
  QPushButton* selected = button(kRemoveSelectedLabel);
  auto* legend = new QGroupBox(qs(kLegendLabel), this);
  auto* legendGrid = new QGridLayout(legend);
  // Icon index: 0 even unused, 1 odd unused, 2 even used, 3 odd used.
  const std::pair<int, const char*> entries[] = {
      {3, kOddUsedLabel}, {2, kEvenUsedLabel}, {1, kOddUnusedLabel}, {0, kEvenUnusedLabel}};
  int line = 0;
  // The legend lists the used icons before the unused ones, odd before even; each icon is drawn at
  // 20 by 20.
  for (const auto& [icon, text] : entries) {
    auto* picture = new QLabel(legend);
    picture->setPixmap(Picture(QString::fromStdString(KeyUsePicture(icon)), QSize(20, 20)));
    legendGrid->addWidget(picture, line, 0);
    legendGrid->addWidget(new QLabel(qs(text), legend), line, 1);
    ++line;
  }
  QPushButton* okButton = button(kOkLabel);
  QPushButton* cancel = button(kCancelLabel);

  rows_ = new RowListModel({QString()}, this);
  list_ = new QListView(this);
  list_->setModel(rows_);
  // Extended selection lets several rows be picked for Remove Selected, and the list is never
  // edited in place.
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setMinimumSize(170, 330);

  auto* left = new QVBoxLayout;
  left->addWidget(unused);
  left->addWidget(all);
  left->addWidget(selected);
  left->addWidget(legend);
  left->addStretch();
  left->addWidget(okButton);
  left->addWidget(cancel);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addWidget(list_);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(unused, &QPushButton::clicked, this, [this] {
    // Remove Unused and Remove All change the model's form at once, and the list is then rebuilt
    // from that form.
    model().removeUnused();
    showRows();
  });
  connect(all, &QPushButton::clicked, this, [this] {
    model().removeAll();
    showRows();
  });
  connect(selected, &QPushButton::clicked, this, [this] {
    std::vector<int> rows;
    // Selected rows are passed as plain row numbers in selection order, unsorted, and the model's
    // answer is passed to tell().
    for (const QModelIndex& index : list_->selectionModel()->selectedIndexes()) rows.push_back(index.row());
    tell(model().removeSelected(rows));
    showRows();
  });
  connect(okButton, &QPushButton::clicked, this, &CKeyManagementDlg::ok);
  connect(cancel, &QPushButton::clicked, this, &CKeyManagementDlg::reject);
  // The rows are shown only after the model is opened, so the list starts from the opened form.
  openModel();
  showRows();
}

void CKeyManagementDlg::showRows() {
  std::vector<DisplayRow> rows;
  for (const KeyManagementModel::Row& row : model().form())
    rows.push_back({{row.label}, KeyUsePicture(row.icon())});
  rows_->setRows(std::move(rows));
}

void CKeyManagementDlg::ok() {
  // freed_ keeps what the model's ok() returned; keyManagement() hands it back only when the
  // dialog ends Accepted.
  freed_ = model().ok();
  apply();
}

// ---------------------------------------------------------------- KeyDialogs

void QtKeyDialogs::fixedKeys(KeyEntryState& state) {
  // The exec() result is not looked at; the caller learns the outcome only through state, the
  // object the model is built over.
  FixedKeyDialogModel model(state);
  CFixedKeyDlg dialog(model, context_, parent_);
  dialog.exec();
}

std::optional<kt3::FixedKeyTable> QtKeyDialogs::keyManagement(const kt3::FixedKeyTable& keys,
                                                              const std::array<std::uint16_t, 32>& pids) {
  KeyManagementModel model(keys, pids);
  CKeyManagementDlg dialog(model, context_, parent_);
  // Any ending other than Accepted gives nullopt; an accepted dialog gives freed(), which is
  // itself an optional.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.freed();
}

}  // namespace kt3gui
