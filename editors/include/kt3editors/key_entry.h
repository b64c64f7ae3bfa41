// SPDX-License-Identifier: Apache-2.0
// Fixed descrambling keys as the PID editors edit them: the key-entry state,
// the PID field's reading into the current key PID, and the step that commits
// the typed keys into an editor's working key table.
//
// Shared by every editor that owns a PID table on the fixed-key receivers
// (the kinds of the library's key table declaration). An editor keeps its own loaded and working key tables;
// everything here works on the working table it is given, and the key
// dialogs are reached through KeyDialogs so the rules run without a toolkit.
//
// A key already stored is never shown again: the fields show the mask, and
// leaving the mask untouched keeps the key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kt3comm/records.h"
#include "kt3console/ui.h"
#include "kt3editors/editor_message.h"

namespace kt3editors {

inline constexpr const char* kKeyMask = "****************";
inline constexpr std::uint16_t kFreeKeyPid = kt3::kEmptyPid;
inline constexpr std::size_t kKeyEntries = 64;
inline constexpr std::size_t kKeyTextLength = 16;

// The icons of a PID that has keys: index (odd ? 1 : 0) + (even ? 2 : 0).
enum KeyIcon { kNoKeyIcon = 0, kOddKeyIcon = 1, kEvenKeyIcon = 2, kBothKeysIcon = 3 };

// The key-entry state of the console: the fixed key dialog and every editor
// that edits keys read and write it, and it survives the closing of an
// editor. The launcher owns it and hands it to each opening.
struct KeyEntryState {
  int currentKeyPid = 0;        // the PID whose keys are being entered
  std::string displayedOddKey;  // the mask when the PID has that key, else empty
  std::string displayedEvenKey;
  std::string pendingOddKey;   // what the next commit stores: the mask (keep),
  std::string pendingEvenKey;  // empty (delete), 16 hex digits, or a test word
  int rememberKeys = 0;        // 1: deleting a PID keeps its keys

  bool operator==(const KeyEntryState&) const = default;
};

// How an editor's PID field tells hexadecimal from decimal. Every field
// that names a PID reads it one way, so a key is never entered for a PID
// that the same field's Add would refuse.
enum class PidTextRule {
  HexWhenPrefixed,  // hexadecimal when the text begins with "0x"
};
// The number a PID field holds (ParsePidField), or nothing when its text
// breaks the rule's character set. No range check: callers refuse what their
// rule refuses.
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

// The fixed key and key management dialogs as an editor opens them; the GUI
// shows the real ones, tests script an operator against their models
// (key_dialogs.h).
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
// "Delete Odd Fixed Key" / "Delete Even Fixed Key": the refusal of the
// commit that follows, if any.
Refusal DeletePendingKey(KeyEntryState& state, bool odd, const std::array<std::uint16_t, 32>& pids,
                         kt3::FixedKeyTable& keys, TestWords testWords);

}  // namespace kt3editors
