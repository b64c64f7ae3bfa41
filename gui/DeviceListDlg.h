// SPDX-License-Identifier: Apache-2.0
// "&Manage Device List...": every receiver of the site, live, beside the main
// window. It binds a table to the console core's DeviceList and SiteWatch;
// "Manage" hands the chosen receiver to the main window, which switches.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "kt3console/device_list.h"
#include "kt3console/session.h"
#include "kt3console/site_watch.h"

class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTimer;

namespace kt3gui {

class QtUi;

// The rows as a table; silent and unheard rows are greyed.
class DeviceTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  // Keeps the rows' identities where they did not change, so that the
  // selection and the sort survive a refresh.
  void setRows(std::vector<kt3console::DeviceRow> rows);
  const std::vector<kt3console::DeviceRow>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 signals:
  void renamed(int row, const QString& name);

 private:
  std::vector<kt3console::DeviceRow> rows_;
};

// Where the remembered receivers are kept between runs (an INI file in the
// user's configuration folder). Never a password.
class ReceiverStore {
 public:
  // An empty name keeps the receivers in memory only (a window under test).
  explicit ReceiverStore(QString fileName = {});
  static QString DefaultFileName();
  std::vector<kt3console::RememberedReceiver> load() const;
  void save(const std::vector<kt3console::RememberedReceiver>& receivers) const;

 private:
  QString fileName_;
};

class CDeviceListDlg : public QWidget {
  Q_OBJECT
 public:
  CDeviceListDlg(kt3console::DeviceList& list, kt3console::SiteWatch& watch,
                 kt3console::ConsoleSession& session, QtUi& ui, ReceiverStore& store,
                 QWidget* parent = nullptr);

  // Reads the watch and the list again.
  void refresh();
  QTableView* table() const { return table_; }
  QLineEdit* filter() const { return filter_; }
  QPushButton* manageButton() const { return manage_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* removeButton() const { return remove_; }
  DeviceTableModel* model() const { return model_; }
  // The dialog that "Add by Address..." shows; tests answer it.
  void addByAddress();

 signals:
  void manageRequested(const kt3::DeviceInfo& receiver, kt3console::OpenWay way);
  void hidden();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  const kt3console::DeviceRow* selectedRow() const;
  void manageSelected();
  void removeSelected();
  void updateButtons();

  kt3console::DeviceList& list_;
  kt3console::SiteWatch& watch_;
  kt3console::ConsoleSession& session_;
  QtUi& ui_;
  ReceiverStore& store_;
  DeviceTableModel* model_ = nullptr;
  QSortFilterProxyModel* proxy_ = nullptr;
  QTableView* table_ = nullptr;
  QLineEdit* filter_ = nullptr;
  QPushButton* manage_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* remove_ = nullptr;
  QTimer* timer_ = nullptr;
  bool sized_ = false;
};

}  // namespace kt3gui
