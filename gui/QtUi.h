// SPDX-License-Identifier: Apache-2.0
// The console core's Ui with real dialogs: message boxes, the password
// dialog, the receiver list, file dialogs and the wait cursor. Long calls run
// on a worker while the windows keep painting.
#pragma once

#include <QPointer>
#include <QWidget>

#include "kt3console/ui.h"

namespace kt3gui {

class QtUi : public kt3console::Ui {
 public:
  // Dialogs are centred on `owner` while it is visible.
  explicit QtUi(QWidget* owner = nullptr) : owner_(owner) {}
  void setOwner(QWidget* owner) { owner_ = owner; }

  kt3console::Answer message(const std::string& text, const std::string& title, kt3console::MessageIcon icon,
                             kt3console::MessageButtons buttons) override;
  std::optional<std::string> password(const kt3console::PasswordPrompt& prompt) override;
  std::optional<int> choose(const kt3console::ListChoice& choice) override;
  std::optional<std::string> openFile(const std::string& title, const std::string& filter) override;
  std::optional<std::string> saveFile(const std::string& title, const std::string& filter,
                                      const std::string& suggestedName) override;
  void beginBusy() override;
  void endBusy() override;
  void runBusy(const std::function<void()>& work, const std::string& banner) override;
  // The searching window with its list of receivers as they answer.
  std::optional<int> search(const kt3console::LiveSearch& search) override;

 private:
  QWidget* parentForDialogs() const;

  QPointer<QWidget> owner_;
};

}  // namespace kt3gui
