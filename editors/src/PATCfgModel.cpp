// SPDX-License-Identifier: Apache-2.0
#include "kt3editors/PATCfgModel.h"

#include <algorithm>
#include <functional>

#include "kt3console/display_text.h"
#include "kt3editors/entry.h"

namespace kt3editors {
namespace {

// The number of slots that RowsOf and build walk in programNumbers and pmtPids.
constexpr std::size_t kSlots = 16;

// The two field rules read hex only when the text contains 0x, while the two label rules take
// decimal or hex. PMT PIDs stop one below kEmptyPid, so the free-slot marker can never be entered.
constexpr NumberRule kProgramField{NumberBase::HexWhenContains0x, 1, 65535};
constexpr NumberRule kPmtField{NumberBase::HexWhenContains0x, 1, kt3::kEmptyPid - 1};
constexpr NumberRule kProgramLabel{NumberBase::DecimalOrHex, 1, 65535};
constexpr NumberRule kPmtLabel{NumberBase::DecimalOrHex, 1, kt3::kEmptyPid - 1};

constexpr const char* kInvalidProgramText = "Invalid Program Number";
constexpr const char* kInvalidPmtText = "Invalid PMT PID";
constexpr const char* kBadValueTitle = "Bad Value";
constexpr const char* kErrorTitle = "Error";
constexpr const char* kListFullText = "Unable to add Program -- List Full";
constexpr const char* kListFullTitle = "List Full";
constexpr const char* kExistsText = "Program is already there!";
constexpr const char* kExistsTitle = "Program Exists!";
constexpr const char* kTableFullText = "The table is full!";
constexpr const char* kDuplicateText = "Duplicate Program Number";
constexpr const char* kNothingSelectedText = "No programs are selected!";
constexpr const char* kNothingSelectedTitle = "ERROR";
constexpr const char* kInvalidPatText = "There is a problem with this PAT!";
constexpr const char* kInvalidPatTitle = "Invalid PAT";
constexpr const char* kReadFailedText =
    "Error downloading the PAT from KT3.\n Please make sure the device is accessible over the network, and "
    "that "
    "you are using the correct password\n\nSelect <Abort> to return to main menu.\nSelect <Retry> to attempt "
    "operation again.\nSelect <Ignore> to create a new PAT.";
constexpr const char* kWriteFailedText =
    "Unable to upload the new PAT to the receiver \n Please make sure the device is accessible over the "
    "network, and that you are using the correct password ";

// Every PMT PID is set to the free marker. The program numbers keep the PatTable default.
kt3::PatTable EmptyPat() {
  kt3::PatTable table;
  table.pmtPids.fill(kt3::kEmptyPid);
  return table;
}

// A slot with program number 0 is free and is skipped. The rows therefore list the used slots in
// slot order, and a row index equals its slot index only while no free slot comes before it.
std::vector<PatRow> RowsOf(const kt3::PatTable& table) {
  std::vector<PatRow> rows;
  for (std::size_t s = 0; s < kSlots; ++s)
    if (table.programNumbers[s] != 0) rows.push_back({table.programNumbers[s], table.pmtPids[s]});
  return rows;
}

// The first slot holding `program` (0: the first free slot).
std::optional<std::size_t> SlotOf(const kt3::PatTable& table, std::uint16_t program) {
  const auto* found = std::find(table.programNumbers.begin(), table.programNumbers.end(), program);
  if (found == table.programNumbers.end()) return std::nullopt;
  return static_cast<std::size_t>(found - table.programNumbers.begin());
}

std::optional<std::uint16_t> Parse(const std::string& text, const NumberRule& rule) {
  const auto value = ParseNumber(text, rule);
  if (!value) return std::nullopt;
  // The cast loses nothing, because every rule here caps the value at 65535 or below.
  return static_cast<std::uint16_t>(*value);
}

}  // namespace

// ReadWithRetry lets the operator retry the download. Abort keeps the editor closed, and Ignore
// discards whatever the failed read left in table and starts from an empty PAT.
bool PATCfgModel::open(const EditorContext& context) {
  kt3::PatTable table = EmptyPat();
  const ReadOutcome read = ReadWithRetry(context.ui, ErrorMessage(kReadFailedText, kErrorTitle),
                                         [&] { return context.link.GetPat(table); });
  if (read == ReadOutcome::Abort) return false;
  if (read == ReadOutcome::Ignore) table = EmptyPat();
  edit_.opened(PatEdit{table, RowsOf(table)});
  // A half-finished insert from an earlier session must not carry over.
  addingRow_.reset();
  return true;
}

std::string PATCfgModel::label(std::size_t row, PatList list) const {
  // A row past the end, or a row whose value is unset, shows as an empty label.
  if (row >= rows().size()) return {};
  const auto& value = list == PatList::Program ? rows()[row].program : rows()[row].pmtPid;
  return value ? kt3console::PidText(*value) : std::string();
}

// The checks run in this order: program number, PMT PID, table full, program already present. So a
// bad program number is reported even when the table is full.
Refusal PATCfgModel::add(const std::string& programText, const std::string& pmtText) {
  const auto program = Parse(programText, kProgramField);
  if (!program) return ErrorMessage(kInvalidProgramText, kBadValueTitle);
  const auto pmt = Parse(pmtText, kPmtField);
  if (!pmt) return ErrorMessage(kInvalidPmtText, kBadValueTitle);
  PatEdit& w = edit_.working();
  const auto slot = SlotOf(w.table, 0);
  // A table counts as full either by row count or by lacking a free slot, because the rows can
  // hold a placeholder from beginInsert that has no slot of its own.
  if (w.rows.size() >= kSlots || !slot) return ErrorMessage(kListFullText, kListFullTitle);
  if (SlotOf(w.table, *program)) return ErrorMessage(kExistsText, kExistsTitle);
  w.table.programNumbers[*slot] = *program;
  w.table.pmtPids[*slot] = *pmt;
  // slot is the first free one, so in a table where rows and slots agree, exactly slot rows come
  // before it. Inserting at that index keeps the rows in slot order: with slots 0 and 2 used, the
  // new row goes in at index 1.
  const std::size_t at = std::min(*slot, w.rows.size());
  w.rows.insert(w.rows.begin() + static_cast<std::ptrdiff_t>(at), PatRow{program, pmt});
  return std::nullopt;
}

// Adds an empty placeholder row where the next program would land, but leaves the table alone.
// addingRow_ remembers that row until programTyped and pmtTyped fill it in, or a refusal or
// removal abandons it.
PATCfgModel::Started PATCfgModel::beginInsert() {
  PatEdit& w = edit_.working();
  const auto slot = SlotOf(w.table, 0);
  if (w.rows.size() >= kSlots || !slot) return {ErrorMessage(kTableFullText, kErrorTitle), 0};
  const std::size_t at = std::min(*slot, w.rows.size());
  w.rows.insert(w.rows.begin() + static_cast<std::ptrdiff_t>(at), PatRow{});
  addingRow_ = at;
  return {std::nullopt, at};
}

Refusal PATCfgModel::programTyped(std::size_t row, const std::string& text) {
  PatEdit& w = edit_.working();
  if (row >= w.rows.size()) return std::nullopt;
  const bool adding = addingRow_ == row;
  const auto program = Parse(text, kProgramLabel);
  Refusal refusal;
  // Duplicates are searched only when the text parsed. The row being edited is skipped, so
  // retyping its own number is allowed.
  for (std::size_t r = 0; program && r < w.rows.size(); ++r)
    if (r != row && w.rows[r].program == program) refusal = ErrorMessage(kDuplicateText, kErrorTitle);
  // An unparsable number overrides any duplicate message.
  if (!program) refusal = ErrorMessage(kInvalidProgramText, kErrorTitle);
  if (refusal) {
    // The row keeps its empty label; nothing more is asked for it.
    if (adding) addingRow_.reset();
    return refusal;
  }
  // A new row replaces program 0, so SlotOf finds the first free slot and claims it. An existing
  // row renames its own slot. A row that has no program also claims a free slot, and when no slot
  // is found only the row changes.
  const std::uint16_t replaced = adding ? 0 : w.rows[row].program.value_or(0);
  if (const auto slot = SlotOf(w.table, replaced)) w.table.programNumbers[*slot] = *program;
  w.rows[row].program = program;
  return std::nullopt;
}

Refusal PATCfgModel::pmtTyped(std::size_t row, const std::string& text) {
  PatEdit& w = edit_.working();
  if (row >= w.rows.size()) return std::nullopt;
  const bool adding = addingRow_ == row;
  // The insert ends here whether or not the PMT parses, so a bad PMT also leaves the placeholder
  // as an ordinary row.
  if (adding) addingRow_.reset();
  const auto pmt = Parse(text, kPmtLabel);
  if (!pmt) return ErrorMessage(kInvalidPmtText, kErrorTitle);
  // The table is updated only when the row's program number actually occupies a slot.
  if (w.rows[row].program)
    if (const auto slot = SlotOf(w.table, *w.rows[row].program)) w.table.pmtPids[*slot] = *pmt;
  w.rows[row].pmtPid = pmt;
  // After an insert the rows are rebuilt from the table, which puts the new program at its slot's
  // position and drops rows that never got a slot.
  if (adding) refill();
  return std::nullopt;
}

void PATCfgModel::refill() { edit_.working().rows = RowsOf(edit_.working().table); }

Refusal PATCfgModel::remove(const std::vector<std::size_t>& programRows,
                            const std::vector<std::size_t>& pmtRows) {
  // A selection in the program list wins. The PMT list's selection is used only when no program
  // row is selected.
  std::vector<std::size_t> selected = programRows.empty() ? pmtRows : programRows;
  if (selected.empty()) return EditorMessage{kNothingSelectedText, kNothingSelectedTitle};
  // Erasing from the highest index down keeps the indices still to be erased valid. Sorting first
  // lets unique drop repeats, so {1, 3, 1} becomes {3, 1}.
  std::sort(selected.begin(), selected.end(), std::greater<>());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  PatEdit& w = edit_.working();
  for (std::size_t row : selected) {
    if (row >= w.rows.size()) continue;
    if (w.rows[row].program) {
      if (const auto slot = SlotOf(w.table, *w.rows[row].program)) {
        w.table.programNumbers[*slot] = 0;
        // A freed slot keeps no PMT PID, or a later program would inherit it.
        w.table.pmtPids[*slot] = kt3::kEmptyPid;
      }
    }
    w.rows.erase(w.rows.begin() + static_cast<std::ptrdiff_t>(row));
  }
  addingRow_.reset();
  return std::nullopt;
}

void PATCfgModel::removeAll() {
  edit_.working() = PatEdit{EmptyPat(), {}};
  addingRow_.reset();
}

// Built from the rows, not from the table: row s fills slot s, so the programs are packed into the
// first slots, and slots without a row get program 0 and the free PMT marker. The first program
// whose PMT PID is unset or out of range stops the build with a refusal.
PATCfgModel::Built PATCfgModel::build() const {
  Built built;
  for (std::size_t s = 0; s < kSlots; ++s) {
    const PatRow row = s < rows().size() ? rows()[s] : PatRow{};
    const std::uint16_t program = row.program.value_or(0);
    const std::uint16_t pmt =
        row.pmtPid && *row.pmtPid >= 1 && *row.pmtPid < kt3::kEmptyPid ? *row.pmtPid : kt3::kEmptyPid;
    if (program != 0 && pmt == kt3::kEmptyPid) {
      built.refusal = ErrorMessage(kInvalidPatText, kInvalidPatTitle);
      return built;
    }
    built.table.programNumbers[s] = program;
    built.table.pmtPids[s] = pmt;
  }
  return built;
}

bool PATCfgModel::apply(const EditorContext& context) {
  kt3console::Ui& ui = context.ui;
  const Built built = build();
  if (built.refusal) {
    Show(ui, *built.refusal);
    return false;
  }
  if (CallBusy(ui, [&] { return context.link.SetPat(built.table); }) != kt3::kSuccess) {
    Show(ui, ErrorMessage(kWriteFailedText, kErrorTitle));
    return false;
  }
  // The working state is replaced with exactly what was sent, so rows and slots agree again after
  // a successful write.
  edit_.working() = PatEdit{built.table, RowsOf(built.table)};
  edit_.applied();
  Show(ui, EditorMessage{kAppliedText, kAppliedTitle, MessageIcon::Information});
  return true;
}

}  // namespace kt3editors
