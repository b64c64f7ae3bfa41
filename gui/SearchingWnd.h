// SPDX-License-Identifier: Apache-2.0
// The small borderless window shown while the console listens for receivers.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace kt3gui {

class CIconListBox;

class CSearchingWnd : public QWidget {
  Q_OBJECT
 public:
  explicit CSearchingWnd(const QString& text, QWidget* parent = nullptr);

  // Centres the window on the screen it will appear on.
  void placeCentred();

  // The live search: a list of the receivers as they answer (shown from the
  // first one on) and a button to pick one.
  void enablePicking(const QString& selectLabel);
  // The lines so far; the list only grows, so only the new ones are added.
  void showLines(const std::vector<std::string>& lines);
  CIconListBox* list() const { return list_; }
  QPushButton* selectButton() const { return select_; }

 signals:
  // The operator picked a line (double click, or the button with a line selected).
  void picked(int row);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* text_ = nullptr;
  CIconListBox* list_ = nullptr;
  QPushButton* select_ = nullptr;
};

}  // namespace kt3gui
