// SPDX-License-Identifier: Apache-2.0
// The PAT editor (window "Talvex"): programs and the PIDs of their program map
// tables, shown as two side-by-side lists whose row r belongs to one program.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kt3comm/records.h"
#include "kt3editors/editor_context.h"
#include "kt3editors/editor_message.h"
#include "kt3editors/table_editor.h"

namespace kt3editors {

inline constexpr const char* kPatTitle = "Talvex";
inline constexpr const char* kPatNote =
    "After removing programs from the PAT you will need to manually remove entries from the PID and CAM "
    "tables "
    "that may be affected by changes you make here.";
inline constexpr const char* kPatEntryGroup = "PAT Entry";
inline constexpr const char* kPatProgramLabel = "Prog #";
inline constexpr const char* kPatPmtLabel = "PMT PID";
inline constexpr const char* kPatAddLabel = "Add";
inline constexpr const char* kPatDeleteLabel = "Delete";
inline constexpr const char* kPatDeleteAllLabel = "Delete All";
inline constexpr const char* kPatProgramHeading = "Program #";
inline constexpr const char* kPatPmtHeading = "PMT PID";
inline constexpr const char* kPatHint = "Right click to edit.";
inline constexpr const char* kPatInsertLabel = "Insert";
inline constexpr const char* kPatEditLabel = "Edit";

// One row of the two lists; nothing is an empty label (typing abandoned or
// refused).
struct PatRow {
  std::optional<std::uint16_t> program;
  std::optional<std::uint16_t> pmtPid;
  bool operator==(const PatRow&) const = default;
};

// The working copy: the lists, and the table kept in step with them (which
// slot a new program takes depends on the slots that deletions emptied).
struct PatEdit {
  kt3::PatTable table{};
  std::vector<PatRow> rows;
  bool operator==(const PatEdit&) const = default;
};

enum class PatList { Program, PmtPid };

class PATCfgModel {
 public:
  // GetPat under the wait cursor; a failed read offers Abort, Retry and
  // Ignore (a new, empty table). False when the operator chose Abort.
  bool open(const EditorContext& context);

  // The lists and the table kept in step with them.
  const PatEdit& form() const { return edit_.working(); }
  const std::vector<PatRow>& rows() const { return edit_.working().rows; }
  const kt3::PatTable& table() const { return edit_.working().table; }
  // The label of a row in a list: "%u (0x%x)", or empty.
  std::string label(std::size_t row, PatList list) const;
  bool unsaved() const { return edit_.unsaved(); }
  bool mayClose(const EditorContext& context) const { return edit_.mayClose(context.ui); }

  // The "Add" button with the two fields. The caller empties both fields
  // afterwards and puts the focus on "Prog #".
  Refusal add(const std::string& program, const std::string& pmtPid);

  // Menu "Insert" or "Add": an empty row at the first free slot's position,
  // open for typing its program number; the row, or the refusal.
  struct Started {
    Refusal refusal;
    std::size_t row = 0;
  };
  Started beginInsert();
  std::optional<std::size_t> addingRow() const { return addingRow_; }

  // In-place typing of a row's label ended. While a row is being added, a
  // taken program number is followed by the PMT PID of the same row, and a
  // taken PMT PID ends the adding and refills both lists from the table.
  Refusal programTyped(std::size_t row, const std::string& text);
  Refusal pmtTyped(std::size_t row, const std::string& text);
  // Typing left without a value (Escape): the row stays with an empty label.
  void typingAbandoned() { addingRow_.reset(); }

  // "Delete" with the selections of both lists (rows of "Program #" first).
  Refusal remove(const std::vector<std::size_t>& programRows, const std::vector<std::size_t>& pmtRows);
  void removeAll();

  // Rebuilds the table from the lists and writes it. True when the editor
  // closes with success.
  bool apply(const EditorContext& context);
  // The table Apply would send, or the refusal.
  struct Built {
    Refusal refusal;
    kt3::PatTable table{};
  };
  Built build() const;

 private:
  void refill();
  TableEditor<PatEdit> edit_;
  std::optional<std::size_t> addingRow_;
};

}  // namespace kt3editors
