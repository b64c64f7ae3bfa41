// SPDX-License-Identifier: Apache-2.0
#include "kt3editors/FixedKeys.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "kt3console/display_text.h"
#include "kt3console/editor_conventions.h"

namespace kt3editors {
namespace {

// The hex character set includes a lower-case 'x' only, so "0X10" never takes the hex path.
constexpr const char* kHexPidChars = "0123456789AaBbCcDdEeFfx";
constexpr const char* kDecimalChars = "0123456789";
constexpr const char* kKeyChars = "AaBbCcDdEeFf0123456789";
// Typed together as odd and even key, these two words trigger the fill of the free entries in
// CommitPendingKeys.
constexpr const char* kOddWord = "PLUMB";
constexpr const char* kEvenWord = "CRATE";

constexpr const char* kKeyErrorTitle = "Error";
constexpr const char* kOddInvalidText = "The odd key is invalid!";
constexpr const char* kOddLengthText = "The odd key is not the correct length";
constexpr const char* kEvenInvalidText = "The even key is invalid!";
constexpr const char* kEvenLengthText = "The even key is not the correct length";
constexpr const char* kTableFullText = "The Fixed Key Table is Full!";
constexpr const char* kFreeSomeKeysText =
    "The Fixed Key Table is Full!  Please use the following dialog to free some keys.";
constexpr const char* kNotEligibleText = "PID is invalid or not eligable for fixed keys!";
constexpr const char* kNoKeysSelectedText = "No keys are selected!";
constexpr const char* kUpperErrorTitle = "ERROR";

// Messages with no icon and only an OK button.
EditorMessage Plain(const char* text, const char* title) {
  return EditorMessage{text, title, MessageIcon::None, MessageButtons::Ok};
}

// Empty text passes, because it contains no character outside the set.
bool OnlyOf(std::string_view text, const char* chars) {
  return text.find_first_not_of(chars) == std::string_view::npos;
}

// The leading hex digits after an optional "0x"; nothing when there are none
// or they overflow.
std::optional<std::uint64_t> LeadingHex(std::string_view text) {
  // from_chars stops at the first non-hex character, so "0x1fx2" reads as 0x1f. A bare "0x" has no
  // digits and gives nothing. An overflow also gives nothing.
  if (text.substr(0, 2) == "0x") text.remove_prefix(2);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// Which half of a key an entry holds, and the texts that refuse it.
struct Parity {
  // 1 marks the odd key and 0 the even key, as stored in keyParities.
  std::uint32_t value;
  const char* invalidText;
  const char* lengthText;
};
constexpr Parity kOdd{1, kOddInvalidText, kOddLengthText};
constexpr Parity kEven{0, kEvenInvalidText, kEvenLengthText};

// Any nonzero stored parity counts as odd, so a table read from a receiver matches whatever
// nonzero value it uses.
bool Holds(const kt3::FixedKeyTable& keys, std::size_t i, std::uint16_t pid, std::uint32_t parity) {
  return keys.keyPids[i] == pid && (keys.keyParities[i] != 0) == (parity != 0);
}

void FreeEntry(kt3::FixedKeyTable& keys, std::size_t i) {
  keys.keyPids[i] = kFreeKeyPid;
  keys.keyParities[i] = 0;
  keys.keys[i] = {};
}

// Nothing when `text` is a key, else the refusal.
Refusal CheckKeyText(const std::string& text, const Parity& parity) {
  if (!OnlyOf(text, kKeyChars)) return Plain(parity.invalidText, kKeyErrorTitle);
  if (text.size() != kKeyTextLength) return Plain(parity.lengthText, kKeyErrorTitle);
  return std::nullopt;
}

// Each byte is read from two hex digits. Callers pass only text that CheckKeyText accepted or that
// is 16 hex characters long.
std::array<std::uint8_t, 8> KeyBytes(const std::string& text) {
  std::array<std::uint8_t, 8> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i)
    std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, bytes[i], 16);
  return bytes;
}

// The mask keeps the stored key. Empty text frees every entry of this PID and parity. A valid key
// overwrites the first entry already holding this PID and parity, or else takes the first free
// entry. If there is neither, the table is full.
Refusal CommitOne(kt3::FixedKeyTable& keys, std::uint16_t pid, const std::string& pending,
                  const Parity& parity) {
  if (pending == kKeyMask) return std::nullopt;
  if (pending.empty()) {
    for (std::size_t i = 0; i < kKeyEntries; ++i)
      if (Holds(keys, i, pid, parity.value)) FreeEntry(keys, i);
    return std::nullopt;
  }
  if (Refusal refusal = CheckKeyText(pending, parity)) return refusal;
  std::optional<std::size_t> entry;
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

// Commits, then shows the refusal if there is one. A key stored before the refusal stays stored.
void CommitAndTell(const KeyEntryState& state, const std::array<std::uint16_t, 32>& pids,
                   kt3::FixedKeyTable& keys, TestWords testWords, kt3console::Ui& ui) {
  if (const Refusal refusal = CommitPendingKeys(state, pids, keys, testWords)) Show(ui, *refusal);
}

}  // namespace

// One state for the whole process, created on the first call.
KeyEntryState& SharedKeyEntryState() {
  static KeyEntryState state;
  return state;
}

// The rule argument is not used. "0x1f" gives 31 and "31" gives 31. "1f", "0x" and "00x1" give
// nothing. Decimal text that overflows 64 bits also gives nothing.
std::optional<std::uint64_t> ParsePidText(std::string_view text, PidTextRule) {
  if (text.empty()) return std::nullopt;
  const bool hex = text.substr(0, 2) == "0x" && text.size() > 1;
  if (hex) return OnlyOf(text, kHexPidChars) ? LeadingHex(text) : std::nullopt;
  if (!OnlyOf(text, kDecimalChars)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// Marks every PID slot free. The parities and key bytes are whatever FixedKeyTable
// value-initializes them to.
kt3::FixedKeyTable EmptyKeyTable() {
  kt3::FixedKeyTable keys;
  keys.keyPids.fill(kFreeKeyPid);
  return keys;
}

bool HasFreeKeyEntry(const kt3::FixedKeyTable& keys) {
  return std::find(keys.keyPids.begin(), keys.keyPids.end(), kFreeKeyPid) != keys.keyPids.end();
}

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
  return (odd ? kOddKeyIcon : 0) + (even ? kEvenKeyIcon : 0);
}

// Starts from PID 0 and no masks. Values above 0xFFFF are clamped, so "70000" reads as 65535. The
// pending strings copy the displayed ones, so a field left untouched keeps its key and a PID
// without a key starts with nothing to delete.
void LoadKeyEntryForPid(KeyEntryState& state, std::string_view pidText, const kt3::FixedKeyTable& keys,
                        PidTextRule rule) {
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
  state.pendingOddKey = state.displayedOddKey;
  state.pendingEvenKey = state.displayedEvenKey;
}

Refusal CommitPendingKeys(const KeyEntryState& state, const std::array<std::uint16_t, 32>& pids,
                          kt3::FixedKeyTable& keys, TestWords testWords) {
  // Entry 5, if free, gets PID 5. Entries already in use are left as they are.
  if (testWords == TestWords::Check && state.pendingOddKey == kOddWord && state.pendingEvenKey == kEvenWord) {
    for (std::size_t i = 0; i < kKeyEntries; ++i)
      if (keys.keyPids[i] == kFreeKeyPid) keys.keyPids[i] = static_cast<std::uint16_t>(i);
    return std::nullopt;
  }
  // PID 0 is never eligible for keys; with an empty PID field the current
  // PID is 0 and its empty pending strings would otherwise delete PID 0's keys.
  if (state.currentKeyPid < 1 || state.currentKeyPid > kMaxPid) return std::nullopt;
  const auto pid = static_cast<std::uint16_t>(state.currentKeyPid);
  // A PID not in the editor's table stores nothing. Its pending keys wait for a later commit once
  // the PID has been added.
  if (std::find(pids.begin(), pids.end(), pid) == pids.end()) return std::nullopt;
  // The odd key is committed first. If the even key is then refused, the odd key is already
  // stored.
  if (Refusal refusal = CommitOne(keys, pid, state.pendingOddKey, kOdd)) return refusal;
  return CommitOne(keys, pid, state.pendingEvenKey, kEven);
}

// ---------------------------------------------------------------- fixed key dialog

std::string FixedKeyDialogModel::pidText() const {
  // PID 256 shows as "256 (0x100)".
  char text[32];
  std::snprintf(text, sizeof text, "%d (0x%x)", state_.currentKeyPid,
                static_cast<unsigned>(state_.currentKeyPid));
  return text;
}

// The test words are taken as typed, with no key check.
Refusal FixedKeyDialogModel::ok(const KeyFields& fields) {
  if (fields.odd == kOddWord && fields.even == kEvenWord) {
    state_.pendingOddKey = fields.odd;
    state_.pendingEvenKey = fields.even;
    return std::nullopt;
  }
  // The mask leaves the pending string as it is, and empty text sets it to delete. Only the other
  // texts must pass CheckKeyText.
  const auto take = [](const std::string& field, std::string& pending, const Parity& parity) -> Refusal {
    if (field == kKeyMask) return std::nullopt;
    if (!field.empty())
      if (Refusal refusal = CheckKeyText(field, parity)) return refusal;
    pending = field;
    return std::nullopt;
  };
  // The odd field is taken before the even one is checked. An even refusal leaves the new odd key
  // pending while the dialog stays open.
  if (Refusal refusal = take(fields.odd, state_.pendingOddKey, kOdd)) return refusal;
  return take(fields.even, state_.pendingEvenKey, kEven);
}

// A masked field becomes empty. A field that is not 16 hex characters is left unchanged. Check
// byte 3 is the sum of bytes 0 to 2 modulo 256, so 80 90 10 gives 20. Byte 7 works the same way
// over bytes 4 to 6.
KeyFields FixedKeyDialogModel::ConvertToDvb(KeyFields fields) {
  for (std::string* field : {&fields.odd, &fields.even}) {
    if (*field == kKeyMask) {
      field->clear();
      continue;
    }
    if (field->size() != kKeyTextLength || !OnlyOf(*field, kKeyChars)) continue;
    std::array<std::uint8_t, 8> b = KeyBytes(*field);
    b[3] = static_cast<std::uint8_t>(b[0] + b[1] + b[2]);
    b[7] = static_cast<std::uint8_t>(b[4] + b[5] + b[6]);
    // Each snprintf writes two digits and a terminator that the next one overwrites. The last
    // terminator ends the 16-character text.
    char text[kKeyTextLength + 1];
    for (std::size_t i = 0; i < b.size(); ++i) std::snprintf(text + 2 * i, 3, "%02x", b[i]);
    *field = text;
  }
  return fields;
}

// ---------------------------------------------------------------- key management

KeyManagementModel::KeyManagementModel(const kt3::FixedKeyTable& keys,
                                       const std::array<std::uint16_t, 32>& pids)
    : keys_(keys), pids_(pids) {
  // One row per used entry, in entry order. Used means the PID appears in the editor's PID table.
  for (std::size_t i = 0; i < kKeyEntries; ++i) {
    const std::uint16_t pid = keys_.keyPids[i];
    if (pid == kFreeKeyPid) continue;
    Row row;
    row.pid = pid;
    row.odd = keys_.keyParities[i] != 0;
    row.used = std::find(pids_.begin(), pids_.end(), pid) != pids_.end();
    row.label = kt3console::PidText(pid);
    rows_.push_back(std::move(row));
  }
}

// Frees only the first entry matching the row's PID and parity. Two rows with the same PID and
// parity therefore free two different entries.
void KeyManagementModel::remove(std::size_t row) {
  const Row& r = rows_[row];
  for (std::size_t i = 0; i < kKeyEntries; ++i) {
    if (Holds(keys_, i, r.pid, r.odd ? 1 : 0)) {
      FreeEntry(keys_, i);
      break;
    }
  }
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
  modified_ = true;
}

Refusal KeyManagementModel::removeSelected(std::vector<int> selected) {
  if (selected.empty()) return Plain(kNoKeysSelectedText, kUpperErrorTitle);
  // Sorting in descending order means erasing one row never shifts the positions still to be
  // removed. After the sort, duplicates sit next to each other, so {1, 3, 1} becomes {3, 1}.
  std::sort(selected.rbegin(), selected.rend());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  for (int row : selected)
    if (row >= 0 && static_cast<std::size_t>(row) < rows_.size()) remove(static_cast<std::size_t>(row));
  return std::nullopt;
}

void KeyManagementModel::removeUnused() {
  // Walks backwards so that each erase leaves the rows still to visit at the same positions.
  for (std::size_t row = rows_.size(); row-- > 0;)
    if (!rows_[row].used) remove(row);
}

// Marks the table modified only if some entry was actually freed. On an already empty table,
// Cancel then closes without asking.
void KeyManagementModel::removeAll() {
  for (std::size_t i = 0; i < kKeyEntries; ++i) {
    if (keys_.keyPids[i] == kFreeKeyPid) continue;
    FreeEntry(keys_, i);
    modified_ = true;
  }
  rows_.clear();
}

// Nothing when no row was removed, so the caller leaves its working keys alone.
std::optional<kt3::FixedKeyTable> KeyManagementModel::ok() const {
  if (!modified_) return std::nullopt;
  return keys_;
}

// Asks the operator only after something was removed.
bool KeyManagementModel::mayCancel(kt3console::Ui& ui) const {
  return !modified_ || kt3console::ConfirmDiscard(ui);
}

// ---------------------------------------------------------------- key button

bool RunKeyButton(KeyEntryState& state, std::string_view pidText, const std::array<std::uint16_t, 32>& pids,
                  kt3::FixedKeyTable& keys, const KeyButtonRules& rules, KeyDialogs& dialogs,
                  kt3console::Ui& ui) {
  // A full table takes priority over any PID check. The key management dialog runs, its table
  // replaces the working keys only if its OK removed something, and the pending keys are committed
  // either way.
  if (!HasFreeKeyEntry(keys)) {
    Show(ui, Plain(kFreeSomeKeysText, kKeyErrorTitle));
    if (auto freed = dialogs.keyManagement(keys, pids)) keys = *freed;
    CommitAndTell(state, pids, keys, rules.testWords, ui);
    return true;
  }
  // An empty PID field also resets the current key PID, so a later commit stores nothing.
  if (pidText.empty()) {
    state.currentKeyPid = 0;
    Show(ui, Plain(rules.noPidText, kUpperErrorTitle));
    return false;
  }
  // The current key PID comes from the last LoadKeyEntryForPid call. 0 means the field was empty
  // or unreadable, and above kMaxPid is out of range.
  if (state.currentKeyPid == 0 || state.currentKeyPid > kMaxPid) {
    Show(ui, Plain(kNotEligibleText, kUpperErrorTitle));
    return false;
  }
  // Commits whatever the dialog left pending, however the dialog was closed.
  dialogs.fixedKeys(state);
  CommitAndTell(state, pids, keys, rules.testWords, ui);
  return true;
}

// Clearing the pending string marks that key for deletion. The commit applies it at once if the
// PID is in the table, and otherwise it stays pending.
void DeletePendingKey(KeyEntryState& state, bool odd, const std::array<std::uint16_t, 32>& pids,
                      kt3::FixedKeyTable& keys, TestWords testWords, kt3console::Ui& ui) {
  (odd ? state.pendingOddKey : state.pendingEvenKey).clear();
  CommitAndTell(state, pids, keys, testWords, ui);
}

}  // namespace kt3editors
