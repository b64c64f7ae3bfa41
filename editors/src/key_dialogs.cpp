// SPDX-License-Identifier: Apache-2.0
#include "kt3editors/key_dialogs.h"

#include <algorithm>
#include <cstdio>

#include "key_text.h"
#include "kt3console/display_text.h"
#include "kt3console/editor_conventions.h"

namespace kt3editors {
namespace {

using namespace keytext;

constexpr const char* kNoKeysSelectedText = "No keys are selected!";

}  // namespace

// ---------------------------------------------------------------- fixed key dialog

std::string FixedKeyDialogModel::pidText() const {
  // Shows the PID in decimal and hex, so 256 becomes "256 (0x100)".
  char text[32];
  std::snprintf(text, sizeof text, "%d (0x%x)", state_.currentKeyPid,
                static_cast<unsigned>(state_.currentKeyPid));
  return text;
}

Refusal FixedKeyDialogModel::ok(const KeyFields& fields) {
  // When both fields hold the test words they are stored as pending without the key check.
  if (fields.odd == kOddWord && fields.even == kEvenWord) {
    state_.pendingOddKey = fields.odd;
    state_.pendingEvenKey = fields.even;
    return std::nullopt;
  }
  // The mask leaves the pending key untouched, an empty field clears it so a later commit frees
  // that key, and any other text must pass CheckKeyText first.
  const auto take = [](const std::string& field, std::string& pending, const Parity& parity) -> Refusal {
    if (field == kKeyMask) return std::nullopt;
    if (!field.empty())
      if (Refusal refusal = CheckKeyText(field, parity)) return refusal;
    pending = field;
    return std::nullopt;
  };
  // Odd goes first; if it is refused the even field is not looked at, but if even is refused the
  // odd pending key has already changed.
  if (Refusal refusal = take(fields.odd, state_.pendingOddKey, kOdd)) return refusal;
  return take(fields.even, state_.pendingEvenKey, kEven);
}

bool FixedKeyDialogModel::apply(const EditorContext& context) {
  // Checks the model's own fields_, not fields passed in, and shows the refusal before returning
  // false.
  const Refusal refusal = ok(fields_);
  if (refusal) Show(context.ui, *refusal);
  return !refusal;
}

KeyFields FixedKeyDialogModel::ConvertToDvb(KeyFields fields) {
  for (std::string* field : {&fields.odd, &fields.even}) {
    if (*field == kKeyMask) {
      field->clear();
      continue;
    }
    // Text that is not a well-formed key is left unchanged rather than refused.
    if (field->size() != kKeyTextLength || !OnlyOf(*field, kKeyChars)) continue;
    std::array<std::uint8_t, 8> b = KeyBytes(*field);
    // Byte 3 becomes the low 8 bits of the sum of bytes 0 to 2, and byte 7 likewise for bytes 4 to
    // 6; bytes 01 02 03 give 06, and FF FF 02 give 00.
    b[3] = static_cast<std::uint8_t>(b[0] + b[1] + b[2]);
    b[7] = static_cast<std::uint8_t>(b[4] + b[5] + b[6]);
    char text[kKeyTextLength + 1];
    // Each snprintf writes two lowercase hex digits and a terminating zero that the next pair
    // overwrites; the last zero ends the string.
    for (std::size_t i = 0; i < b.size(); ++i) std::snprintf(text + 2 * i, 3, "%02x", b[i]);
    *field = text;
  }
  return fields;
}

// ---------------------------------------------------------------- key management

KeyManagementModel::KeyManagementModel(const kt3::FixedKeyTable& keys,
                                       const std::array<std::uint16_t, 32>& pids)
    : keys_(keys), pids_(pids) {
  // One row per used entry, in table order; a row counts as used when its PID is in the pids list.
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

// Frees only the first entry matching the row's PID and parity, so a second entry with the same
// pair stays in the table while its row is gone.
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
  // An empty selection is the only case refused.
  if (selected.empty()) return Plain(kNoKeysSelectedText, kUpperErrorTitle);
  // Descending order lets each erase leave the indices of the rows still to remove unchanged;
  // unique then drops repeated indices, which sorting has made adjacent.
  std::sort(selected.rbegin(), selected.rend());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  for (int row : selected)
    if (row >= 0 && static_cast<std::size_t>(row) < rows_.size()) remove(static_cast<std::size_t>(row));
  return std::nullopt;
}

void KeyManagementModel::removeUnused() {
  // Walks from the last row down so erasing a row never shifts one still to be visited.
  for (std::size_t row = rows_.size(); row-- > 0;)
    if (!rows_[row].used) remove(row);
}

void KeyManagementModel::removeAll() {
  for (std::size_t i = 0; i < kKeyEntries; ++i) {
    if (keys_.keyPids[i] == kFreeKeyPid) continue;
    FreeEntry(keys_, i);
    // The flag is set only if some entry was actually freed, yet the rows are cleared either way.
    modified_ = true;
  }
  rows_.clear();
}

std::optional<kt3::FixedKeyTable> KeyManagementModel::ok() const {
  // No table means nothing changed, so the caller can keep what it has.
  if (!modified_) return std::nullopt;
  return keys_;
}

bool KeyManagementModel::mayClose(const EditorContext& context) const {
  // Asks about discarding only when there are changes to lose.
  return !modified_ || kt3console::ConfirmDiscard(context.ui);
}

}  // namespace kt3editors
