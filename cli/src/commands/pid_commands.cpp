// SPDX-License-Identifier: Apache-2.0
// pids get, pids set FILE.
#include <memory>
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
void ReportKindRules(Output& output, const PidTable& asFiled, PidTable asSent, unsigned kind) {
  ApplyListTypes(asSent);
  std::vector<std::string> changes;
  CollectChanges(PidTableToJson(asFiled), PidTableToJson(asSent), "", changes);
  if (changes.empty()) return;
  output.Note("The rules of the " + std::string(KindName(kind)) + " (kind " + std::to_string(kind) +
              ") changed what the file held; the receiver holds:");
  for (const std::string& change : changes) output.Note("  " + change);
}

// "N PIDs set: 256, 257, ..." from the table's JSON form, whatever its layout.
std::string PidSummary(const Json& table) {
  constexpr std::size_t kShown = 6;
  std::size_t count = 0;
  std::string shown;
  for (const Json& pid : table["pids"]) {
    if (!pid.is_number_unsigned() || pid.get<unsigned>() == kEmptyPid) continue;
    if (count < kShown) shown += (count == 0 ? ": " : ", ") + pid.dump();
    ++count;
  }
  if (count > kShown) shown += ", ...";
  return std::to_string(count) + (count == 1 ? " PID set" : " PIDs set") + shown;
}

int RunPidsGet(const Invocation& run) {
  const auto session = Session::Open(run, Credentials::Needed);
  PidTable table = EmptyTableOfLayout(PidLayoutOfKind(session->kind()));
  session->Check(GetPidTable(session->handle(), table));
  const Json json = PidTableToJson(table);
  Emit(run, json, PidSummary(json));
  return 0;
}

ReceiverAction PreparePidsSet(const CommandContext& context) {
  auto records =
      std::make_shared<const FileRecords<PidTable>>(ReadRecordsFile(context.file, PidTableFromJson, context.addresses));
  return [records](const Invocation& run) {
    PidTable table = records->For(run.options.ip);
    const auto session = Session::Open(run, Credentials::Needed);
    CheckFitsKind(table, session->kind());
    const PidTable asFiled = table;
    session->CheckWrite(SetPidTable(session->handle(), table));
    ReportKindRules(run.output, asFiled, table, session->kind());
    Confirm(run, "PID table written and read back.");
    return 0;
  };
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
  CLI::App* get = group->add_subcommand("get", "Read the PID table");
  get->callback([&context] { context.command = Command{.prepare = Directly(RunPidsGet)}; });
  NoteProgramOptions(*get, kUsesAll);
  AddFileCommand(*group, "set",
                 "Write the PID table; the receiver's echo and a read-back confirm it (kt3ctl pids --help "
                 "gives the meaning of pidTypes and destinationMasks)",
                 context)
      ->callback([&context] { context.command = Command{.prepare = [&context] { return PreparePidsSet(context); }}; });
  group->footer(kPidCodes);
}

}  // namespace kt3::cli
