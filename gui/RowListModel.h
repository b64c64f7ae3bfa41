// SPDX-License-Identifier: Apache-2.0
// A list or table view over an editor model's rows. The editor model owns the
// rows (texts per column, an icon name per row); the view only shows them and
// reports which row the operator picked, so no editor keeps state in Qt items.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

class QAbstractItemView;

namespace kt3gui {

struct DisplayRow {
  std::vector<std::string> cells;
  std::string icon;  // a picture name, or empty
};

class RowListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit RowListModel(QStringList headers, QObject* parent = nullptr);

  // Replaces every row (the editor model computed them anew); the view keeps
  // its selection when the number of rows stays the same.
  void setRows(std::vector<DisplayRow> rows);
  const std::vector<DisplayRow>& rows() const { return rows_; }

  // In-place typing of a cell's text: the view's editor opens empty, and the
  // typed text goes to `edited`, whose model decides what the row shows next.
  using EditHandler = std::function<void(int row, int column, const std::string& text)>;
  void setEditHandler(EditHandler edited) { edited_ = std::move(edited); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 private:
  EditHandler edited_;
  QStringList headers_;
  std::vector<DisplayRow> rows_;
};

// A right click acts on the entry under the cursor: when that entry is not
// part of the selection, it becomes the selection alone (a right click on a
// selected entry keeps the whole selection, as the mouse press does).
void SelectForContextMenu(QAbstractItemView& view, const QModelIndex& clicked);

}  // namespace kt3gui
