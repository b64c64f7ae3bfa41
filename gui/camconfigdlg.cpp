// SPDX-License-Identifier: Apache-2.0
#include "camconfigdlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "Pictures.h"
#include "RowListModel.h"

namespace kt3gui {

using namespace kt3editors;

// Builds a left column (add, delete, apply, legend, watchdog) and a right column holding the list
// of lines. openModel runs before the watchdog text and the list are read from the model.
CCamConfigDlg::CCamConfigDlg(CamConfigModel& editorModel, const EditorContext& editorContext, QWidget* parent)
    : ModelDialog(editorModel, editorContext, parent, "camconfigdlg", kCamTitle, false) {
  auto* note = new QLabel(qs(kCamNote), this);
  note->setWordWrap(true);

  auto* addGroup = new QGroupBox(qs(kCamAddGroup), this);
  program_ = new QLineEdit(addGroup);
  QPushButton* add = button(kCamAddLabel);
  auto* addRow = new QHBoxLayout(addGroup);
  addRow->addWidget(new QLabel(qs(kCamProgramLabel), addGroup));
  addRow->addWidget(program_);
  addRow->addWidget(add);
  QPushButton* del = button(kCamDeleteLabel);
  QPushButton* delAll = button(kCamDeleteAllLabel);
  QPushButton* applyButton = button(kApplyLabel);
  QPushButton* exit = button(kExitLabel);
  auto* left = new QVBoxLayout;
  left->addWidget(addGroup);
  // The buttons stack under the add group in this order: Delete, Delete all, Apply, Exit.
  for (QPushButton* b : {del, delAll, applyButton, exit}) left->addWidget(b);

  auto* legend = new QGroupBox(qs(kCamLegendGroup), this);
  auto* legendRows = new QGridLayout(legend);
  // The text column takes any spare width; the picture column stays at the picture's size.
  legendRows->setColumnStretch(1, 1);
  int row = 0;
  for (const CamLegendEntry& entry : kCamLegend) {
    auto* picture = new QLabel(legend);
    // The legend pictures use the same 32x16 size as the list icons, so a row's picture can be
    // matched against the legend.
    picture->setPixmap(Picture(qs(CamPicture(entry.state)), QSize(32, 16)));
    legendRows->addWidget(picture, row, 0);
    legendRows->addWidget(new QLabel(qs(entry.text), legend), row++, 1);
  }
  left->addWidget(legend);

  auto* watchdogGroup = new QGroupBox(qs(kCamWatchdogGroup), this);
  watchdog_ = new QLineEdit(watchdogGroup);
  watchdog_->setMaximumWidth(60);
  QPushButton* watchdogApply = button(kApplyLabel);
  auto* watchdogRow = new QHBoxLayout(watchdogGroup);
  watchdogRow->addWidget(watchdog_);
  watchdogRow->addWidget(watchdogApply);
  watchdogRow->addWidget(new QLabel(qs(kCamWatchdogUnit), watchdogGroup));
  left->addWidget(watchdogGroup);

  rows_ = new RowListModel({QString()}, this);
  list_ = new QListView(this);
  list_->setModel(rows_);
  list_->setIconSize(QSize(32, 16));
  // Several lines can be selected, and remove() sends all of them to the model at once.
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Right-clicks are delivered through customContextMenuRequested, handled below, instead of a
  // built-in menu.
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* right = new QVBoxLayout;
  right->addWidget(list_);
  right->addWidget(new QLabel(qs(kCamHint), this));

  auto* body = new QHBoxLayout;
  body->addLayout(left);
  // The list takes the extra width when the window grows.
  body->addLayout(right, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(note);
  layout->addLayout(body);

  connect(add, &QPushButton::clicked, this, &CCamConfigDlg::add);
  connect(del, &QPushButton::clicked, this, &CCamConfigDlg::remove);
  // After the model drops every line, the list is rebuilt to match.
  connect(delAll, &QPushButton::clicked, this, [this] {
    model().removeAll();
    refresh();
  });
  connect(applyButton, &QPushButton::clicked, this, [this] { apply(); });
  connect(exit, &QPushButton::clicked, this, &CCamConfigDlg::reject);
  // The watchdog has its own Apply button. It hands the raw text and the context straight to the
  // model, apart from the main Apply.
  connect(watchdogApply, &QPushButton::clicked, this,
          [this] { model().applyWatchdog(context(), watchdog_->text().toStdString()); });
  connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
    // The menu appears only for a right-click on a line while something is selected. Deletion
    // still acts on the selection, not on the line clicked.
    if (!list_->indexAt(at).isValid() || !list_->selectionModel()->hasSelection()) return;
    QMenu menu(this);
    menu.addAction(qs(kCamDeleteLabel), this, &CCamConfigDlg::remove);
    menu.exec(list_->viewport()->mapToGlobal(at));
  });

  openModel();
  watchdog_->setText(qs(model().watchdogText()));
  refresh();
  // The constructor sets a starting size; unlike the other editors this one stays resizable.
  resize(600, 440);
}

// Rebuilds every row from the model's lines, in order. Each row's text comes with the picture for
// its state, so row i is line i.
void CCamConfigDlg::refresh() {
  std::vector<DisplayRow> rows;
  for (const CamLine& line : model().lines()) rows.push_back({{line.text}, CamPicture(line.state)});
  rows_->setRows(std::move(rows));
}

// The typed program goes to the model. The list is rebuilt before tell reports any refusal, and
// the field is cleared either way.
void CCamConfigDlg::add() {
  const Refusal refusal = model().add(program_->text().toStdString());
  refresh();
  tell(refusal);
  program_->clear();
}

// The selected row numbers are line indexes, since refresh builds one row per model line in the
// same order.
void CCamConfigDlg::remove() {
  std::vector<std::size_t> lines;
  for (const QModelIndex& index : list_->selectionModel()->selectedIndexes())
    lines.push_back(static_cast<std::size_t>(index.row()));
  const Refusal refusal = model().remove(lines);
  refresh();
  tell(refusal);
}

// Enter in the program field adds the program at once; Enter anywhere else goes through reject.
void CCamConfigDlg::enterInField(QWidget* field) {
  // In the program field Enter adds; elsewhere it leaves the editor, but
  // through the unsaved-changes question, so no edit is lost unasked.
  if (field == program_) {
    add();
  } else {
    reject();
  }
}

}  // namespace kt3gui
