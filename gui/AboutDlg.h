// SPDX-License-Identifier: Apache-2.0
// The about box: the product, its maker, and the release, firmware and
// library versions the core puts into words.
#pragma once

#include <QDialog>

#include "kt3console/about.h"

namespace kt3gui {

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(const kt3console::AboutLines& lines, QWidget* parent = nullptr);
};

}  // namespace kt3gui
