// SPDX-License-Identifier: Apache-2.0
#include "RowListModel.h"

#include <QAbstractItemView>
#include <QIcon>
#include <algorithm>

#include "Pictures.h"

namespace kt3gui {

RowListModel::RowListModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)) {}

void RowListModel::setRows(std::vector<DisplayRow> rows) {
  // A redraw of the same rows (new texts or icons) keeps the view's
  // selection and current row: the operator's choice outlives a refresh that
  // a click or a right click itself causes. Only a list that grew or shrank
  // starts over, because its positions no longer name the same entries.
  if (rows.size() == rows_.size()) {
    rows_ = std::move(rows);
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, std::max(columnCount() - 1, 0)));
    return;
  }
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void SelectForContextMenu(QAbstractItemView& view, const QModelIndex& clicked) {
  if (!clicked.isValid() || view.selectionModel()->isSelected(clicked)) return;
  view.selectionModel()->setCurrentIndex(clicked,
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int RowListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RowListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant RowListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const DisplayRow& row = rows_[static_cast<std::size_t>(index.row())];
  if (role == Qt::DisplayRole && index.column() < static_cast<int>(row.cells.size()))
    return QString::fromStdString(row.cells[static_cast<std::size_t>(index.column())]);
  if (role == Qt::EditRole) return QString();
  if (role == Qt::DecorationRole && index.column() == 0 && !row.icon.empty())
    return PictureIcon(QString::fromStdString(row.icon));
  return {};
}

QVariant RowListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < headers_.size())
    return headers_[section];
  return {};
}

Qt::ItemFlags RowListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (edited_ && index.isValid()) f |= Qt::ItemIsEditable;
  return f;
}

bool RowListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!edited_ || role != Qt::EditRole || !index.isValid()) return false;
  // The handler may replace every row; let the view finish with this one first.
  const EditHandler edited = edited_;
  edited(index.row(), index.column(), value.toString().toStdString());
  return true;
}

}  // namespace kt3gui
