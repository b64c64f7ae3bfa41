// SPDX-License-Identifier: Apache-2.0
// A list box that draws an icon beside each item, used to offer receivers.
#pragma once

#include <QIcon>
#include <QListWidget>

namespace kt3gui {

class CIconListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit CIconListBox(QWidget* parent = nullptr);

  // Appends a line; returns its row.
  int addLine(const QIcon& icon, const QString& text);
  // -1 when no line is selected.
  int selectedRow() const;
};

}  // namespace kt3gui
