// SPDX-License-Identifier: Apache-2.0
#include "PIDConfigDlg.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDataStream>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIODevice>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include "Pictures.h"
#include "widgets/IpAddressField.h"

namespace kt3gui {

using namespace kt3editors;

namespace {

// The item data role that holds an item's packed ItemRef in column 0. It is placed above
// Qt::UserRole so it does not collide with Qt's own roles.
constexpr int kRefRole = Qt::UserRole + 1;
constexpr int kTreeHeight = 360 * 2;  // 360 dialog units at about two pixels each
constexpr int kTreeWidth = 250;

// Packs the four fields as ints in the fixed order tree, kind, slot, destination. Unpack reads
// them back in the same order.
QVariant Pack(const ItemRef& ref) {
  return QVariantList{static_cast<int>(ref.tree), static_cast<int>(ref.kind), ref.slot, ref.destination};
}

// Returns nothing unless there are exactly four values, tree is 0 or 1 and kind is 0 to 3. Slot
// and destination are not range-checked. For example, {1, 2, 5, -1} yields tree 1, kind 2, slot 5,
// destination -1.
std::optional<ItemRef> Unpack(const QVariant& value) {
  const QVariantList list = value.toList();
  if (list.size() != 4) return std::nullopt;
  const int tree = list[0].toInt();
  const int kind = list[1].toInt();
  if (tree < 0 || tree > 1 || kind < 0 || kind > 3) return std::nullopt;
  return ItemRef{static_cast<ContentTree>(tree), static_cast<ItemKind>(kind), list[2].toInt(),
                 list[3].toInt()};
}

// What identifies an item across a redraw.
QString RefKey(const QTreeWidgetItem* item) {
  // An item without a ref gets the empty key, so all such items share one key. A ref {0, 1, 3, 7}
  // gives the key "0 1 3 7".
  const std::optional<ItemRef> ref = Unpack(item->data(0, kRefRole));
  if (!ref) return {};
  return QStringLiteral("%1 %2 %3 %4")
      .arg(static_cast<int>(ref->tree))
      .arg(static_cast<int>(ref->kind))
      .arg(ref->slot)
      .arg(ref->destination);
}

// Builds the item and its whole subtree recursively from the model's node. An icon is set only
// when node.icon is 0 or more.
QTreeWidgetItem* Item(const TreeItem& node) {
  auto* item = new QTreeWidgetItem(QStringList{qs(node.label)});
  item->setData(0, kRefRole, Pack(node.ref));
  if (node.icon >= 0) item->setIcon(0, PictureIcon(qs(PidKeyPicture(node.icon))));
  for (const TreeItem& child : node.children) item->addChild(Item(child));
  return item;
}

// Maps each menu entry to its caption. A value outside the listed cases falls through to the empty
// string.
const char* MenuText(ContentMenuItem entry) {
  switch (entry) {
    case ContentMenuItem::Raw:
      return kContentRawLabel;
    case ContentMenuItem::Mpe:
      return kContentMpeLabel;
    case ContentMenuItem::Delete:
      return kContentDeleteLabel;
    case ContentMenuItem::EditKeys:
      return kContentEditKeysLabel;
    case ContentMenuItem::DeleteOddKey:
      return kContentDeleteOddKeyLabel;
    case ContentMenuItem::DeleteEvenKey:
      return kContentDeleteEvenKeyLabel;
  }
  return "";
}

}  // namespace

// ---------------------------------------------------------------- tree view

ContentTreeView::ContentTreeView(ContentTree tree, QWidget* parent) : QTreeWidget(parent), tree_(tree) {
  setObjectName(tree == ContentTree::Pids ? "pidTree" : "destinationTree");
  setHeaderHidden(true);
  setRootIsDecorated(true);
  setDragEnabled(true);
  setAcceptDrops(true);
  // Drags work within a tree and between the two. The drop indicator is hidden because
  // dragMoveEvent marks the target by making it the current item instead.
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::CopyAction);
  setDropIndicatorShown(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setIconSize(QSize(16, 16));
  // The minimum height is half of kTreeHeight, which is 360 pixels.
  setMinimumSize(kTreeWidth, kTreeHeight / 2);
}

// Records the keys of every expanded item, rebuilds the tree from root, and always expands the
// root. Each direct child of the root is expanded if expandTopLevel is set or it was open before.
// Deeper items are not restored and come back collapsed.
void ContentTreeView::showTree(const TreeItem& root, bool expandTopLevel) {
  // Keep what the operator had open across the redraw.
  QSet<QString> open;
  for (QTreeWidgetItemIterator it(this); *it; ++it)
    if ((*it)->isExpanded()) open.insert(RefKey(*it));
  clear();
  QTreeWidgetItem* top = Item(root);
  addTopLevelItem(top);
  top->setExpanded(true);
  for (int i = 0; i < top->childCount(); ++i) {
    QTreeWidgetItem* child = top->child(i);
    child->setExpanded(expandTopLevel || open.contains(RefKey(child)));
  }
}

// Linear scan over every item; the first item whose ref equals ref wins. The const_cast is needed
// because QTreeWidgetItemIterator takes a non-const tree.
QTreeWidgetItem* ContentTreeView::itemOf(const ItemRef& ref) const {
  for (QTreeWidgetItemIterator it(const_cast<ContentTreeView*>(this)); *it; ++it)
    if (RefOf(*it) == ref) return *it;
  return nullptr;
}

std::optional<ItemRef> ContentTreeView::RefOf(const QTreeWidgetItem* item) {
  if (item == nullptr) return std::nullopt;
  return Unpack(item->data(0, kRefRole));
}

// The icon zone runs from the item rect's left edge across the icon width plus 4 px, and the label
// runs on for the text's advance plus 6 px. For example, left 20 with a 16 px icon gives iconRight
// 40, and 50 px of text gives textRight 96. So x 30 is Icon, x 90 is Label and x 100 is Elsewhere.
ItemSpot ContentTreeView::spotAt(const QTreeWidgetItem* item, const QPoint& pos) const {
  if (item == nullptr) return ItemSpot::Elsewhere;
  const QRect rect = visualItemRect(item);
  int left = rect.left();
  if (!item->icon(0).isNull()) {
    const int iconRight = left + iconSize().width() + 4;
    if (pos.x() < iconRight) return ItemSpot::Icon;
    left = iconRight;
  }
  const int textRight = left + fontMetrics().horizontalAdvance(item->text(0)) + 6;
  return pos.x() < textRight ? ItemSpot::Label : ItemSpot::Elsewhere;
}

QStringList ContentTreeView::mimeTypes() const { return {QString::fromLatin1(kMimeType)}; }

// Only the first item is encoded, which is enough because selection is single. An item with no ref
// yields no mime data, so no drag starts from it. The four ints are written in the order dropEvent
// reads them.
QMimeData* ContentTreeView::mimeData(const QList<QTreeWidgetItem*>& items) const {
  if (items.isEmpty()) return nullptr;
  const std::optional<ItemRef> ref = RefOf(items.front());
  if (!ref) return nullptr;
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << static_cast<int>(ref->tree) << static_cast<int>(ref->kind) << ref->slot << ref->destination;
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kMimeType), bytes);
  return data;
}

// The signal goes out before the base class handles the press, so it reports the press before
// selection or the current item changes.
void ContentTreeView::mousePressEvent(QMouseEvent* event) {
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  emit pressed(RefOf(item), spotAt(item, event->position().toPoint()), event->button(),
               event->globalPosition().toPoint());
  QTreeWidget::mousePressEvent(event);
}

void ContentTreeView::contextMenuEvent(QContextMenuEvent* event) {
  QPoint at = event->pos();
  QTreeWidgetItem* item = itemAt(at);
  // A menu opened from the keyboard uses the current item and its rect centre instead of the event
  // position, which is not over any item.
  if (event->reason() == QContextMenuEvent::Keyboard && currentItem() != nullptr) {
    item = currentItem();
    at = visualItemRect(item).center();
  }
  emit menuRequested(RefOf(item), spotAt(item, at), viewport()->mapToGlobal(at));
  // The event is accepted so it does not propagate to the parent widget.
  event->accept();
}

void ContentTreeView::dragEnterEvent(QDragEnterEvent* event) {
  // Only drags carrying this view's mime type are accepted, and always as copies.
  if (event->mimeData()->hasFormat(QString::fromLatin1(kMimeType))) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void ContentTreeView::dragMoveEvent(QDragMoveEvent* event) {
  if (!event->mimeData()->hasFormat(QString::fromLatin1(kMimeType))) {
    event->ignore();
    return;
  }
  // The item under the cursor shows as the drop target.
  if (QTreeWidgetItem* target = itemAt(event->position().toPoint())) setCurrentItem(target);
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void ContentTreeView::dropEvent(QDropEvent* event) {
  QByteArray bytes = event->mimeData()->data(QString::fromLatin1(kMimeType));
  QDataStream in(&bytes, QIODevice::ReadOnly);
  // Each value starts at -1, so a stream that ends early fails the range check below.
  int tree = -1, kind = -1, slot = -1, destination = -1;
  in >> tree >> kind >> slot >> destination;
  const std::optional<ItemRef> target = RefOf(itemAt(event->position().toPoint()));
  // A mapping is added, never moved: the source tree keeps its item.
  event->setDropAction(Qt::CopyAction);
  // The drop is accepted before its data is checked, so an invalid drop ends here with no signal.
  event->accept();
  // The same range checks as Unpack, plus a drop that must land on an item carrying a ref.
  if (in.status() != QDataStream::Ok || tree < 0 || tree > 1 || kind < 0 || kind > 3 || !target) return;
  emit dropped(ItemRef{static_cast<ContentTree>(tree), static_cast<ItemKind>(kind), slot, destination},
               *target);
}

// ---------------------------------------------------------------- dialog

CPIDConfigDlg::CPIDConfigDlg(PIDConfigModel& editorModel, const EditorContext& editorContext, QWidget* parent)
    : ModelDialog(editorModel, editorContext, parent, "PIDConfigDlg", kContentTitle, true) {
  completeTs_ = new QCheckBox(qs(kCompleteTsLabel), this);
  tsWithoutNulls_ = new QCheckBox(qs(kTsWithoutNullsLabel), this);

  pid_ = new QLineEdit(this);
  pid_->setObjectName("pid");
  raw_ = new QRadioButton(qs(kContentRawLabel), this);
  raw_->setObjectName("raw");
  mpe_ = new QRadioButton(qs(kContentMpeLabel), this);
  mpe_->setObjectName("mpe");
  // With auto-exclusion off, Qt does not uncheck the other button. refresh sets both buttons from
  // model().rawChosen() after every click instead.
  raw_->setAutoExclusive(false);
  mpe_->setAutoExclusive(false);
  keyButton_ = new QToolButton(this);
  keyButton_->setObjectName("keyButton");
  keyButton_->setIconSize(QSize(20, 20));
  keyButton_->setFixedSize(28, 28);
  addPid_ = button(kContentAddLabel);
  addPid_->setObjectName("addPid");
  auto* addPidGroup = new QGroupBox(qs(kAddPidGroup), this);
  // A group inside a group is otherwise announced by the outer one's title.
  addPidGroup->setAccessibleName(qs(kAddPidGroup));
  auto* addPidGrid = new QGridLayout(addPidGroup);
  addPidGrid->addWidget(new QLabel(qs(kContentPidLabel), this), 0, 0);
  addPidGrid->addWidget(pid_, 0, 1, 1, 2);
  addPidGrid->addWidget(raw_, 1, 0);
  addPidGrid->addWidget(mpe_, 1, 1);
  addPidGrid->addWidget(keyButton_, 1, 2, Qt::AlignRight);
  addPidGrid->addWidget(addPid_, 2, 0, 1, 3);
  deletePid_ = button(kContentDeleteLabel);
  deletePid_->setObjectName("deletePid");
  deleteAllPids_ = button(kDeleteAllPidsLabel);
  rememberKeys_ = new QCheckBox(qs(kContentRememberKeysLabel), this);
  rememberKeys_->setEnabled(false);
  rememberKeys_->setVisible(false);
  auto* pidsGroup = new QGroupBox(qs(kPidsGroupLabel), this);
  auto* pidsLayout = new QVBoxLayout(pidsGroup);
  pidsLayout->addWidget(addPidGroup);
  pidsLayout->addWidget(deletePid_);
  pidsLayout->addWidget(deleteAllPids_);
  pidsLayout->addWidget(rememberKeys_);

  ip_ = new IpAddressField(this);
  port_ = new QLineEdit(this);
  port_->setObjectName("port");
  addDestination_ = button(kContentAddLabel);
  addDestination_->setObjectName("addDestination");
  auto* addDestinationGroup = new QGroupBox(qs(kAddDestinationGroup), this);
  addDestinationGroup->setAccessibleName(qs(kAddDestinationGroup));
  auto* addDestinationGrid = new QGridLayout(addDestinationGroup);
  addDestinationGrid->addWidget(new QLabel(qs(kContentIpLabel), this), 0, 0);
  addDestinationGrid->addWidget(ip_, 0, 1);
  addDestinationGrid->addWidget(new QLabel(qs(kContentPortLabel), this), 1, 0);
  addDestinationGrid->addWidget(port_, 1, 1);
  addDestinationGrid->addWidget(addDestination_, 2, 0, 1, 2);
  QPushButton* deleteDestination = button(kContentDeleteLabel);
  deleteDestination->setObjectName("deleteDestination");
  QPushButton* deleteAllDestinations = button(kDeleteAllDestinationsLabel);
  auto* destinationsGroup = new QGroupBox(qs(kDestinationsGroupLabel), this);
  auto* destinationsLayout = new QVBoxLayout(destinationsGroup);
  destinationsLayout->addWidget(addDestinationGroup);
  destinationsLayout->addWidget(deleteDestination);
  destinationsLayout->addWidget(deleteAllDestinations);

  QPushButton* apply = button(kApplyLabel);
  apply->setObjectName("apply");
  QPushButton* exit = button(kExitLabel);

  auto* left = new QVBoxLayout;
  left->addWidget(completeTs_);
  left->addWidget(tsWithoutNulls_);
  left->addWidget(pidsGroup);
  left->addWidget(destinationsGroup);
  left->addStretch();
  left->addLayout(buttonRow({apply, exit}));

  pidTree_ = new ContentTreeView(ContentTree::Pids, this);
  destinationTree_ = new ContentTreeView(ContentTree::Destinations, this);
  expandPids_ = button(kExpandAllLabel);
  expandDestinations_ = button(kExpandAllLabel);
  auto* trees = new QGridLayout;
  trees->addWidget(expandPids_, 0, 0, Qt::AlignLeft);
  trees->addWidget(expandDestinations_, 0, 1, Qt::AlignLeft);
  trees->addWidget(pidTree_, 1, 0);
  trees->addWidget(destinationTree_, 1, 1);
  auto* hint = new QLabel(qs(kTreeHint), this);
  trees->addWidget(hint, 2, 0, 1, 2);

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addLayout(trees, 1);

  openModel();
  // The key button gets its picture only when the model reports fixed keys.
  if (model().fixedKeys()) keyButton_->setIcon(PictureIcon("key_button"));

  // After either TS toggle the trees are redrawn and focus goes to the first octet of the
  // destination address.
  connect(completeTs_, &QCheckBox::clicked, this, [this] {
    model().toggleCompleteTs();
    refresh();
    ip_->octet(0)->setFocus();
  });
  connect(tsWithoutNulls_, &QCheckBox::clicked, this, [this] {
    model().toggleTsWithoutNulls();
    refresh();
    ip_->octet(0)->setFocus();
  });
  // textEdited fires only on typing, not on the setText in refresh, so refresh does not echo text
  // back into the model.
  connect(pid_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model().setPidText(text.toStdString()); });
  connect(raw_, &QRadioButton::clicked, this, [this] {
    model().chooseRaw(true);
    refresh();
  });
  connect(mpe_, &QRadioButton::clicked, this, [this] {
    model().chooseRaw(false);
    refresh();
  });
  connect(keyButton_, &QToolButton::clicked, this, [this] {
    // A fresh QtKeyDialogs is built per click and handed to the model, which decides whether any
    // key dialog is shown.
    QtKeyDialogs dialogs(context(), this);
    model().keyButton(context(), dialogs);
    refresh();
  });
  connect(addPid_, &QPushButton::clicked, this, &CPIDConfigDlg::addPid);
  connect(deletePid_, &QPushButton::clicked, this, [this] {
    tell(model().deletePidButton());
    refresh();
  });
  connect(deleteAllPids_, &QPushButton::clicked, this, [this] {
    model().deleteAllPids();
    refresh();
  });
  connect(rememberKeys_, &QCheckBox::clicked, this, [this] { model().toggleRememberKeys(); });
  connect(addDestination_, &QPushButton::clicked, this, &CPIDConfigDlg::addDestination);
  connect(deleteDestination, &QPushButton::clicked, this, [this] {
    tell(model().deleteDestinationButton());
    refresh();
  });
  connect(deleteAllDestinations, &QPushButton::clicked, this, [this] {
    model().deleteAllDestinations();
    refresh();
  });
  connect(expandPids_, &QPushButton::clicked, this, [this] { expandAll(ContentTree::Pids); });
  connect(expandDestinations_, &QPushButton::clicked, this, [this] { expandAll(ContentTree::Destinations); });
  // Both trees get the same three connections. The global position of a press is dropped, since
  // pressed() only needs item, spot and button.
  for (ContentTreeView* view : {pidTree_, destinationTree_}) {
    connect(view, &ContentTreeView::pressed, this,
            [this](std::optional<ItemRef> item, ItemSpot spot, Qt::MouseButton mouse, QPoint) {
              pressed(item, spot, mouse);
            });
    connect(view, &ContentTreeView::menuRequested, this, &CPIDConfigDlg::showMenu);
    connect(view, &ContentTreeView::dropped, this, [this](ItemRef dragged, ItemRef target) {
      // The model's mapped flag is passed as refresh's expandAll, so a drop reported as mapped
      // redraws both trees with every top-level child expanded.
      const PIDConfigModel::Dropped dropped = model().drop(dragged, target);
      tell(dropped.refusal);
      refresh(dropped.mapped);
    });
  }
  connect(apply, &QPushButton::clicked, this, &CPIDConfigDlg::apply);
  connect(exit, &QPushButton::clicked, this, &CPIDConfigDlg::reject);
  // The first draw happens after all connections, once openModel has loaded the model.
  refresh();
}

// Redraws both trees from model().trees(), then syncs the check boxes, enabled states, PID text,
// radio buttons and expand captions to the model.
void CPIDConfigDlg::refresh(bool expandAll) {
  const ContentTrees trees = model().trees();
  pidTree_->showTree(trees.pids, expandAll);
  destinationTree_->showTree(trees.destinations, expandAll);
  // The trees show as selected what the Delete buttons would act on, and
  // nothing once the model has let go of it.
  if (const std::optional<ItemRef>& clicked = model().clickedItem()) {
    ContentTreeView* view = clicked->tree == ContentTree::Pids ? pidTree_ : destinationTree_;
    // If the clicked item is absent from the redrawn tree, no item becomes current, since showTree
    // cleared the tree.
    if (QTreeWidgetItem* item = view->itemOf(*clicked)) view->setCurrentItem(item);
  }
  completeTs_->setChecked(trees.completeTs);
  tsWithoutNulls_->setChecked(trees.tsWithoutNulls);
  const ContentControls controls = model().controls();
  // One flag enables or disables all six PID widgets together.
  for (QWidget* w : std::initializer_list<QWidget*>{pid_, raw_, mpe_, addPid_, deletePid_, deleteAllPids_})
    w->setEnabled(controls.pidEntry);
  keyButton_->setEnabled(controls.keyButton);
  // The text is replaced only when it differs, so the field is not reset (with its cursor) while
  // the operator types text the model already holds.
  if (pid_->text().toStdString() != model().pidText()) pid_->setText(qs(model().pidText()));
  raw_->setChecked(model().rawChosen());
  mpe_->setChecked(!model().rawChosen());
  expandPids_->setText(qs(model().expandCaption(ContentTree::Pids)));
  expandDestinations_->setText(qs(model().expandCaption(ContentTree::Destinations)));
}

// Only left presses go to the model, together with the spot that was hit. The model may open key
// dialogs through dialogs, and the trees are redrawn afterwards.
void CPIDConfigDlg::pressed(std::optional<ItemRef> item, ItemSpot spot, Qt::MouseButton button) {
  // A right button's item is taken with the context menu event that follows.
  if (button != Qt::LeftButton) return;
  QtKeyDialogs dialogs(context(), this);
  model().leftClick(context(), item, spot, dialogs);
  refresh();
}

void CPIDConfigDlg::showMenu(std::optional<ItemRef> item, ItemSpot spot, QPoint globalPos) {
  // The model may change its clicked item on a right-click, so the trees are redrawn before the
  // menu opens. If the model offers no entries, no menu is shown.
  const std::vector<ContentMenuItem> entries = model().rightClick(item, spot);
  refresh();
  if (entries.empty()) return;
  QMenu menu(this);
  for (ContentMenuItem entry : entries) {
    // A separator is placed before Delete only when the menu has other entries.
    if (entry == ContentMenuItem::Delete && entries.size() > 1) menu.addSeparator();
    // The entry's enum value is stored in the action's data so the chosen action maps back to its
    // ContentMenuItem.
    menu.addAction(qs(MenuText(entry)))->setData(static_cast<int>(entry));
  }
  // exec returns null when the menu is dismissed, and then nothing is sent to the model.
  if (QAction* chosen = menu.exec(globalPos)) {
    QtKeyDialogs dialogs(context(), this);
    tell(model().menu(context(), static_cast<ContentMenuItem>(chosen->data().toInt()), dialogs));
    refresh();
  }
}

void CPIDConfigDlg::addPid() {
  // Adding a PID can produce several messages, and each one is shown in turn.
  for (const EditorMessage& message : model().addPid()) tell(message);
  refresh();
  pid_->setFocus();
}

void CPIDConfigDlg::addDestination() {
  tell(model().addDestination(ip_->address(), port_->text().toStdString()));
  refresh();
  ip_->octet(0)->setFocus();
}

void CPIDConfigDlg::expandAll(ContentTree tree) {
  // toggleExpandAll returns the new state, which is applied to the root's children. The refresh
  // that follows keeps that state, because showTree restores expansion from what was open just
  // before the redraw.
  const bool expanded = model().toggleExpandAll(tree);
  ContentTreeView* view = tree == ContentTree::Pids ? pidTree_ : destinationTree_;
  QTreeWidgetItem* root = view->topLevelItem(0);
  for (int i = 0; root != nullptr && i < root->childCount(); ++i) root->child(i)->setExpanded(expanded);
  refresh();
}

// Enter in the PID field moves to Add. Enter in any octet of the address clears the port field and
// moves to it, and Enter in the port field moves to its Add button.
void CPIDConfigDlg::enterInField(QWidget* field) {
  if (field == pid_) {
    addPid_->setFocus();
  } else if (ip_->isAncestorOf(field)) {
    port_->clear();
    port_->setFocus();
  } else if (field == port_) {
    addDestination_->setFocus();
  }
}

void CPIDConfigDlg::apply() {
  // After the base apply, the trees and controls are redrawn to show the model's state.
  ModelDialog::apply();
  refresh();
}

}  // namespace kt3gui
