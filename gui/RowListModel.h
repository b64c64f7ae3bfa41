// A list or table view over an editor model's rows. The editor model owns the
// rows (texts per column, an icon name per row); the view only shows them and
// reports which row the operator picked, so no editor keeps state in Qt items.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <string>
#include <vector>

namespace kt3gui {

struct DisplayRow {
  std::vector<std::string> cells;
  std::string icon;  // a picture name, or empty
};

class RowListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit RowListModel(QStringList headers, QObject* parent = nullptr);

  // Replaces every row (the editor model computed them anew).
  void setRows(std::vector<DisplayRow> rows);
  const std::vector<DisplayRow>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QStringList headers_;
  std::vector<DisplayRow> rows_;
};

}  // namespace kt3gui
