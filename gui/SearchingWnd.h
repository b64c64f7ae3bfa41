// SPDX-License-Identifier: Apache-2.0
// The small borderless window shown while the console listens for receivers.
#pragma once

#include <QWidget>

class QLabel;

namespace kt3gui {

class CSearchingWnd : public QWidget {
  Q_OBJECT
 public:
  explicit CSearchingWnd(const QString& text, QWidget* parent = nullptr);

  // Centres the window on the screen it will appear on.
  void placeCentred();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* text_ = nullptr;
};

}  // namespace kt3gui
