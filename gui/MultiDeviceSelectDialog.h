// SPDX-License-Identifier: Apache-2.0
// "Found Multiple Devices": one line per receiver; the core decides whether a
// choice is acceptable and says why not.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>

#include "kt3console/ui.h"

namespace kt3gui {

class CIconListBox;

class CMultiDeviceSelectDialog : public QDialog {
  Q_OBJECT
 public:
  CMultiDeviceSelectDialog(const kt3console::ListChoice& choice, QWidget* parent = nullptr);

  // The accepted line after exec() returned Accepted.
  int chosen() const { return chosen_; }
  CIconListBox* list() const { return list_; }

 private:
  void trySelect();

  const kt3console::ListChoice& choice_;
  CIconListBox* list_ = nullptr;
  int chosen_ = -1;
};

}  // namespace kt3gui
