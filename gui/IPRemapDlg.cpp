// SPDX-License-Identifier: Apache-2.0
#include "IPRemapDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "RowListModel.h"
#include "widgets/IpAddressField.h"

namespace kt3gui {

namespace {
// Room around a cell's text: the view's margins and grid line.
constexpr int kCellPadding = 20;
}  // namespace

using namespace kt3editors;

// Builds the entry form and button grid on the left and the rule table on the right, then connects
// every control to the IPRemapModel. openModel runs only after all widgets exist and before the
// first read of working() or rows().
CIPRemapDlg::CIPRemapDlg(IPRemapModel& editorModel, const EditorContext& editorContext, QWidget* parent)
    : ModelDialog(editorModel, editorContext, parent, "IPRemapDlg", kRemapTitle, false) {
  enabled_ = new QCheckBox(qs(kRemapEnableLabel), this);
  auto* frame = new QGroupBox(this);
  original_ = new IpAddressField(frame);
  newIp_ = new IpAddressField(frame);
  mask_ = new IpAddressField(frame);
  ttl_ = new QLineEdit(frame);
  action_ = new QComboBox(frame);
  // The combo's indices follow kRemapActions order, so the action index in fields() and
  // showFields() is a position in that list.
  for (const char* name : kRemapActions) action_->addItem(qs(name));
  auto* form = new QFormLayout(frame);
  form->addRow(qs(kRemapOriginalLabel), original_);
  form->addRow(qs(kRemapNewLabel), newIp_);
  form->addRow(qs(kRemapMaskLabel), mask_);
  form->addRow(qs(kRemapTtlLabel), ttl_);
  form->addRow(qs(kRemapActionLabel), action_);

  QPushButton* add = button(kRemapAddLabel);
  // change_ is the only button kept as a member because its enabled state follows
  // model().changeEnabled() after every click, selection change, refresh and apply; the other
  // buttons are never disabled here.
  change_ = button(kRemapChangeLabel);
  QPushButton* del = button(kRemapDeleteLabel);
  QPushButton* delAll = button(kRemapDeleteAllLabel);
  QPushButton* applyButton = button(kApplyLabel);
  QPushButton* exit = button(kExitLabel);
  auto* buttons = new QGridLayout;
  buttons->addWidget(add, 0, 0);
  buttons->addWidget(change_, 0, 1);
  buttons->addWidget(del, 1, 0);
  buttons->addWidget(delAll, 1, 1);
  buttons->addWidget(applyButton, 2, 0);
  buttons->addWidget(exit, 2, 1);
  auto* left = new QVBoxLayout;
  left->addWidget(enabled_);
  left->addWidget(frame);
  left->addLayout(buttons);
  left->addStretch();

  QStringList headings;
  for (const RemapColumn& column : kRemapColumns) headings << qs(column.heading);
  // One table column per kRemapColumns entry, in the same order as the widths computed below.
  rows_ = new RowListModel(headings, this);
  list_ = new QTableView(this);
  list_->setModel(rows_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // A plain click picks that row alone and Ctrl+click adds one: the row the
  // fields show is then the one "Change Selected Rule" overwrites.
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->verticalHeader()->hide();
  // The custom menu lets the handler below open a menu only over an actual row.
  list_->setContextMenuPolicy(Qt::CustomContextMenu);

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addWidget(list_, 1);

  // Each column as wide as the widest text it can hold: no address or action
  // is ever shown cut.
  const QFontMetrics cell = list_->fontMetrics();
  const QFontMetrics heading = list_->horizontalHeader()->fontMetrics();
  // Widths are measured in the table's own fonts. For example, with the widest address at 100 px,
  // a heading of 60 px and a configured width of 110, the column gets max(110, 100 + 20) = 120.
  const int address = cell.horizontalAdvance(QStringLiteral("255.255.255.255"));
  int action = 0;
  for (const char* name : kRemapActions) action = std::max(action, cell.horizontalAdvance(qs(name)));
  // One measured width per column in kRemapColumns order: three address columns, a fourth sized
  // for three digits, then the widest action name. The static_assert keeps the two lists the same
  // length.
  const int widest[] = {address, address, address, cell.horizontalAdvance(QStringLiteral("255")), action};
  static_assert(std::size(widest) == kRemapColumns.size());
  for (std::size_t c = 0; c < kRemapColumns.size(); ++c) {
    // A heading can be wider than any value it titles, so the larger of the two is padded.
    const int text = std::max(widest[c], heading.horizontalAdvance(qs(kRemapColumns[c].heading)));
    // The configured width is a floor: the padded text width can only widen a column, never narrow
    // it.
    list_->setColumnWidth(static_cast<int>(c), std::max(kRemapColumns[c].width, text + kCellPadding));
  }

  connect(enabled_, &QCheckBox::toggled, this, [this](bool on) { model().setEnabled(on); });
  connect(list_, &QTableView::clicked, this, [this](const QModelIndex& index) {
    // The model decides what a click shows. It gets the clicked row and the whole current
    // selection, and returns the fields the form is filled with.
    showFields(model().clicked(static_cast<std::size_t>(index.row()), selected()));
    change_->setEnabled(model().changeEnabled());
  });
  // Keyboard moves and Ctrl+click also change the selection without a plain click, so the model
  // hears of them here and Change is re-evaluated.
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    model().selectionChanged(selected());
    change_->setEnabled(model().changeEnabled());
  });
  connect(list_, &QTableView::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex clicked = list_->indexAt(at);
    // A right-click on empty space opens no menu.
    if (!clicked.isValid()) return;
    // The clicked row becomes the selection before the menu's Delete reads selected().
    SelectForContextMenu(*list_, clicked);
    QMenu menu(this);
    menu.addAction(qs(kRemapDeleteLabel), this, [this] { run(model().remove(selected())); });
    menu.exec(list_->viewport()->mapToGlobal(at));
  });
  // Add, Change and Delete all go through run(), so the table is rebuilt from the model before any
  // refusal is shown.
  connect(add, &QPushButton::clicked, this, [this] { run(model().add(fields())); });
  connect(change_, &QPushButton::clicked, this, [this] { run(model().change(fields(), selected())); });
  connect(del, &QPushButton::clicked, this, [this] { run(model().remove(selected())); });
  connect(delAll, &QPushButton::clicked, this, [this] {
    model().removeAll();
    // Delete All has nothing to refuse; run with an empty refusal only refreshes.
    run(std::nullopt);
  });
  connect(applyButton, &QPushButton::clicked, this, &CIPRemapDlg::apply);
  connect(exit, &QPushButton::clicked, this, &CIPRemapDlg::reject);

  openModel();
  // toggled is already connected, so a state change here writes the same flag straight back to the
  // model.
  enabled_->setChecked(model().working().enabled);
  // The form starts blank (a default RemapFields) rather than showing any rule.
  showFields(RemapFields{});
  refresh();
  resize(900, 420);
}

RemapFields CIPRemapDlg::fields() const {
  RemapFields f;
  f.originalIp = original_->address();
  f.newIp = newIp_->address();
  f.mask = mask_->address();
  // TTL is passed as raw text; the action is the combo's current index, which is -1 when nothing
  // is chosen.
  f.ttl = ttl_->text().toStdString();
  f.action = action_->currentIndex();
  return f;
}

void CIPRemapDlg::showFields(const RemapFields& f) {
  original_->setAddress(f.originalIp);
  newIp_->setAddress(f.newIp);
  mask_->setAddress(f.mask);
  ttl_->setText(qs(f.ttl));
  action_->setCurrentIndex(f.action);
}

std::vector<std::size_t> CIPRemapDlg::selected() const {
  std::vector<std::size_t> rows;
  // Only fully selected rows are listed, in the selection model's order, which need not be
  // ascending.
  for (const QModelIndex& index : list_->selectionModel()->selectedRows())
    rows.push_back(static_cast<std::size_t>(index.row()));
  return rows;
}

void CIPRemapDlg::refresh() {
  std::vector<DisplayRow> rows;
  // Each model row's cells are copied as text, with no picture.
  for (const auto& cells : model().rows()) rows.push_back({{cells.begin(), cells.end()}, {}});
  rows_->setRows(std::move(rows));
  change_->setEnabled(model().changeEnabled());
}

void CIPRemapDlg::run(const Refusal& refusal) {
  // The refresh comes first so the table already shows the model's state behind any message.
  refresh();
  tell(refusal);
}

void CIPRemapDlg::apply() {
  // The model's apply tells whether the dialog should close; when it does not, the dialog stays
  // open with Change re-evaluated.
  const bool closing = model().apply(context());
  change_->setEnabled(model().changeEnabled());
  if (closing) closeWithSuccess();
}

}  // namespace kt3gui
