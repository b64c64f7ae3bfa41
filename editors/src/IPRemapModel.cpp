// SPDX-License-Identifier: Apache-2.0
#include "kt3editors/IPRemapModel.h"

#include <algorithm>
#include <functional>

#include "kt3comm/address_text.h"
#include "kt3comm/validators.h"
#include "kt3editors/entry.h"

namespace kt3editors {
namespace {

// Capacity of the rule table: `add` refuses a new rule once this many exist, and `build` copies at
// most this many into the table it sends.
constexpr std::size_t kSlots = 16;
constexpr const char* kErrorTitle = "ERROR";
constexpr const char* kOriginalBlankText = "Original destination IP address must not be blank!";
constexpr const char* kNewBlankText = "New destination IP address must not be blank!";
constexpr const char* kMaskBlankText = "Mask must not be blank!";
constexpr const char* kNotMulticastText = "Original destination IP address is not a valid multicast address!";
constexpr const char* kNewInvalidText = "New destination IP address is not a valid address!";
constexpr const char* kMaskInvalidText = "Mask entered is not a valid mask!";
constexpr const char* kTtlText = "Enter a TTL value in the range 0-255!";
constexpr const char* kDuplicateText = "Entry matches a rule already in the table!";
constexpr const char* kFullText = "The table is full!";
constexpr const char* kSelectOneText = "You must select a single rule from the list.";
constexpr const char* kNoRowsText = "No rows are selected!";
constexpr const char* kRepeatedFormat =
    "Rule %d repeats an earlier rule (same original IP, new IP and mask); the receiver refuses such a table. "
    "Nothing was sent.";
constexpr const char* kRefusedFormat =
    "Rule %d cannot be sent: an address that starts with 0 must be 0.0.0.0, and the mask must be "
    "contiguous. Nothing was sent.";
constexpr const char* kReadFailedText =
    "Error downloading the IP Remap Table from KT3.\n Please make sure the device is accessible over the "
    "network, and that you are using the correct password\n\nSelect <Abort> to return to main menu.\nSelect "
    "<Retry> to attempt operation again.\nSelect <Ignore> to create a new IP Remap Table.";
constexpr const char* kReadFailedTitle = "Error";
constexpr const char* kWriteFailedText =
    "Unable to upload the new IP Remap Rules to the receiver \n Please make sure the device is accessible "
    "over "
    "the network, and that you are using the correct password ";

// Every rule refusal carries the upper-case "ERROR" title.
EditorMessage RuleError(const char* text) { return EditorMessage{text, kErrorTitle}; }

// Only the three addresses are compared; TTL and action are ignored, so two rules that differ only
// in TTL or action count as the same rule here, both in `add` and in `build`.
bool SameAddresses(const kt3::IpRemapRule& a, const kt3::IpRemapRule& b) {
  return a.originalIp == b.originalIp && a.newIp == b.newIp && a.mask == b.mask;
}

// The library's own rules for a single rule: alone in a table, it passes
// exactly when nothing in it is refused.
bool LibraryTakes(const kt3::IpRemapRule& rule) {
  kt3::IpRemapTable table;
  // The other slots keep the table's default values, so the library's verdict is on this one rule
  // among those defaults.
  table.rules[0] = rule;
  return kt3::ValidateIpRemapTable(table) == kt3::kSuccess;
}

// The library's mask rule, asked through a rule that holds only the mask.
bool LibraryTakesMask(const kt3::Ipv4& mask) {
  kt3::IpRemapRule rule;
  rule.mask = mask;
  return LibraryTakes(rule);
}

}  // namespace

bool IPRemapModel::open(const EditorContext& context) {
  kt3console::Ui& ui = context.ui;
  kt3console::ReceiverLink& link = context.link;
  kt3::IpRemapTable table;
  // `ReadWithRetry` repeats the read while the user asks to retry. Abort leaves the editor
  // unopened; Ignore starts an empty table with no rules and the default enabled flag.
  const ReadOutcome read = ReadWithRetry(ui, ErrorMessage(kReadFailedText, kReadFailedTitle),
                                         [&] { return link.GetIpRemapTable(table); });
  if (read == ReadOutcome::Abort) return false;
  RemapEdit edit;
  if (read == ReadOutcome::Read) {
    edit.enabled = table.remapEnabled != 0;
    // A rule whose original IP starts with 0 is taken as an unused slot and dropped, so the
    // working list holds only used rules, packed in slot order.
    for (const kt3::IpRemapRule& rule : table.rules)
      if (rule.originalIp[0] != 0) edit.rules.push_back(rule);
  }
  // Any previously shown row index belonged to the old list, so it is forgotten once the new edit
  // is in place.
  edit_.opened(edit);
  forgetShownRow();
  return true;
}

// Each row has five columns: original IP, new IP, mask, TTL and action name. An action index
// outside `kRemapActions` shows as an empty cell rather than reading past the list.
std::vector<std::array<std::string, 5>> IPRemapModel::rows() const {
  std::vector<std::array<std::string, 5>> out;
  for (const kt3::IpRemapRule& r : edit_.working().rules)
    out.push_back({kt3::FormatIpv4(r.originalIp), kt3::FormatIpv4(r.newIp), kt3::FormatIpv4(r.mask),
                   FormatUnsigned(r.ttl), r.action < kRemapActions.size() ? kRemapActions[r.action] : ""});
  return out;
}

RemapFields IPRemapModel::clicked(std::size_t row, const std::vector<std::size_t>& selected) {
  RemapFields fields;
  const auto& rules = edit_.working().rules;
  // A click past the last rule (for example on blank space) clears the shown row and returns blank
  // fields, which also disables Change.
  if (row >= rules.size()) {
    forgetShownRow();
    return fields;
  }
  shownRow_ = row;
  selectionChanged(selected);
  const kt3::IpRemapRule& r = rules[row];
  fields.originalIp = r.originalIp;
  fields.newIp = r.newIp;
  fields.mask = r.mask;
  fields.ttl = FormatUnsigned(r.ttl);
  // -1 tells the form that no listed action matches, so none is picked.
  fields.action = r.action < kRemapActions.size() ? r.action : -1;
  return fields;
}

void IPRemapModel::selectionChanged(const std::vector<std::size_t>& selected) {
  // Change is enabled only while the one selected row is the row whose values fill the fields.
  // Selecting a second row, or a different one, disables it.
  changeEnabled_ = shownRow_ && selected.size() == 1 && selected[0] == *shownRow_;
}

IPRemapModel::Checked IPRemapModel::Check(const RemapFields& f) {
  Checked c;
  if (!f.originalIp) {
    c.refusal = RuleError(kOriginalBlankText);
  } else if (!f.newIp) {
    c.refusal = RuleError(kNewBlankText);
  } else if (!f.mask) {
    c.refusal = RuleError(kMaskBlankText);
  } else if ((*f.originalIp)[0] < 224 || (*f.originalIp)[0] > 239) {
    c.refusal = RuleError(kNotMulticastText);
  } else if ((*f.newIp)[0] == 0) {
    c.refusal = RuleError(kNewInvalidText);
  } else if (!LibraryTakesMask(*f.mask)) {
    c.refusal = RuleError(kMaskInvalidText);
  } else if (const auto ttl = ParseNumber(f.ttl, {NumberBase::Decimal, 0, 255}); !ttl) {
    c.refusal = RuleError(kTtlText);
  } else {
    c.rule.originalIp = *f.originalIp;
    c.rule.newIp = *f.newIp;
    c.rule.mask = *f.mask;
    c.rule.ttl = static_cast<std::uint8_t>(*ttl);
    // An action the list cannot name is stored as 0.
    c.rule.action = f.action >= 0 && f.action < static_cast<int>(kRemapActions.size())
                        ? static_cast<std::uint8_t>(f.action)
                        : 0;
  }
  return c;
}

Refusal IPRemapModel::add(const RemapFields& fields) {
  // The shown row is forgotten even when the rule is refused, so Change stays off until a row is
  // clicked again.
  forgetShownRow();
  const Checked c = Check(fields);
  if (c.refusal) return c.refusal;
  auto& rules = edit_.working().rules;
  // The duplicate test comes before the capacity test, so a duplicate typed into a full table
  // reports the duplicate.
  if (std::any_of(rules.begin(), rules.end(), [&](const auto& r) { return SameAddresses(r, c.rule); }))
    return RuleError(kDuplicateText);
  if (rules.size() >= kSlots) return RuleError(kFullText);
  rules.push_back(c.rule);
  return std::nullopt;
}

Refusal IPRemapModel::change(const RemapFields& fields, const std::vector<std::size_t>& selected) {
  auto& rules = edit_.working().rules;
  // The fields hold the clicked row's values: writing them over any other
  // row would lose that row.
  if (!shownRow_ || selected.size() != 1 || selected[0] != *shownRow_ || *shownRow_ >= rules.size())
    return RuleError(kSelectOneText);
  // No duplicate check is made here; a changed row that copies another is caught by `build` before
  // sending.
  const Checked c = Check(fields);
  if (c.refusal) return c.refusal;
  // Success ends the pairing between fields and row, so a second Change needs a fresh click.
  rules[*shownRow_] = c.rule;
  forgetShownRow();
  return std::nullopt;
}

Refusal IPRemapModel::remove(const std::vector<std::size_t>& selected) {
  if (selected.empty()) return RuleError(kNoRowsText);
  // Sorting from highest to lowest and dropping repeats lets each erase leave the lower indexes
  // unshifted. For example, {1, 3, 3} becomes {3, 1}. Indexes past the end are skipped.
  std::vector<std::size_t> rows = selected;
  std::sort(rows.begin(), rows.end(), std::greater<>());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  auto& rules = edit_.working().rules;
  for (std::size_t row : rows)
    if (row < rules.size()) rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(row));
  forgetShownRow();
  return std::nullopt;
}

void IPRemapModel::removeAll() {
  edit_.working().rules.clear();
  forgetShownRow();
}

IPRemapModel::Built IPRemapModel::build() const {
  Built built;
  const RemapEdit& w = edit_.working();
  // Slots after the last rule keep the table's default values.
  built.table.remapEnabled = w.enabled ? 1 : 0;
  for (std::size_t i = 0; i < w.rules.size() && i < kSlots; ++i) {
    kt3::IpRemapRule rule = w.rules[i];
    // An action the list cannot name is written as "No Rule".
    if (rule.action >= kRemapActions.size()) rule.action = 0;
    built.table.rules[i] = rule;
  }
  // Changing a row into a copy of another is allowed while editing; the
  // receiver's library refuses the table without saying why, so say it here.
  for (std::size_t q = 0; q < w.rules.size() && !built.refusal; ++q) {
    // Pairs are scanned with q rising, so the first repeat reported is the lowest-numbered later
    // copy, counted from 1. If rules 1 and 3 match, the message names rule 3.
    for (std::size_t p = 0; p < q; ++p)
      if (SameAddresses(w.rules[p], w.rules[q])) {
        built.refusal = RuleError(FormatText(kRepeatedFormat, static_cast<int>(q + 1)).c_str());
        break;
      }
    // The library is asked about the copy in `built.table`, whose action is already normalised,
    // not about the working rule.
    if (!built.refusal && !LibraryTakes(built.table.rules[q]))
      built.refusal = RuleError(FormatText(kRefusedFormat, static_cast<int>(q + 1)).c_str());
  }
  return built;
}

bool IPRemapModel::apply(const EditorContext& context) {
  kt3console::Ui& ui = context.ui;
  kt3console::ReceiverLink& link = context.link;
  // Whatever the outcome, the shown row is forgotten.
  forgetShownRow();
  const Built built = build();
  // A refused table is never sent; the working rules stay as they are for the user to correct.
  if (built.refusal) {
    Show(ui, *built.refusal);
    return false;
  }
  if (CallBusy(ui, [&] { return link.SetIpRemapTable(built.table); }) != kt3::kSuccess) {
    Show(ui, EditorMessage{kWriteFailedText, kReadFailedTitle});
    return false;
  }
  // `edit_.applied()` runs only after the receiver accepts the write.
  edit_.applied();
  Show(ui, EditorMessage{kAppliedText, kAppliedTitle, MessageIcon::Information});
  return true;
}

}  // namespace kt3editors
