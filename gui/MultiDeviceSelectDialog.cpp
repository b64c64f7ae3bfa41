// SPDX-License-Identifier: Apache-2.0
#include "MultiDeviceSelectDialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "Pictures.h"
#include "widgets/IconListBox.h"

namespace kt3gui {

// choice_ is held by reference, so the ListChoice must outlive the dialog; trySelect reads its
// accept rule on every attempt.
CMultiDeviceSelectDialog::CMultiDeviceSelectDialog(const kt3console::ListChoice& choice, QWidget* parent)
    : QDialog(parent), choice_(choice) {
  setObjectName("MultiDeviceSelectDialog");
  setWindowTitle(QString::fromStdString(choice.title));
  setWindowIcon(PictureIcon("logo"));

  list_ = new CIconListBox(this);
  const QIcon receiver = PictureIcon("btn_satellite");
  for (const std::string& line : choice.lines) list_->addLine(receiver, QString::fromStdString(line));
  // With no current row and no selection, selectedRow stays negative until the operator picks a
  // line.
  list_->setCurrentRow(-1);
  list_->clearSelection();
  QFont mono = list_->font();
  mono.setStyleHint(QFont::TypeWriter);
  mono.setFamily("monospace");
  list_->setFont(mono);
  // Each row is at least 26 px tall, and between 3 and 8 rows are shown. For example, 12 lines
  // give 8 rows, a minimum height of 8 × 28 + 8 = 232 px. The width is at least 480 px.
  const int lineHeight = qMax(list_->sizeHintForRow(0), 26);
  const int rows = qBound(3, static_cast<int>(choice.lines.size()), 8);
  list_->setMinimumSize(qMax(list_->sizeHintForColumn(0) + 40, 480), rows * (lineHeight + 2) + 8);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* select =
      buttons->addButton(QString::fromStdString(choice.selectLabel), QDialogButtonBox::AcceptRole);
  buttons->addButton(QString::fromStdString(choice.cancelLabel), QDialogButtonBox::RejectRole);
  select->setDefault(true);
  // Accepted goes through trySelect rather than accept, so a refused choice keeps the dialog open.
  connect(buttons, &QDialogButtonBox::accepted, this, &CMultiDeviceSelectDialog::trySelect);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { trySelect(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addWidget(buttons);
  setSizeGripEnabled(false);
  // Nothing is chosen until the operator picks a line; a focused list would
  // mark its first line as current.
  select->setFocus();
}

void CMultiDeviceSelectDialog::trySelect() {
  const int row = list_->selectedRow();
  // An empty selection becomes nullopt and is still offered to the accept rule, so the core can
  // explain the refusal. Without a rule, an empty selection does nothing.
  const std::optional<int> line = row < 0 ? std::nullopt : std::optional<int>(row);
  if (choice_.accept && !choice_.accept(line)) return;
  if (!line) return;
  // chosen_ changes only when a line is present and was not refused.
  chosen_ = row;
  accept();
}

}  // namespace kt3gui
