// SPDX-License-Identifier: Apache-2.0
#include "widgets/IconListBox.h"

namespace kt3gui {

// Single selection keeps selectedRow() to one answer; uniform item sizes spare the view measuring
// each line.
CIconListBox::CIconListBox(QWidget* parent) : QListWidget(parent) {
  setIconSize(QSize(24, 24));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  setSpacing(1);
  setAlternatingRowColors(true);
}

int CIconListBox::addLine(const QIcon& icon, const QString& text) {
  addItem(new QListWidgetItem(icon, text));
  // The item is always appended last, so its row is count() - 1.
  return count() - 1;
}

int CIconListBox::selectedRow() const {
  const auto items = selectedItems();
  return items.isEmpty() ? -1 : row(items.front());
}

}  // namespace kt3gui
