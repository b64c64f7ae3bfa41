// SPDX-License-Identifier: Apache-2.0
// The fixed key dialog ("Fixed Keys") and the key management dialog ("Key
// Management") that frees entries when the table is full, as models: what
// they show and what their buttons do, without a toolkit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kt3comm/records.h"
#include "kt3console/ui.h"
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
  // "%d (0x%x)" of the current key PID.
  std::string pidText() const;
  // The fields as the dialog opens: the pending strings.
  KeyFields opening() const { return {state_.pendingOddKey, state_.pendingEvenKey}; }
  // OK: nothing when the dialog closes, else the message to show while it
  // stays open. An odd key accepted before an even key's refusal stays
  // pending. "Exit" and Enter close without calling this.
  Refusal ok(const KeyFields& fields);
  // "Convert to DVB mode": masks are emptied; a field holding a key gets its
  // check bytes 3 and 7 recomputed and is written back in lower case.
  static KeyFields ConvertToDvb(KeyFields fields);

 private:
  KeyEntryState& state_;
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

  const std::vector<Row>& rows() const { return rows_; }
  const kt3::FixedKeyTable& keys() const { return keys_; }
  bool modified() const { return modified_; }

  // "Remove Selected Keys" with the selected row positions.
  Refusal removeSelected(std::vector<int> selected);
  void removeUnused();
  void removeAll();
  // OK (and Enter): the table to copy over the editor's working keys, or
  // nothing when nothing was removed.
  std::optional<kt3::FixedKeyTable> ok() const;
  // Cancel: asks first when something was removed; false keeps it open.
  bool mayCancel(kt3console::Ui& ui) const;

 private:
  void remove(std::size_t row);

  kt3::FixedKeyTable keys_;
  std::array<std::uint16_t, 32> pids_;
  std::vector<Row> rows_;
  bool modified_ = false;
};

}  // namespace kt3editors
