#include "RowListModel.h"

#include <QIcon>

#include "Pictures.h"

namespace kt3gui {

RowListModel::RowListModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)) {}

void RowListModel::setRows(std::vector<DisplayRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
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
  if (role == Qt::DecorationRole && index.column() == 0 && !row.icon.empty())
    return PictureIcon(QString::fromStdString(row.icon));
  return {};
}

QVariant RowListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < headers_.size())
    return headers_[section];
  return {};
}

}  // namespace kt3gui
