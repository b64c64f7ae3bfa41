// SPDX-License-Identifier: Apache-2.0
// The tables kt3ctl reads and writes whole: "GROUP get" prints one, "GROUP set
// FILE" writes the JSON form get --json printed. One row per table; the kinds
// its help quotes come from the library's declaration of the table.
#include "commands/cipher_check.h"
#include "commands/commands.h"
#include "input_file.h"
#include "json/fixed_keys_json.h"
#include "json/ip_remap_json.h"
#include "json/program_tables_json.h"
#include "json/traps_json.h"
#include "output.h"
#include "session.h"

namespace kt3::cli {

namespace {

template <typename Record>
struct TableCommand {
  const char* group;
  const ReceiverTable& table;
  // The group's help: "TITLE (kinds ...). JSON: FIELDS".
  const char* title;
  const char* lastKindSeparator;
  const char* jsonFields;
  const char* getHelp;
  const char* setHelp;
  const char* written;  // what set confirms
  ResultCode (*get)(ReceiverHandle, Record&);
  ResultCode (*set)(ReceiverHandle, const Record&);
  Json (*toJson)(const Record&);
  Record (*fromJson)(const Json&);
  // The write encrypts with the cipher settings, checked before opening.
  bool needsCipher = false;
};

// clang-format off
const TableCommand<PatTable> kPatCommand{
    .group = "pat",
    .table = tables::kPat,
    .title = "Program association table",
    .lastKindSeparator = ", ",
    .jsonFields = "programNumbers, pmtPids",
    .getHelp = "Read the PAT",
    .setHelp = "Write the PAT",
    .written = "PAT written.",
    .get = GetPat,
    .set = SetPat,
    .toJson = PatToJson,
    .fromJson = PatFromJson};

const TableCommand<CamProgramList> kCamCommand{
    .group = "cam",
    .table = tables::kCamPrograms,
    .title = "CAM programs and watchdog",
    .lastKindSeparator = " and ",
    .jsonFields = "camPrograms, camProgramInfo (reported by the receiver, ignored by set)",
    .getHelp = "Read the CAM program list",
    .setHelp = "Write the CAM program list",
    .written = "CAM programs written and confirmed by the status report.",
    .get = GetCamPrograms,
    .set = SetCamPrograms,
    .toJson = CamProgramsToJson,
    .fromJson = CamProgramsFromJson};

const TableCommand<FixedKeyTable> kKeysCommand{
    .group = "keys",
    .table = tables::kFixedKeys,
    .title = "Fixed key table",
    .lastKindSeparator = ", ",
    .jsonFields = "keys (64 x 16 hex digits), keyParities (1 odd, 0 even), keyPids (8191 free)",
    .getHelp = "Read the fixed key table",
    .setHelp = "Write the fixed key table (needs the cipher settings)",
    .written = "Fixed keys written.",
    .get = GetFixedKeys,
    .set = SetFixedKeys,
    .toJson = FixedKeysToJson,
    .fromJson = FixedKeysFromJson,
    .needsCipher = true};

const TableCommand<IpRemapTable> kRemapCommand{
    .group = "remap",
    .table = tables::kIpRemap,
    .title = "IP remap table",
    .lastKindSeparator = ", ",
    .jsonFields = "remapEnabled, rules [{action (0 none, 1 normal, 2 forward, 3 discard), ttl, originalIp, "
                  "newIp, mask}] x 16",
    .getHelp = "Read the IP remap table",
    .setHelp = "Write the IP remap table",
    .written = "IP remap table written.",
    .get = GetIpRemapTable,
    .set = SetIpRemapTable,
    .toJson = IpRemapToJson,
    .fromJson = IpRemapFromJson};

const TableCommand<TrapSettings> kTrapsCommand{
    .group = "traps",
    .table = tables::kTraps,
    .title = "Trap settings",
    .lastKindSeparator = ", ",
    .jsonFields = "monitoringInterval, trapIp, trapPort, dataLockTrap, ethTxErrorTrap, tsUncorrectablesTrap, "
                  "vberTrap, vberThreshold, tsUncorrectablesThreshold, ethTxErrorThreshold",
    .getHelp = "Read the trap settings",
    .setHelp = "Write the trap settings",
    .written = "Trap settings written.",
    .get = GetTraps,
    .set = SetTraps,
    .toJson = TrapsToJson,
    .fromJson = TrapsFromJson};
// clang-format on

template <typename Record>
int RunGet(const TableCommand<Record>& command, const GlobalOptions& options) {
  const auto session = Session::Open(options, Credentials::Needed);
  Record record;
  session->Check(command.get(session->handle(), record));
  Emit(options, command.toJson(record));
  return 0;
}

template <typename Record>
int RunSet(const TableCommand<Record>& command, const GlobalOptions& options, const std::string& file) {
  const Record record = ReadRecordFile(file, command.fromJson);
  if (command.needsCipher) RequireCipherSettings();
  const auto session = Session::Open(options, Credentials::Needed);
  session->CheckWrite(command.set(session->handle(), record));
  Confirm(options, command.written);
  return 0;
}

template <typename Record>
CLI::App* AddTable(CLI::App& app, CommandContext& context, const TableCommand<Record>& command) {
  CLI::App* group =
      AddGroup(app, command.group,
               std::string(command.title) + " (" + KindsText(command.table.kinds, command.lastKindSeparator) +
                   "). JSON: " + command.jsonFields);
  group->add_subcommand("get", command.getHelp)->callback([&context, &command] {
    context.action = [&context, &command] { return RunGet(command, context.options); };
  });
  AddFileCommand(*group, "set", command.setHelp, context)->callback([&context, &command] {
    context.action = [&context, &command] { return RunSet(command, context.options, context.file); };
  });
  return group;
}

}  // namespace

void AddTableCommands(CLI::App& app, CommandContext& context) {
  AddTable(app, context, kPatCommand);
  AddCamCommands(*AddTable(app, context, kCamCommand), context);
  AddTable(app, context, kKeysCommand);
  AddTable(app, context, kRemapCommand);
  AddTable(app, context, kTrapsCommand);
}

}  // namespace kt3::cli
