// SPDX-License-Identifier: Apache-2.0
// Fixed descrambling keys as the PID editors edit them: the process-wide
// key-entry state, the PID field's reading into the current key PID, the
// fixed key dialog ("Fixed Keys"), the step that commits the typed keys into
// an editor's working key table, and the key management dialog ("Key
// Management") that frees entries when the table is full.
//
// Shared by every editor that owns a PID table on the fixed-key receivers
// (kinds 10 and 13). An editor keeps its own loaded and working key tables;
// everything here works on the working table it is given, and the dialogs
// are reached through KeyDialogs so the rules run without a toolkit.
//
// A key already stored is never shown again: the fields show the mask, and
// leaving the mask untouched keeps the key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kt3comm/records.h"
#include "kt3console/ui.h"
#include "kt3editors/editor_message.h"

namespace kt3editors {

inline constexpr const char* kKeyMask = "****************";
inline constexpr std::uint16_t kFreeKeyPid = kt3::kEmptyPid;
inline constexpr std::uint16_t kMaxPid = 8190;
inline constexpr std::size_t kKeyEntries = 64;
inline constexpr std::size_t kKeyTextLength = 16;

// The icons of a PID that has keys: index (odd ? 1 : 0) + (even ? 2 : 0).
enum KeyIcon { kNoKeyIcon = 0, kOddKeyIcon = 1, kEvenKeyIcon = 2, kBothKeysIcon = 3 };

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

// The one key-entry state of the process: the fixed key dialog and every
// editor that edits keys read and write it, and it survives the closing of
// an editor.
struct KeyEntryState {
  int currentKeyPid = 0;        // the PID whose keys are being entered
  std::string displayedOddKey;  // the mask when the PID has that key, else empty
  std::string displayedEvenKey;
  std::string pendingOddKey;   // what the next commit stores: the mask (keep),
  std::string pendingEvenKey;  // empty (delete), 16 hex digits, or a test word
  int rememberKeys = 0;        // 1: deleting a PID keeps its keys

  bool operator==(const KeyEntryState&) const = default;
};
KeyEntryState& SharedKeyEntryState();

// How an editor's PID field tells hexadecimal from decimal. Every field
// that names a PID reads it one way, so a key is never entered for a PID
// that the same field's Add would refuse.
enum class PidTextRule {
  HexWhenPrefixed,  // hexadecimal when the text begins with "0x"
};
// The number a PID field holds, or nothing when its text breaks the rule's
// character set. No range check: callers refuse what their rule refuses.
// Hexadecimal text is read up to its first non-hex character after an
// optional leading "0x", as the receivers' own tools read it.
std::optional<std::uint64_t> ParsePidText(std::string_view text, PidTextRule rule);

// What the editors do to a working key table.
kt3::FixedKeyTable EmptyKeyTable();
bool HasFreeKeyEntry(const kt3::FixedKeyTable& keys);
// Frees every entry of the PID (both parities).
void FreeKeysOfPid(kt3::FixedKeyTable& keys, std::uint16_t pid);
int KeyIconOf(const kt3::FixedKeyTable& keys, std::uint16_t pid);

// Called whenever an editor's PID field changes: reads the text into
// currentKeyPid (0 when empty or invalid) and loads the masks of the keys
// that PID has in `keys` into the displayed and pending strings.
void LoadKeyEntryForPid(KeyEntryState& state, std::string_view pidText, const kt3::FixedKeyTable& keys,
                        PidTextRule rule);

enum class TestWords { Check, Ignore };
// Stores the pending keys of currentKeyPid in `keys` when that PID is in
// `pids`; keys typed for a PID not in the table stay pending until it is.
// Returns the refusal to show when a pending key is not a key or the table
// has no room; a key stored before the refusal stays stored. With the test
// words ("PLUMB", "CRATE") and TestWords::Check, every free entry is filled
// with its own index as PID instead.
Refusal CommitPendingKeys(const KeyEntryState& state, const std::array<std::uint16_t, 32>& pids,
                          kt3::FixedKeyTable& keys, TestWords testWords);

// ---------------------------------------------------------------- dialogs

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

// The two dialogs as an editor opens them; the GUI shows the real ones, tests
// script an operator against the models above.
class KeyDialogs {
 public:
  virtual ~KeyDialogs() = default;
  // The fixed key dialog for state.currentKeyPid; whatever it ends with, the
  // editor commits the pending keys afterwards.
  virtual void fixedKeys(KeyEntryState& state) = 0;
  // The key management dialog; the table its OK hands back, if any.
  virtual std::optional<kt3::FixedKeyTable> keyManagement(const kt3::FixedKeyTable& keys,
                                                          const std::array<std::uint16_t, 32>& pids) = 0;
};

// What differs between the editors' key buttons.
struct KeyButtonRules {
  PidTextRule pidRule;
  const char* noPidText;  // the message for an empty PID field
  TestWords testWords;
};
inline constexpr KeyButtonRules kIpDataKeyRules{PidTextRule::HexWhenPrefixed,
                                                "No PID has been entered or selected!", TestWords::Check};
inline constexpr KeyButtonRules kContentKeyRules{PidTextRule::HexWhenPrefixed, "No PID has been entered!",
                                                 TestWords::Ignore};

// The key button (and "Add/Edit Fixed Keys"): the key management dialog when
// the table is full, else the fixed key dialog for the current key PID, each
// followed by a commit. Returns true when the working keys may have changed
// (the editor redraws its key icons).
bool RunKeyButton(KeyEntryState& state, std::string_view pidText, const std::array<std::uint16_t, 32>& pids,
                  kt3::FixedKeyTable& keys, const KeyButtonRules& rules, KeyDialogs& dialogs,
                  kt3console::Ui& ui);
// "Delete Odd Fixed Key" / "Delete Even Fixed Key".
void DeletePendingKey(KeyEntryState& state, bool odd, const std::array<std::uint16_t, 32>& pids,
                      kt3::FixedKeyTable& keys, TestWords testWords, kt3console::Ui& ui);

}  // namespace kt3editors
