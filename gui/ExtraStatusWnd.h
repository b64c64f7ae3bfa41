// SPDX-License-Identifier: Apache-2.0
// The extended status pane: a borderless pane hanging below the main window
// with the Ethernet and DVB packet counters. It follows the main window and
// is hidden and shown with it; its counters live in the status monitor.
#pragma once

#include <QWidget>
#include <array>

#include "kt3console/status_display.h"

class QLabel;
class QPushButton;

namespace kt3gui {

class CExtraStatusWnd : public QWidget {
  Q_OBJECT
 public:
  explicit CExtraStatusWnd(QWidget* owner);

  void showCounters(const kt3console::ExtendedCounters& counters);
  // Puts the pane's top-left corner at the owner's bottom-left, as wide as it.
  void follow(const QRect& ownerFrame);

 signals:
  void resetEthernet();
  void resetDvb();
  void openHistory();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::array<QLabel*, 8> values_{};
};

}  // namespace kt3gui
