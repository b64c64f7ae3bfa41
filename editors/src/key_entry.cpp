// SPDX-License-Identifier: Apache-2.0
#include "kt3editors/key_entry.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "key_text.h"
#include "kt3editors/entry.h"

namespace kt3editors {
namespace {

using namespace keytext;

// Shown when a new key needs an entry but no entry is free and none already holds this PID and
// parity.
constexpr const char* kTableFullText = "The Fixed Key Table is Full!";
constexpr const char* kFreeSomeKeysText =
    "The Fixed Key Table is Full!  Please use the following dialog to free some keys.";
constexpr const char* kNotEligibleText = "PID is invalid or not eligable for fixed keys!";

Refusal CommitOne(kt3::FixedKeyTable& keys, std::uint16_t pid, const std::string& pending,
                  const Parity& parity) {
  // The mask means the key was shown and not edited, so the table is left as it is.
  if (pending == kKeyMask) return std::nullopt;
  if (pending.empty()) {
    // An empty key frees every entry of this PID and parity, not just the first.
    for (std::size_t i = 0; i < kKeyEntries; ++i)
      if (Holds(keys, i, pid, parity.value)) FreeEntry(keys, i);
    return std::nullopt;
  }
  if (Refusal refusal = CheckKeyText(pending, parity)) return refusal;
  std::optional<std::size_t> entry;
  // An entry already holding this PID and parity is overwritten first, so a changed key does not
  // take a second entry; a free entry is used only when none exists.
  for (std::size_t i = 0; i < kKeyEntries && !entry; ++i)
    if (Holds(keys, i, pid, parity.value)) entry = i;
  for (std::size_t i = 0; i < kKeyEntries && !entry; ++i)
    if (keys.keyPids[i] == kFreeKeyPid) entry = i;
  if (!entry) return Plain(kTableFullText, kKeyErrorTitle);
  keys.keyPids[*entry] = pid;
  keys.keyParities[*entry] = parity.value;
  keys.keys[*entry] = KeyBytes(pending);
  return std::nullopt;
}

void CommitAndTell(const KeyEntryState& state, const std::array<std::uint16_t, 32>& pids,
                   kt3::FixedKeyTable& keys, TestWords testWords, kt3console::Ui& ui) {
  // Refusals here go to the user instead of back to the caller.
  if (const Refusal refusal = CommitPendingKeys(state, pids, keys, testWords)) Show(ui, *refusal);
}

}  // namespace

// The rule is not used; every PID text is read as ParsePidField reads it.
std::optional<std::uint64_t> ParsePidText(std::string_view text, PidTextRule) { return ParsePidField(text); }

kt3::FixedKeyTable EmptyKeyTable() {
  kt3::FixedKeyTable keys;
  keys.keyPids.fill(kFreeKeyPid);
  return keys;
}

// True when at least one entry is marked free.
bool HasFreeKeyEntry(const kt3::FixedKeyTable& keys) {
  return std::find(keys.keyPids.begin(), keys.keyPids.end(), kFreeKeyPid) != keys.keyPids.end();
}

// Frees both parities of the PID, every matching entry.
void FreeKeysOfPid(kt3::FixedKeyTable& keys, std::uint16_t pid) {
  for (std::size_t i = 0; i < kKeyEntries; ++i)
    if (keys.keyPids[i] == pid) FreeEntry(keys, i);
}

int KeyIconOf(const kt3::FixedKeyTable& keys, std::uint16_t pid) {
  // A receiver's table may hold two keys of one parity for a PID; the icon
  // says which parities are present, so it never runs past the last icon.
  bool odd = false;
  bool even = false;
  for (std::size_t i = 0; i < kKeyEntries; ++i) {
    if (keys.keyPids[i] != pid) continue;
    (keys.keyParities[i] != 0 ? odd : even) = true;
  }
  // Each flag is added at most once, so the result is 0, kOddKeyIcon, kEvenKeyIcon or their sum,
  // however many entries a PID has.
  return (odd ? kOddKeyIcon : 0) + (even ? kEvenKeyIcon : 0);
}

void LoadKeyEntryForPid(KeyEntryState& state, std::string_view pidText, const kt3::FixedKeyTable& keys,
                        PidTextRule rule) {
  // All shown state is reset first, so an empty or unreadable PID text leaves PID 0 and no keys.
  state.currentKeyPid = 0;
  state.displayedOddKey.clear();
  state.displayedEvenKey.clear();
  if (!pidText.empty()) {
    if (const auto value = ParsePidText(pidText, rule))
      state.currentKeyPid = static_cast<int>(std::min<std::uint64_t>(*value, 0xFFFF));
    for (std::size_t i = 0; i < kKeyEntries; ++i) {
      if (keys.keyPids[i] != state.currentKeyPid) continue;
      (keys.keyParities[i] != 0 ? state.displayedOddKey : state.displayedEvenKey) = kKeyMask;
    }
  }
  // Pending starts equal to what is shown, so committing without edits sees only the mask or empty
  // strings and changes nothing that was not already empty.
  state.pendingOddKey = state.displayedOddKey;
  state.pendingEvenKey = state.displayedEvenKey;
}

Refusal CommitPendingKeys(const KeyEntryState& state, const std::array<std::uint16_t, 32>& pids,
                          kt3::FixedKeyTable& keys, TestWords testWords) {
  // With the test words, every free entry gets its own index as its PID, and the key checks and
  // PID checks below are skipped.
  if (testWords == TestWords::Check && state.pendingOddKey == kOddWord && state.pendingEvenKey == kEvenWord) {
    for (std::size_t i = 0; i < kKeyEntries; ++i)
      if (keys.keyPids[i] == kFreeKeyPid) keys.keyPids[i] = static_cast<std::uint16_t>(i);
    return std::nullopt;
  }
  // PID 0 is never eligible for keys; with an empty PID field the current
  // PID is 0 and its empty pending strings would otherwise delete PID 0's keys.
  if (state.currentKeyPid < 1 || state.currentKeyPid >= kt3::kEmptyPid) return std::nullopt;
  const auto pid = static_cast<std::uint16_t>(state.currentKeyPid);
  // A PID that is not in the pids list is ignored without refusal, leaving the table as it was.
  if (std::find(pids.begin(), pids.end(), pid) == pids.end()) return std::nullopt;
  // Odd goes first; when it is refused, the even key is not committed.
  if (Refusal refusal = CommitOne(keys, pid, state.pendingOddKey, kOdd)) return refusal;
  return CommitOne(keys, pid, state.pendingEvenKey, kEven);
}

// ---------------------------------------------------------------- key button

bool RunKeyButton(KeyEntryState& state, std::string_view pidText, const std::array<std::uint16_t, 32>& pids,
                  kt3::FixedKeyTable& keys, const KeyButtonRules& rules, KeyDialogs& dialogs,
                  kt3console::Ui& ui) {
  // A full table is handled before the PID is looked at: the management dialog may free entries,
  // and a returned table replaces keys before the pending keys are committed.
  if (!HasFreeKeyEntry(keys)) {
    Show(ui, Plain(kFreeSomeKeysText, kKeyErrorTitle));
    if (auto freed = dialogs.keyManagement(keys, pids)) keys = *freed;
    CommitAndTell(state, pids, keys, rules.testWords, ui);
    return true;
  }
  // False tells the caller that no dialog ran and nothing was committed.
  if (pidText.empty()) {
    state.currentKeyPid = 0;
    Show(ui, Plain(rules.noPidText, kUpperErrorTitle));
    return false;
  }
  // Relies on currentKeyPid having been set by LoadKeyEntryForPid for this PID text.
  if (state.currentKeyPid == 0 || state.currentKeyPid >= kt3::kEmptyPid) {
    Show(ui, Plain(kNotEligibleText, kUpperErrorTitle));
    return false;
  }
  // The dialog edits the pending keys in state; the commit that follows writes them into keys.
  dialogs.fixedKeys(state);
  CommitAndTell(state, pids, keys, rules.testWords, ui);
  return true;
}

// The cleared half is committed at once, which frees its entries; the other half is committed too
// but leaves the table alone while it still holds the mask.
Refusal DeletePendingKey(KeyEntryState& state, bool odd, const std::array<std::uint16_t, 32>& pids,
                         kt3::FixedKeyTable& keys, TestWords testWords) {
  (odd ? state.pendingOddKey : state.pendingEvenKey).clear();
  return CommitPendingKeys(state, pids, keys, testWords);
}

}  // namespace kt3editors
