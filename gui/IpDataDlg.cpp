// SPDX-License-Identifier: Apache-2.0
#include "IpDataDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Pictures.h"
#include "RowListModel.h"
#include "widgets/IpAddressField.h"

namespace kt3gui {

using namespace kt3editors;

// ---------------------------------------------------------------- Destination

CDestinationDlg::CDestinationDlg(DestinationModel& editorModel, const EditorContext& editorContext,
                                 QWidget* parent)
    : ModelDialog(editorModel, editorContext, parent, "DestinationDlg", kDestinationTitle, false) {
  // The model is opened first because the address and port fields are filled from model().form().
  openModel();
  ip_ = new IpAddressField(this);
  ip_->setAddress(model().form().ip);
  port_ = new QLineEdit(qs(model().form().port), this);
  // The port field is only as wide as a six-digit sample plus 12 px for its frame.
  port_->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("655350")) + 12);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(qs(kDestinationIpLabel), this));
  row->addWidget(ip_);
  row->addWidget(new QLabel(QStringLiteral(":"), this));
  row->addWidget(port_);
  row->addWidget(new QLabel(qs(kDestinationPortLabel), this));
  QPushButton* okButton = button(kOkLabel);
  QPushButton* cancel = button(kCancelLabel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addLayout(buttonRow({okButton, cancel}));
  // A fixed-size layout: the dialog cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(okButton, &QPushButton::clicked, this, &CDestinationDlg::ok);
  connect(cancel, &QPushButton::clicked, this, &CDestinationDlg::reject);
}

void CDestinationDlg::ok() {
  // The typed address and port text go to the model as one edit; the inherited apply then decides
  // whether the dialog closes.
  model().edit({ip_->address(), port_->text().toStdString()});
  apply();
}

// ---------------------------------------------------------------- IP Data

CIpDataDlg::CIpDataDlg(IpDataModel& editorModel, const EditorContext& editorContext, QWidget* parent)
    : ModelDialog(editorModel, editorContext, parent, "IpDataDlg", kIpDataTitle, false) {
  auto* addGroup = new QGroupBox(qs(kAddPidGroupLabel), this);
  pid_ = new QLineEdit(addGroup);
  keyButton_ = new QToolButton(addGroup);
  // The key button appears only when the model reports fixed keys (set after openModel below).
  keyButton_->setIcon(PictureIcon(QStringLiteral("key_button")));
  keyButton_->setObjectName(QStringLiteral("keyButton"));
  raw_ = new QRadioButton(qs(kRawLabel), addGroup);
  mpe_ = new QRadioButton(qs(kMpeLabel), addGroup);
  rawHint_ = new QLabel(qs(kRawHintLabel), addGroup);
  rawHint_->setWordWrap(true);
  QPushButton* add = button(kAddLabel);
  auto* pidRow = new QHBoxLayout;
  pidRow->addWidget(new QLabel(qs(kPidLabel), addGroup));
  pidRow->addWidget(pid_);
  pidRow->addWidget(keyButton_);
  auto* radios = new QHBoxLayout;
  radios->addWidget(raw_);
  radios->addWidget(mpe_);
  auto* addLayout = new QVBoxLayout(addGroup);
  addLayout->addLayout(pidRow);
  addLayout->addLayout(radios);
  addLayout->addWidget(rawHint_);
  addLayout->addWidget(add);

  QPushButton* remove = button(kDeleteLabel);
  QPushButton* removeAll = button(kDeleteAllLabel);
  rememberKeys_ = new QCheckBox(qs(kRememberKeysLabel), this);
  rememberKeys_->setEnabled(false);
  rememberKeys_->setVisible(false);
  QPushButton* applyButton = button(kApplyLabel);
  QPushButton* exit = button(kExitLabel);
  auto* left = new QVBoxLayout;
  left->addWidget(addGroup);
  left->addWidget(remove);
  left->addWidget(removeAll);
  left->addWidget(rememberKeys_);
  left->addStretch();
  left->addWidget(applyButton);
  left->addWidget(exit);

  // A single untitled column; each display row holds a label and, optionally, the name of a key
  // picture.
  rows_ = new RowListModel({QString()}, this);
  list_ = new QListView(this);
  list_->setModel(rows_);
  list_->setViewMode(QListView::ListMode);
  list_->setFlow(QListView::TopToBottom);
  // With a top-to-bottom flow, wrapping and Adjust, the entries form columns that reflow whenever
  // the view's width changes.
  list_->setWrapping(true);
  list_->setResizeMode(QListView::Adjust);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // No edit triggers: an in-place editor opens only from contextAdd's explicit edit() call.
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->setMinimumSize(250, 280);
  // The filter sees left-button releases on the list, which eventFilter turns into key-icon or
  // label clicks.
  list_->viewport()->installEventFilter(this);
  auto* right = new QVBoxLayout;
  right->addWidget(list_);
  right->addWidget(new QLabel(qs(kRightClickHintLabel), this));

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addLayout(right, 1);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Opened after all widgets exist; the title, the kind-dependent visibility and the PID field
  // width all come from the model.
  openModel();
  setWindowTitle(qs(model().title()));
  const bool perPid = model().behaviour() == IpDataKind::PerPid;
  // The raw/MPE choice and its hint are shown only for the per-PID behaviour.
  raw_->setVisible(perPid);
  mpe_->setVisible(perPid);
  rawHint_->setVisible(perPid);
  mpe_->setChecked(!model().rawChosen());
  keyButton_->setVisible(model().fixedKeys());
  if (model().fixedKeys())
    pid_->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0x1FFF")) + 24);
  refresh();

  // textEdited fires only for user typing, not for the setText in refresh, so the model's own text
  // is not echoed back to it.
  connect(pid_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model().setPidText(text.toStdString()); });
  connect(add, &QPushButton::clicked, this, [this] {
    // Add uses the PID text the model already holds from setPidText, not a fresh read of the
    // field.
    tell(model().add());
    refresh();
  });
  connect(remove, &QPushButton::clicked, this, [this] {
    tell(model().deleteSelected(selectedRows()));
    refresh();
  });
  connect(removeAll, &QPushButton::clicked, this, [this] {
    model().deleteAll();
    refresh();
  });
  connect(rememberKeys_, &QCheckBox::clicked, this, [this] { model().toggleRememberKeys(); });
  connect(raw_, &QRadioButton::clicked, this, [this] { model().chooseRaw(true); });
  connect(mpe_, &QRadioButton::clicked, this, [this] { model().chooseRaw(false); });
  connect(keyButton_, &QToolButton::clicked, this, [this] {
    // A QtKeyDialogs is built per click so the model can open its key dialogs over this window.
    QtKeyDialogs dialogs(context(), this);
    model().keyButton(context(), dialogs);
    refresh();
  });
  connect(list_, &QListView::customContextMenuRequested, this, &CIpDataDlg::contextMenu);
  // The new entry is typed in place; the model may then replace every row,
  // so it hears of the text once the view has closed its editor.
  // Apply or Exit clicked while typing takes the typed entry first
  // (takeTypedEntry), whichever of the two comes first.
  rows_->setEditHandler([this](int, int, const std::string& text) {
    // Only the text is stored here; the hand-over waits for the next turn of the event loop, after
    // the view has closed its editor.
    typed_ = text;
    QTimer::singleShot(0, this, [this] { takeTypedEntry(); });
  });
  connect(list_->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
            // Only a revert (Escape) means the entry ended with nothing; a committed edit already
            // reached the edit handler.
            if (hint != QAbstractItemDelegate::RevertModelCache) return;
            // An engaged outer optional holding an empty inner one: typing has ended, with nothing
            // typed.
            typed_ = std::optional<std::string>();
            QTimer::singleShot(0, this, [this] { takeTypedEntry(); });
          });
  connect(applyButton, &QPushButton::clicked, this, &CIpDataDlg::apply);
  connect(exit, &QPushButton::clicked, this, &CIpDataDlg::reject);
}

void CIpDataDlg::refresh() {
  std::vector<DisplayRow> rows;
  for (const IpDataRow& row : model().rows())
    rows.push_back({{row.label}, row.keyIcon < 0 ? std::string() : PidKeyPicture(row.keyIcon)});
  rows_->setRows(std::move(rows));
  // The field is written only when the model's text differs, so ordinary refreshes leave the
  // cursor where it is.
  if (pid_->text().toStdString() != model().pidText()) pid_->setText(qs(model().pidText()));
}

std::vector<int> CIpDataDlg::selectedRows() const {
  std::vector<int> rows;
  // One index per selected item of the single column, in selection order.
  for (const QModelIndex& index : list_->selectionModel()->selectedIndexes()) rows.push_back(index.row());
  return rows;
}

// Classifies a point: Elsewhere with row -1 off any item; Icon when fixed keys are in use and x
// falls before the item's left edge plus icon width plus 4 px; Label otherwise. For example, with
// the item at x 10 and a 16 px icon, x 29 is Icon and x 30 is Label.
ListSpot CIpDataDlg::spotAt(const QPoint& position, int* row) const {
  const QModelIndex index = list_->indexAt(position);
  *row = index.isValid() ? index.row() : -1;
  if (!index.isValid()) return ListSpot::Elsewhere;
  const QRect item = list_->visualRect(index);
  const bool onIcon = model().fixedKeys() && position.x() < item.left() + list_->iconSize().width() + 4;
  return onIcon ? ListSpot::Icon : ListSpot::Label;
}

void CIpDataDlg::contextMenu(const QPoint& position) {
  int row = -1;
  const ListSpot spot = spotAt(position, &row);
  // A right-click on an item selects it first, so the menu's actions act on that row.
  if (spot != ListSpot::Elsewhere) SelectForContextMenu(*list_, rows_->index(row, 0));
  // The model builds the menu for this row and spot and may change state while doing so, hence the
  // refresh before the menu shows.
  const std::vector<ListMenuItem> items = model().rightClick(row, spot);
  refresh();
  if (items.empty()) return;
  QMenu menu(this);
  for (ListMenuItem item : items) {
    const char* label = nullptr;
    switch (item) {
      case ListMenuItem::Add:
        label = kAddLabel;
        break;
      case ListMenuItem::Delete:
        label = kDeleteLabel;
        break;
      case ListMenuItem::SetDestination:
        label = kSetDestinationLabel;
        break;
      case ListMenuItem::EditKeys:
        label = kEditKeysLabel;
        break;
      case ListMenuItem::DeleteOddKey:
        label = kDeleteOddKeyLabel;
        break;
      case ListMenuItem::DeleteEvenKey:
        label = kDeleteEvenKeyLabel;
        break;
    }
    // Each action carries its ListMenuItem as data, so the chosen action maps back to the item.
    menu.addAction(qs(label))->setData(static_cast<int>(item));
  }
  const QAction* chosen = menu.exec(list_->viewport()->mapToGlobal(position));
  if (chosen == nullptr) return;
  const auto item = static_cast<ListMenuItem>(chosen->data().toInt());
  // Add and Set Destination need window work (an in-place editor or a sub-dialog); every other
  // item goes to model().menu.
  if (item == ListMenuItem::Add) {
    contextAdd();
  } else if (item == ListMenuItem::SetDestination) {
    setDestination();
  } else {
    QtKeyDialogs dialogs(context(), this);
    tell(model().menu(context(), item, selectedRows(), dialogs));
    refresh();
  }
}

void CIpDataDlg::contextAdd() {
  // The model either refuses or gives the row where the new entry goes.
  const IpDataModel::ContextAdd started = model().beginContextAdd();
  tell(started.refusal);
  if (!started.row) return;
  std::vector<DisplayRow> rows = rows_->rows();
  // The insert position is clamped to the row count. For example, row 7 on a 5-row list puts the
  // blank entry at index 5, the end.
  const auto at = std::min<std::ptrdiff_t>(*started.row, static_cast<std::ptrdiff_t>(rows.size()));
  // The blank row exists only in the view until the typed text reaches the model; the next refresh
  // rebuilds every row from the model.
  rows.insert(rows.begin() + at, DisplayRow{{std::string()}, std::string()});
  rows_->setRows(std::move(rows));
  // typing_ is set and typed_ cleared, so takeTypedEntry waits for this editor's end and ignores
  // any earlier result.
  typing_ = true;
  typed_.reset();
  list_->setFocus();
  list_->edit(rows_->index(static_cast<int>(at), 0));
}

void CIpDataDlg::takeTypedEntry() {
  // Runs at most once per typing: typing_ is cleared before the model is called, so the deferred
  // timer and a later Apply or Exit cannot both hand the entry over.
  if (!typing_ || !typed_) return;
  typing_ = false;
  const std::optional<std::string> text = *typed_;
  typed_.reset();
  tell(model().finishContextAdd(text));
  refresh();
}

bool CIpDataDlg::mayClose() {
  // Exit and every other close hand over a pending typed entry before the base class decides.
  takeTypedEntry();
  return ModelDialog::mayClose();
}

void CIpDataDlg::setDestination() {
  // A copy of the clicked destination is edited in its own modal dialog; only an accepted dialog
  // writes it back.
  const std::optional<kt3::DestinationEntry> shown = model().clickedDestination();
  if (!shown) return;
  DestinationModel destination(*shown);
  CDestinationDlg dialog(destination, context(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  model().setClickedDestination(destination.destination());
  refresh();
}

void CIpDataDlg::enterInField(QWidget* field) {
  // Enter in the PID field acts as Add; Enter in any other field does nothing.
  if (field == pid_) {
    tell(model().add());
    refresh();
  }
}

bool CIpDataDlg::eventFilter(QObject* watched, QEvent* event) {
  // Left-button releases matter only with fixed keys; the spot tells leftClick whether the icon or
  // the label was hit.
  if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease && model().fixedKeys()) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      int row = -1;
      const ListSpot spot = spotAt(mouse->position().toPoint(), &row);
      QtKeyDialogs dialogs(context(), this);
      model().leftClick(context(), row, spot, dialogs);
      refresh();
    }
  }
  // Every event is passed on, so the list still handles the click and its selection.
  return EditorDialog::eventFilter(watched, event);
}

void CIpDataDlg::apply() {
  // A typed entry still pending is taken before applying; success closes the dialog, otherwise the
  // view is refreshed.
  takeTypedEntry();
  if (model().apply(context())) return closeWithSuccess();
  refresh();
}

}  // namespace kt3gui
