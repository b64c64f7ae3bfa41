// SPDX-License-Identifier: Apache-2.0
// pids get, pids set FILE.
#include <iostream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "errors.h"
#include "input_file.h"
#include "json/pid_table_json.h"
#include "output.h"
#include "session.h"

namespace kt3::cli {

namespace {

PidTable EmptyTableOfLayout(PidLayout layout) {
  switch (layout) {
    case PidLayout::Masks:
      return PidTableMasks{};
    case PidLayout::PerPidDestination:
      return PidTablePerPid{};
    case PidLayout::List:
      break;
  }
  return PidTableList{};
}

std::uint32_t PidCountOf(const PidTable& table) {
  if (const auto* t = std::get_if<PidTablePerPid>(&table)) return t->pidCount;
  if (const auto* t = std::get_if<PidTableList>(&table)) return t->pidCount;
  return 0;
}

// The file's layout must be the receiver's, and its count must fit the
// receiver's capacity; both are known only once the receiver is open.
void CheckFitsKind(const PidTable& table, unsigned kind) {
  const PidLayout wanted = PidLayoutOfKind(kind);
  if (LayoutOf(table) != wanted) {
    ThrowUsage(std::string("the file holds a PID table of the ") + PidLayoutName(LayoutOf(table)) +
               " layout, but the " + KindName(kind) + " (kind " + std::to_string(kind) + ") uses the " +
               PidLayoutName(wanted) + " layout; nothing was sent");
  }
  const std::uint32_t count = PidCountOf(table);
  const int capacity = PidCapacityOfKind(kind);
  if (wanted != PidLayout::Masks && capacity > 0 && count > static_cast<std::uint32_t>(capacity)) {
    ThrowUsage("pidCount: value " + std::to_string(count) + " is out of range 0.." +
               std::to_string(capacity) + " for the " + KindName(kind) + "; nothing was sent");
  }
}

// The list kinds are always sent MPE for every entry in use.
constexpr std::uint8_t kTypeMpe = 1;

void ApplyListTypes(PidTable& table) {
  auto* t = std::get_if<PidTableList>(&table);
  if (t == nullptr) return;
  for (std::size_t i = 0; i < t->pids.size() && i < t->pidCount; ++i) {
    if (t->pids[i] != kEmptyPid) t->pidTypes[i] = kTypeMpe;
  }
}

// "path: old -> new" for every value that differs between two JSON forms of
// the same layout.
void CollectChanges(const Json& before, const Json& after, const std::string& path,
                    std::vector<std::string>& changes) {
  if (before.is_object() && after.is_object()) {
    for (const auto& [key, value] : before.items()) {
      if (after.contains(key)) CollectChanges(value, after[key], FieldPath(path, key), changes);
    }
  } else if (before.is_array() && after.is_array()) {
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
      CollectChanges(before[i], after[i], IndexPath(path, i), changes);
  } else if (before != after) {
    changes.push_back(path + ": " + before.dump() + " -> " + after.dump());
  }
}

// The library applies the kind's rules to the table it sends (stream mode
// routes to the first destination, some kinds take MPE only, the list kinds
// take every PID as MPE); the operator learns of it now, not at the next get.
void ReportKindRules(const PidTable& asFiled, PidTable asSent, unsigned kind) {
  ApplyListTypes(asSent);
  std::vector<std::string> changes;
  CollectChanges(PidTableToJson(asFiled), PidTableToJson(asSent), "", changes);
  if (changes.empty()) return;
  std::cerr << "The rules of the " << KindName(kind) << " (kind " << kind
            << ") changed what the file held; the receiver holds:\n";
  for (const std::string& change : changes) std::cerr << "  " << change << "\n";
}

int RunPidsGet(const GlobalOptions& options) {
  const auto session = Session::Open(options, Credentials::Needed);
  PidTable table = EmptyTableOfLayout(PidLayoutOfKind(session->kind()));
  session->Check(GetPidTable(session->handle(), table));
  Emit(options, PidTableToJson(table));
  return 0;
}

int RunPidsSet(const GlobalOptions& options, const std::string& file) {
  PidTable table = ReadRecordFile(file, PidTableFromJson);
  const auto session = Session::Open(options, Credentials::Needed);
  CheckFitsKind(table, session->kind());
  const PidTable asFiled = table;
  session->CheckWrite(SetPidTable(session->handle(), table));
  ReportKindRules(asFiled, table, session->kind());
  Confirm(options, "PID table written and read back.");
  return 0;
}

// The numbers of the JSON form, which the receivers define.
constexpr const char* kPidCodes =
    "pidTypes: 0 RAW (transport packets), 1 MPE (IP datagrams taken out of MPE sections), 2 PES; "
    "entry 0 of the masks layout may also hold 3, the whole transport stream, or 4, the whole transport "
    "stream without NULL packets (both go to destinations[0]). pids: 8191 marks an empty entry.\n"
    "destinationMasks: one bit per destination, the most significant first: bit 15 (0x8000, 32768) is "
    "destinations[0], bit 14 (0x4000) destinations[1], ..., bit 0 (0x0001) destinations[15]; 49152 "
    "(0xC000) sends the PID to destinations[0] and destinations[1].";

}  // namespace

void AddPidCommands(CLI::App& app, CommandContext& context) {
  CLI::App* group =
      AddGroup(app, "pids",
               "PID table. JSON by layout: masks (kinds 7, 10-15) pids, pidTypes, "
               "destinationMasks, destinations [{ip,port}]; per-PID (kinds 6, 8) pids, "
               "pidDestinations, pidTypes, pidCount; list (kinds 3, 4, 5, 9) pids, pidTypes, pidCount");
  group->add_subcommand("get", "Read the PID table")->callback([&context] {
    context.action = [&context] { return RunPidsGet(context.options); };
  });
  AddFileCommand(*group, "set",
                 "Write the PID table; the receiver's echo and a read-back confirm it (kt3ctl pids --help "
                 "gives the meaning of pidTypes and destinationMasks)",
                 context)
      ->callback(
          [&context] { context.action = [&context] { return RunPidsSet(context.options, context.file); }; });
  group->footer(kPidCodes);
}

}  // namespace kt3::cli
