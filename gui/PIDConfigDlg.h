// SPDX-License-Identifier: Apache-2.0
// The content editor's window: two trees (PIDs, destinations) drawn from
// PIDConfigModel after every operation, drag and drop between and within
// them, the pop-up menus and the entry fields. Every click, drop and menu
// entry is one model call.
#pragma once

#include <QTreeWidget>
#include <optional>

#include "FixedKeyDlg.h"
#include "ModelDialog.h"
#include "kt3editors/PIDConfigModel.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace kt3gui {

class IpAddressField;

// One of the two trees. Items carry their ItemRef; a drag carries the
// dragged item's ItemRef, so a drop from either tree onto either tree reaches
// the model as the pair (dragged, target).
class ContentTreeView : public QTreeWidget {
  Q_OBJECT

 public:
  static constexpr const char* kMimeType = "application/x-kt3-content-item";

  ContentTreeView(kt3editors::ContentTree tree, QWidget* parent);
  void showTree(const kt3editors::TreeItem& root, bool expandTopLevel);
  // The item showing `ref`, or null.
  QTreeWidgetItem* itemOf(const kt3editors::ItemRef& ref) const;
  static std::optional<kt3editors::ItemRef> RefOf(const QTreeWidgetItem* item);
  // Which part of the item the point is on.
  kt3editors::ItemSpot spotAt(const QTreeWidgetItem* item, const QPoint& pos) const;

 signals:
  void pressed(std::optional<kt3editors::ItemRef> item, kt3editors::ItemSpot spot, Qt::MouseButton button,
               QPoint globalPos);
  void dropped(kt3editors::ItemRef dragged, kt3editors::ItemRef target);
  // A right-click (or the menu key on the current item): the menu is wanted.
  void menuRequested(std::optional<kt3editors::ItemRef> item, kt3editors::ItemSpot spot, QPoint globalPos);

 protected:
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  kt3editors::ContentTree tree_;
};

class CPIDConfigDlg : public ModelDialog<kt3editors::PIDConfigModel> {
  Q_OBJECT

 public:
  CPIDConfigDlg(kt3editors::PIDConfigModel& model, const kt3editors::EditorContext& context, QWidget* parent);
  ContentTreeView* pidTree() const { return pidTree_; }
  ContentTreeView* destinationTree() const { return destinationTree_; }

 protected:
  void enterInField(QWidget* field) override;

 private:
  void refresh(bool expandAll = false);
  void pressed(std::optional<kt3editors::ItemRef> item, kt3editors::ItemSpot spot, Qt::MouseButton button);
  void showMenu(std::optional<kt3editors::ItemRef> item, kt3editors::ItemSpot spot, QPoint globalPos);
  void addPid();
  void addDestination();
  void expandAll(kt3editors::ContentTree tree);
  void apply();

  QCheckBox* completeTs_;
  QCheckBox* tsWithoutNulls_;
  QLineEdit* pid_;
  QRadioButton* raw_;
  QRadioButton* mpe_;
  QToolButton* keyButton_;
  QPushButton* addPid_;
  QPushButton* deletePid_;
  QPushButton* deleteAllPids_;
  QCheckBox* rememberKeys_;
  IpAddressField* ip_;
  QLineEdit* port_;
  QPushButton* addDestination_;
  QPushButton* expandPids_;
  QPushButton* expandDestinations_;
  ContentTreeView* pidTree_;
  ContentTreeView* destinationTree_;
};

}  // namespace kt3gui
