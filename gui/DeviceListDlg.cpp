// SPDX-License-Identifier: Apache-2.0
#include "DeviceListDlg.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "Pictures.h"
#include "QtUi.h"
#include "kt3comm/address_text.h"
#include "kt3editors/NetworkConfigModel.h"
#include "widgets/IpAddressField.h"

namespace kt3gui {

using namespace kt3console;

namespace {

// The ages are whole seconds and receivers report about once a second: one
// refresh a second keeps the rows current without repainting a large site
// more often than it changes.
constexpr int kRefreshMs = 1000;
// The proxy sorts on this role, and data() gives it a number wherever CellNumber has one. Numeric
// columns then sort by value, so 9 comes before 10 rather than after it as text would.
constexpr int kSortRole = Qt::UserRole;
// load() and save() must use the same group name, or a saved list would not be found on the next
// run.
constexpr const char* kSettingsArray = "receivers";

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A row's identity is only its IP and MAC, so state, age and name can change without counting as a
// different row.
bool SameRow(const DeviceRow& a, const DeviceRow& b) {
  return a.info.ip == b.info.ip && a.info.mac == b.info.mac;
}

}  // namespace

// ---------------------------------------------------------------- model

void DeviceTableModel::setRows(std::vector<DeviceRow> rows) {
  // The rows count as the same only when the count matches and each position holds the same
  // identity. A reordered or grown list is therefore treated as new.
  const bool sameRows =
      rows.size() == rows_.size() && std::equal(rows.begin(), rows.end(), rows_.begin(), SameRow);
  if (!sameRows) {
    // A changed set of rows needs a full reset, and after a reset the view's selection is lost.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    return;
  }
  rows_ = std::move(rows);
  // With the same identities, one dataChanged over the whole grid updates the cells in place, so
  // the selection and the proxy's sort stay. An empty list is skipped because index(-1, …) would
  // be invalid.
  if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int DeviceTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DeviceTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kDeviceColumnCount;
}

QVariant DeviceTableModel::data(const QModelIndex& index, int role) const {
  // Guards against a stale index after setRows has shrunk the list.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const DeviceRow& row = rows_[static_cast<std::size_t>(index.row())];
  const auto column = static_cast<DeviceColumn>(index.column());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return qs(CellText(row, column));
    case kSortRole:
      // Cells without a number fall back to their text, so mixed columns still sort.
      if (std::optional<double> number = CellNumber(row, column)) return *number;
      return qs(CellText(row, column));
    case Qt::ForegroundRole:
      // Silent and unheard rows take the palette's disabled text colour; other rows keep the
      // view's own colour.
      if (row.state == RowState::Silent || row.state == RowState::NotHeard)
        return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
      return {};
    case Qt::FontRole:
      // The receiver the session is using is shown in bold.
      if (row.inUse) {
        QFont bold;
        bold.setBold(true);
        return bold;
      }
      return {};
    case Qt::ToolTipRole:
      if (column == DeviceColumn::Name) return tr("F2 gives the receiver a name");
      return {};
    default:
      return {};
  }
}

QVariant DeviceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only horizontal display titles are given; the vertical header is hidden by the window.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= kDeviceColumnCount)
    return {};
  return QString::fromLatin1(ColumnTitle(static_cast<DeviceColumn>(section)));
}

Qt::ItemFlags DeviceTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  // Only the Name column is editable, so F2 on any other cell does nothing.
  if (index.isValid() && index.column() == static_cast<int>(DeviceColumn::Name)) flags |= Qt::ItemIsEditable;
  return flags;
}

// The edit is not stored here. renamed carries the source row, because the proxy maps the index
// before calling this. The window applies the name to the list and refreshes, so the cell shows
// what the list accepted, even though this returns true.
bool DeviceTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.column() != static_cast<int>(DeviceColumn::Name))
    return false;
  emit renamed(index.row(), value.toString());
  return true;
}

// ---------------------------------------------------------------- store

ReceiverStore::ReceiverStore(QString fileName) : fileName_(std::move(fileName)) {}

// Places the file in a kt3-console subfolder of the platform's generic configuration folder.
QString ReceiverStore::DefaultFileName() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/kt3-console/device-list.ini");
}

std::vector<RememberedReceiver> ReceiverStore::load() const {
  std::vector<RememberedReceiver> receivers;
  // An in-memory store always loads an empty list and never touches a file.
  if (fileName_.isEmpty()) return receivers;
  QSettings settings(fileName_, QSettings::IniFormat);
  // The count is the size save() wrote; a missing file or group gives 0 and an empty list.
  const int count = settings.beginReadArray(kSettingsArray);
  for (int i = 0; i < count; ++i) {
    settings.setArrayIndex(i);
    // An entry that does not parse (edited by hand, say) is left out.
    if (std::optional<RememberedReceiver> r = RememberedFromText(
            settings.value("ip").toString().toStdString(), settings.value("mac").toString().toStdString(),
            settings.value("kind").toString().toStdString(), settings.value("name").toString().toStdString()))
      receivers.push_back(*r);
  }
  settings.endArray();
  return receivers;
}

void ReceiverStore::save(const std::vector<RememberedReceiver>& receivers) const {
  if (fileName_.isEmpty()) return;
  // Creates the folder before writing, since on the first run it may not exist.
  QDir().mkpath(QFileInfo(fileName_).absolutePath());
  QSettings settings(fileName_, QSettings::IniFormat);
  // Removes the old array first so that entries past the new count are not left behind: saving 2
  // receivers over 5 would otherwise leave entries 3 to 5 in the file.
  settings.remove(kSettingsArray);
  settings.beginWriteArray(kSettingsArray, static_cast<int>(receivers.size()));
  for (std::size_t i = 0; i < receivers.size(); ++i) {
    const RememberedReceiver& r = receivers[i];
    settings.setArrayIndex(static_cast<int>(i));
    settings.setValue("ip", qs(kt3::FormatIpv4(r.ip)));
    // An all-zero MAC is written as an empty value.
    settings.setValue("mac", r.mac == kt3::MacAddress{} ? QString() : qs(kt3::FormatMac(r.mac)));
    settings.setValue("kind", QString::number(r.kind));
    settings.setValue("name", qs(r.name));
  }
  settings.endArray();
  // Writes the file before returning, so a later load in the same run sees it.
  settings.sync();
}

// ---------------------------------------------------------------- window

CDeviceListDlg::CDeviceListDlg(DeviceList& list, SiteWatch& watch, ConsoleSession& session, QtUi& ui,
                               ReceiverStore& store, QWidget* parent)
    : QWidget(parent, Qt::Window), list_(list), watch_(watch), session_(session), ui_(ui), store_(store) {
  setObjectName("DeviceListDlg");
  setWindowTitle(QString::fromLatin1(kDeviceListTitle));
  setWindowIcon(PictureIcon("logo"));

  // The table shows proxy rows, which are filtered and sorted. Anything that reads the model's
  // rows must map the index back to the source first, as selectedRow does.
  model_ = new DeviceTableModel(this);
  proxy_ = new QSortFilterProxyModel(this);
  proxy_->setSourceModel(model_);
  proxy_->setSortRole(kSortRole);
  proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  // Sets the filter to match the typed text in any column, ignoring case.
  proxy_->setFilterKeyColumn(-1);  // any column

  filter_ = new QLineEdit(this);
  filter_->setObjectName("DeviceFilter");
  filter_->setPlaceholderText(QString::fromLatin1(kFilterLabel));
  filter_->setClearButtonEnabled(true);
  connect(filter_, &QLineEdit::textChanged, proxy_, &QSortFilterProxyModel::setFilterFixedString);

  table_ = new QTableView(this);
  table_->setObjectName("DeviceTable");
  table_->setModel(proxy_);
  table_->setSortingEnabled(true);
  // Starts sorted by IP, ascending; the operator can re-sort by clicking a header.
  table_->sortByColumn(static_cast<int>(DeviceColumn::Ip), Qt::AscendingOrder);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  // A double click manages the receiver; F2 names it.
  table_->setEditTriggers(QAbstractItemView::EditKeyPressed);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setAlternatingRowColors(true);
  table_->setWordWrap(false);
  connect(table_, &QTableView::doubleClicked, this, [this] { manageSelected(); });
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { updateButtons(); });
  // `row` indexes the source rows. Since a refresh may have replaced them since the edit began, it
  // is checked against the current list. The store is written only when the list accepts the
  // rename, and the table is reread either way.
  connect(model_, &DeviceTableModel::renamed, this, [this](int row, const QString& name) {
    if (row < 0 || row >= static_cast<int>(model_->rows().size())) return;
    if (list_.rename(model_->rows()[static_cast<std::size_t>(row)], name.toStdString()))
      store_.save(list_.remembered());
    refresh();
  });

  manage_ = new QPushButton(QString::fromLatin1(kManageLabel), this);
  manage_->setObjectName("Manage");
  add_ = new QPushButton(QString::fromLatin1(kAddByAddressLabel), this);
  add_->setObjectName("AddByAddress");
  remove_ = new QPushButton(QString::fromLatin1(kRemoveLabel), this);
  remove_->setObjectName("Remove");
  // No button becomes the default, so Enter in the filter field presses nothing.
  for (QPushButton* b : {manage_, add_, remove_}) b->setAutoDefault(false);
  connect(manage_, &QPushButton::clicked, this, &CDeviceListDlg::manageSelected);
  connect(add_, &QPushButton::clicked, this, &CDeviceListDlg::addByAddress);
  connect(remove_, &QPushButton::clicked, this, &CDeviceListDlg::removeSelected);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QString::fromLatin1(kFilterLabel), this));
  top->addWidget(filter_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(manage_);
  buttons->addStretch(1);
  buttons->addWidget(add_);
  buttons->addWidget(remove_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(table_, 1);
  layout->addLayout(buttons);
  resize(1180, 460);

  timer_ = new QTimer(this);
  timer_->setInterval(kRefreshMs);
  connect(timer_, &QTimer::timeout, this, &CDeviceListDlg::refresh);
  // Fills the table before the window is first shown.
  refresh();
}

void CDeviceListDlg::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Starts the site watch and the one-second refresh on show. On hide only the timer stops, so a
  // hidden window never repaints, and listeners learn of the hide through hidden().
  watch_.start();
  timer_->start();
  refresh();
}

void CDeviceListDlg::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_->stop();
  emit hidden();
}

void CDeviceListDlg::refresh() {
  const auto now = std::chrono::steady_clock::now();
  // A receiver is marked in use only while the session has one.
  const kt3::DeviceInfo* inUse = session_.hasReceiver() ? session_.selectedEntry() : nullptr;
  model_->setRows(list_.rows(watch_.receivers(now), now, inUse));
  // Once, when the first receivers are in: the operator's widths stay after that.
  if (!sized_ && !model_->rows().empty()) {
    table_->resizeColumnsToContents();
    sized_ = true;
  }
  updateButtons();
}

const DeviceRow* CDeviceListDlg::selectedRow() const {
  const QModelIndexList selected = table_->selectionModel()->selectedRows();
  if (selected.isEmpty()) return nullptr;
  // Maps the selected proxy row back to its source row before reading the model's rows.
  const int row = proxy_->mapToSource(selected.front()).row();
  if (row < 0 || row >= static_cast<int>(model_->rows().size())) return nullptr;
  return &model_->rows()[static_cast<std::size_t>(row)];
}

void CDeviceListDlg::updateButtons() {
  const DeviceRow* row = selectedRow();
  // Manage stays off for the receiver already in use. Remove only works on remembered rows.
  manage_->setEnabled(row != nullptr && !row->inUse);
  remove_->setEnabled(row != nullptr && row->remembered);
}

void CDeviceListDlg::manageSelected() {
  const DeviceRow* row = selectedRow();
  if (row == nullptr) return;
  // Copies the row before emitting, because a handler may refresh the window, which replaces the
  // rows the pointer points into.
  const DeviceRow chosen = *row;
  emit manageRequested(chosen.info, DeviceList::WayFor(chosen));
}

void CDeviceListDlg::removeSelected() {
  const DeviceRow* row = selectedRow();
  if (row == nullptr) return;
  // Writes the store only when the list actually forgot the receiver, but refreshes either way.
  if (list_.forget(*row)) store_.save(list_.remembered());
  refresh();
}

void CDeviceListDlg::addByAddress() {
  QDialog dialog(this);
  dialog.setObjectName("AddByAddressDlg");
  dialog.setWindowTitle(QString::fromLatin1(kAddByAddressTitle));
  auto* field = new IpAddressField(&dialog);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QString::fromLatin1(kAddByAddressPrompt), &dialog));
  layout->addWidget(field);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // On a refusal the message is shown and the dialog stays open; only an accepted address closes
  // it.
  connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    // A blank field reads as 0.0.0.0, which the first rule refuses.
    const kt3::Ipv4 ip = field->address().value_or(kt3::Ipv4{});
    if (std::optional<kt3editors::EditorMessage> refusal = kt3editors::ReceiverIpRefusal(ip)) {
      ui_.message(refusal->text, refusal->title, refusal->icon, refusal->buttons);
      return;
    }
    dialog.accept();
  });
  // Puts the cursor in the first octet so typing can start at once.
  field->octet(0)->setFocus();
  if (dialog.exec() != QDialog::Accepted) return;
  // Reads the field again after the dialog closes; it passed the refusal check when OK was
  // pressed.
  const kt3::Ipv4 ip = field->address().value_or(kt3::Ipv4{});
  AddByAddress(list_, session_.library(), ui_, ip);
  // Saves the remembered list whatever AddByAddress did, then shows the result.
  store_.save(list_.remembered());
  refresh();
}

}  // namespace kt3gui
