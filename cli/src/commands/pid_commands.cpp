// pids get, pids set FILE.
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
  session->Check(SetPidTable(session->handle(), table));
  Confirm(options, "PID table written and read back.");
  return 0;
}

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
  AddFileCommand(*group, "set", "Write the PID table; the receiver's echo and a read-back confirm it",
                 context)
      ->callback(
          [&context] { context.action = [&context] { return RunPidsSet(context.options, context.file); }; });
}

}  // namespace kt3::cli
