// SPDX-License-Identifier: Apache-2.0
#include "PATCfgDialog2.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "RowListModel.h"

namespace kt3gui {

using namespace kt3editors;

namespace {

// The row model is attached directly. Extended selection lets several rows be picked for one
// Delete. With no edit triggers, an editor opens only through startTyping's explicit edit(). The
// custom menu policy routes right-clicks to customContextMenuRequested, which menu() handles.
QListView* MakeList(QWidget* parent, RowListModel* rows) {
  auto* list = new QListView(parent);
  list->setModel(rows);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  return list;
}

}  // namespace

CPATCfgDialog2::CPATCfgDialog2(PATCfgModel& editorModel, const EditorContext& editorContext, QWidget* parent)
    : ModelDialog(editorModel, editorContext, parent, "PATCfgDialog2", kPatTitle, false) {
  auto* note = new QLabel(qs(kPatNote), this);
  note->setWordWrap(true);

  auto* entry = new QGroupBox(qs(kPatEntryGroup), this);
  program_ = new QLineEdit(entry);
  pmt_ = new QLineEdit(entry);
  add_ = button(kPatAddLabel);
  auto* fields = new QGridLayout(entry);
  fields->addWidget(new QLabel(qs(kPatProgramLabel), entry), 0, 0);
  fields->addWidget(program_, 0, 1);
  fields->addWidget(new QLabel(qs(kPatPmtLabel), entry), 1, 0);
  fields->addWidget(pmt_, 1, 1);
  fields->addWidget(add_, 2, 1);
  QPushButton* del = button(kPatDeleteLabel);
  QPushButton* delAll = button(kPatDeleteAllLabel);
  QPushButton* applyButton = button(kApplyLabel);
  QPushButton* exit = button(kExitLabel);
  auto* left = new QVBoxLayout;
  left->addWidget(entry);
  // Delete, Delete all, Apply and Exit are stacked under the entry group, and the stretch keeps
  // them at the top.
  for (QPushButton* b : {del, delAll, applyButton, exit}) left->addWidget(b);
  left->addStretch();

  // Each list has a single column. Row r of both lists shows row r of model().rows(), and refresh
  // keeps it that way.
  programRows_ = new RowListModel({qs(kPatProgramHeading)}, this);
  pmtRows_ = new RowListModel({qs(kPatPmtHeading)}, this);
  programList_ = MakeList(this, programRows_);
  pmtList_ = MakeList(this, pmtRows_);
  auto* lists = new QGridLayout;
  lists->addWidget(new QLabel(qs(kPatProgramHeading), this), 0, 0);
  lists->addWidget(new QLabel(qs(kPatPmtHeading), this), 0, 1);
  lists->addWidget(programList_, 1, 0);
  lists->addWidget(pmtList_, 1, 1);
  lists->addWidget(new QLabel(qs(kPatHint), this), 2, 0, 1, 2);

  auto* body = new QHBoxLayout;
  body->addLayout(left);
  // The lists get stretch factor 1 and so take all extra width.
  body->addLayout(lists, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(note);
  layout->addLayout(body);

  // The model may replace every row: refresh after the view has closed its editor.
  programRows_->setEditHandler([this](int row, int, const std::string& text) {
    // singleShot(0) runs typed only after control returns to the event loop, when the view has
    // finished with its editor. Without the delay, the setRows in refresh would replace the rows
    // while that editor is still open.
    QTimer::singleShot(0, this, [this, row, text] { typed(PatList::Program, row, text); });
  });
  pmtRows_->setEditHandler([this](int row, int, const std::string& text) {
    QTimer::singleShot(0, this, [this, row, text] { typed(PatList::PmtPid, row, text); });
  });
  for (QListView* list : {programList_, pmtList_}) {
    connect(list, &QListView::customContextMenuRequested, this,
            [this, list](const QPoint& at) { menu(list, at); });
    // An edit ended with RevertModelCache (cancelled) never reaches the edit handler, so the model
    // is told separately that typing stopped. Committed edits go through typed instead.
    connect(list->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
              if (hint == QAbstractItemDelegate::RevertModelCache) model().typingAbandoned();
            });
  }
  connect(add_, &QPushButton::clicked, this, &CPATCfgDialog2::add);
  connect(del, &QPushButton::clicked, this, &CPATCfgDialog2::remove);
  // Delete all needs no selection and yields no refusal to report.
  connect(delAll, &QPushButton::clicked, this, [this] {
    model().removeAll();
    refresh();
  });
  connect(applyButton, &QPushButton::clicked, this, [this] { apply(); });
  connect(exit, &QPushButton::clicked, this, &CPATCfgDialog2::reject);

  openModel();
  // The first refresh shows the rows the model holds once it has been opened.
  refresh();
  resize(620, 420);
}

// Rebuilds both lists from scratch. For each model row it takes one label per column, so both
// lists always have as many rows as model().rows(). The second member of each DisplayRow is left
// empty.
void CPATCfgDialog2::refresh() {
  std::vector<DisplayRow> programs, pmts;
  for (std::size_t r = 0; r < model().rows().size(); ++r) {
    programs.push_back({{model().label(r, PatList::Program)}, {}});
    pmts.push_back({{model().label(r, PatList::PmtPid)}, {}});
  }
  programRows_->setRows(std::move(programs));
  pmtRows_->setRows(std::move(pmts));
}

// Sends both field texts as one new row. The lists are refreshed whether or not the model refused,
// then the refusal is reported. Both fields are cleared even on refusal, and focus returns to the
// program field for the next entry.
void CPATCfgDialog2::add() {
  const Refusal refusal = model().add(program_->text().toStdString(), pmt_->text().toStdString());
  refresh();
  tell(refusal);
  program_->clear();
  pmt_->clear();
  program_->setFocus();
}

// One row number per selected index. With a single column that is one per selected row. The order
// follows the selection model and is not sorted.
std::vector<std::size_t> CPATCfgDialog2::selected(QListView* list) const {
  std::vector<std::size_t> rows;
  for (const QModelIndex& index : list->selectionModel()->selectedIndexes())
    rows.push_back(static_cast<std::size_t>(index.row()));
  return rows;
}

void CPATCfgDialog2::remove() {
  // Both lists' selections go to the model together, so rows picked in either list are removed in
  // one call.
  const Refusal refusal = model().remove(selected(programList_), selected(pmtList_));
  refresh();
  tell(refusal);
}

// With no selection, the menu offers only Insert. Otherwise it offers Edit on the lowest selected
// row of the clicked list, plus Add and Delete. For example, with rows 4 and 2 selected in the PMT
// list, Edit opens row 2's PMT PID.
void CPATCfgDialog2::menu(QListView* list, const QPoint& at) {
  const std::vector<std::size_t> rows = selected(list);
  const PatList which = list == programList_ ? PatList::Program : PatList::PmtPid;
  QMenu menu(this);
  if (rows.empty()) {
    menu.addAction(qs(kPatInsertLabel), this, [this] {
      // beginInsert creates the row, and refresh draws it before the editor opens on it. On a
      // refusal the message is shown and no typing starts. A new row always starts in the program
      // column.
      const auto started = model().beginInsert();
      refresh();
      if (started.refusal) return tell(started.refusal);
      startTyping(PatList::Program, static_cast<int>(started.row));
    });
  } else {
    // min_element is safe here because this branch runs only when rows is non-empty.
    const int row = static_cast<int>(*std::min_element(rows.begin(), rows.end()));
    menu.addAction(qs(kPatEditLabel), this, [this, which, row] { startTyping(which, row); });
    menu.addAction(qs(kPatAddLabel), this, [this] {
      const auto started = model().beginInsert();
      refresh();
      if (started.refusal) return tell(started.refusal);
      startTyping(PatList::Program, static_cast<int>(started.row));
    });
    menu.addAction(qs(kPatDeleteLabel), this, &CPATCfgDialog2::remove);
  }
  menu.exec(list->viewport()->mapToGlobal(at));
}

// Picks the view and row model for the column. Focus goes to the view first, then an editor opens
// on cell (row, 0).
void CPATCfgDialog2::startTyping(PatList list, int row) {
  QListView* view = list == PatList::Program ? programList_ : pmtList_;
  RowListModel* rows = list == PatList::Program ? programRows_ : pmtRows_;
  view->setFocus();
  view->edit(rows->index(row, 0));
}

// Whether this row is the one being added is read before the model call, because a successful
// programTyped or pmtTyped may end the add. The later check of addingRow() == r then tells whether
// the add is still open.
void CPATCfgDialog2::typed(PatList list, int row, const std::string& text) {
  const auto r = static_cast<std::size_t>(row);
  const bool adding = model().addingRow() == r;
  const Refusal refusal =
      list == PatList::Program ? model().programTyped(r, text) : model().pmtTyped(r, text);
  refresh();
  tell(refusal);
  // An added program's PMT PID is typed next, in the same row.
  if (adding && list == PatList::Program && model().addingRow() == r) startTyping(PatList::PmtPid, row);
}

// Enter in the program field moves to the PMT field, and Enter there moves to Add. Enter in any
// other field does nothing here.
void CPATCfgDialog2::enterInField(QWidget* field) {
  if (field == program_) {
    pmt_->setFocus();
  } else if (field == pmt_) {
    add_->setFocus();
  }
}

}  // namespace kt3gui
