// SPDX-License-Identifier: Apache-2.0
// An operator at the fixed key and key management dialogs, for the editor
// tests: each dialog runs its Qt-free model with the scripted input.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "kt3editors/key_dialogs.h"

namespace kt3editors::testing {

class ScriptedKeyDialogs : public KeyDialogs {
 public:
  // What the operator types before OK in each fixed key dialog; with none
  // left the dialog is left with "Exit".
  std::deque<KeyFields> keyEntries;
  // What the operator removes before OK in the key management dialog;
  // unset: Cancel.
  std::function<void(KeyManagementModel&)> management;

  int fixedKeyDialogs = 0;
  int managementDialogs = 0;
  KeyFields openedWith;
  std::vector<std::string> refusals;

  void fixedKeys(KeyEntryState& state) override {
    ++fixedKeyDialogs;
    FixedKeyDialogModel dialog(state);
    openedWith = dialog.opening();
    if (keyEntries.empty()) return;
    const KeyFields fields = keyEntries.front();
    keyEntries.pop_front();
    if (const Refusal refusal = dialog.ok(fields)) refusals.push_back(refusal->text);
  }
  std::optional<kt3::FixedKeyTable> keyManagement(const kt3::FixedKeyTable& keys,
                                                  const std::array<std::uint16_t, 32>& pids) override {
    ++managementDialogs;
    KeyManagementModel dialog(keys, pids);
    if (!management) return std::nullopt;
    management(dialog);
    return dialog.ok();
  }
};

}  // namespace kt3editors::testing
