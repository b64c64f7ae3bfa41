// SPDX-License-Identifier: Apache-2.0
// The fixed key dialog ("Fixed Keys") and the key management dialog ("Key
// Management") that frees entries when the table is full, as models: what
// they show and what their buttons do, without a toolkit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kt3comm/records.h"
#include "kt3editors/editor_context.h"
#include "kt3editors/editor_message.h"
#include "kt3editors/key_entry.h"

namespace kt3editors {

// The texts of the fixed key and key management dialogs.
inline constexpr const char* kFixedKeysTitle = "Fixed Keys";
inline constexpr const char* kFixedKeysPidLabel = "PID";
inline constexpr const char* kOddKeyLabel = "Odd Key (8 bytes of hex)";
inline constexpr const char* kEvenKeyLabel = "Even Key (8 bytes of hex)";
inline constexpr const char* kConvertToDvbLabel = "Convert to DVB mode";
inline constexpr const char* kKeyManagementTitle = "Key Management";
inline constexpr const char* kRemoveUnusedLabel = "Remove Unused Keys";
inline constexpr const char* kRemoveAllLabel = "Remove All Keys";
inline constexpr const char* kRemoveSelectedLabel = "Remove Selected Keys";
inline constexpr const char* kLegendLabel = "Legend";
inline constexpr const char* kOddUsedLabel = "Odd Key (used)";
inline constexpr const char* kEvenUsedLabel = "Even Key (used)";
inline constexpr const char* kOddUnusedLabel = "Odd Key (unused)";
inline constexpr const char* kEvenUnusedLabel = "Even Key (unused)";

// The fixed key dialog for state.currentKeyPid.
struct KeyFields {
  std::string odd;
  std::string even;
  bool operator==(const KeyFields&) const = default;
};
class FixedKeyDialogModel {
 public:
  explicit FixedKeyDialogModel(KeyEntryState& state) : state_(state) {}
  // Opens on the pending strings.
  bool open(const EditorContext&) {
    fields_ = opening();
    return true;
  }
  const KeyFields& form() const { return fields_; }
  // "Exit" and Enter leave without asking and without taking the fields.
  bool unsaved() const { return false; }
  bool mayClose(const EditorContext&) const { return true; }
  // OK: false while a field is refused (the message is shown).
  bool apply(const EditorContext& context);

  void edit(KeyFields fields) { fields_ = std::move(fields); }
  void convertToDvb() { fields_ = ConvertToDvb(std::move(fields_)); }
  // "%d (0x%x)" of the current key PID.
  std::string pidText() const;
  // The pending strings.
  KeyFields opening() const { return {state_.pendingOddKey, state_.pendingEvenKey}; }
  // The rule behind OK: nothing when the dialog closes, else the message to
  // show while it stays open. An odd key accepted before an even key's
  // refusal stays pending.
  Refusal ok(const KeyFields& fields);
  // "Convert to DVB mode": masks are emptied; a field holding a key gets its
  // check bytes 3 and 7 recomputed and is written back in lower case.
  static KeyFields ConvertToDvb(KeyFields fields);

 private:
  KeyEntryState& state_;
  KeyFields fields_;
};

// The key management dialog, on its own copy of an editor's working keys.
class KeyManagementModel {
 public:
  struct Row {
    std::uint16_t pid = kFreeKeyPid;
    bool odd = false;
    bool used = false;  // the PID is in the editor's PID table
    std::string label;  // "%u (0x%x)"
    // 0 even unused, 1 odd unused, 2 even used, 3 odd used.
    int icon() const { return (used ? 2 : 0) + (odd ? 1 : 0); }
    bool operator==(const Row&) const = default;
  };
  KeyManagementModel(const kt3::FixedKeyTable& keys, const std::array<std::uint16_t, 32>& pids);

  bool open(const EditorContext&) { return true; }
  const std::vector<Row>& form() const { return rows_; }
  // Something was removed.
  bool unsaved() const { return modified_; }
  // Cancel: asks first when something was removed; false keeps it open.
  bool mayClose(const EditorContext& context) const;
  // OK (and Enter) always closes; ok() then tells what it hands back.
  bool apply(const EditorContext&) { return true; }
  const kt3::FixedKeyTable& keys() const { return keys_; }

  // "Remove Selected Keys" with the selected row positions.
  Refusal removeSelected(std::vector<int> selected);
  void removeUnused();
  void removeAll();
  // The table to copy over the editor's working keys after OK, or nothing
  // when nothing was removed.
  std::optional<kt3::FixedKeyTable> ok() const;

 private:
  void remove(std::size_t row);

  kt3::FixedKeyTable keys_;
  std::array<std::uint16_t, 32> pids_;
  std::vector<Row> rows_;
  bool modified_ = false;
};

}  // namespace kt3editors
