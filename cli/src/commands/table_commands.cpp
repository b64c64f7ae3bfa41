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

#include <memory>
#include <string>
#include <vector>

namespace kt3::cli {

namespace {

// One instance holds everything a table group needs: help texts, the library's get and set calls,
// and the JSON and summary conversions. The instances below are namespace-scope constants, so the
// lambdas in AddTable and PrepareSet can hold references to them.
template <typename Record>
struct TableCommand {
  const char* group;
  // This is the library's declaration of the table; its kinds list is what the group's help
  // quotes.
  const ReceiverTable& table;
  // The group's help: "TITLE (kinds ...). JSON: FIELDS".
  const char* title;
  // This is the separator placed before the last kind in the help's list; the CAM group uses " and
  // ", the others ", ".
  const char* lastKindSeparator;
  const char* jsonFields;
  const char* getHelp;
  const char* setHelp;
  const char* written;  // what set confirms
  // These are the library calls that read and write one record through an open receiver handle.
  ResultCode (*get)(ReceiverHandle, Record&);
  ResultCode (*set)(ReceiverHandle, const Record&);
  // toJson gives what get prints; fromJson parses what set reads, and the same JSON form serves
  // both.
  Json (*toJson)(const Record&);
  Record (*fromJson)(const Json&);
  // One line for a run on several receivers; the full record is in --json.
  std::string (*summary)(const Record&);
  // The write encrypts with the cipher settings, checked before opening.
  bool needsCipher = false;
};

// "N things: a, b, c, ..." with the first few of them.
std::string Counted(std::size_t count, const char* one, const char* many, const std::vector<std::string>& items) {
  // With six items the text reads "6 programs: a, b, c, d, ..."; with exactly four there is no
  // trailing ellipsis.
  constexpr std::size_t kShown = 4;
  std::string text = std::to_string(count) + " " + (count == 1 ? one : many);
  for (std::size_t i = 0; i < items.size() && i < kShown; ++i) text += (i == 0 ? ": " : ", ") + items[i];
  if (items.size() > kShown) text += ", ...";
  return text;
}

// Counts only the entries that hold a program, and each one is shown with its PMT PID.
std::string PatSummary(const PatTable& t) {
  std::vector<std::string> programs;
  for (std::size_t i = 0; i < t.pmtPids.size(); ++i) {
    // An entry never filled reads as zeros; one cleared holds the empty PID.
    const bool unused = t.programNumbers[i] == 0 && (t.pmtPids[i] == 0 || t.pmtPids[i] == kEmptyPid);
    if (!unused) {
      programs.push_back(std::to_string(t.programNumbers[i]) + " (PMT PID " + std::to_string(t.pmtPids[i]) + ")");
    }
  }
  return Counted(programs.size(), "program", "programs", programs);
}

std::string CamSummary(const CamProgramList& list) {
  std::vector<std::string> programs;
  // A program number of 0 is taken as an unused slot and is not counted.
  for (const std::uint16_t p : list.camPrograms) {
    if (p != 0) programs.push_back(std::to_string(p));
  }
  return Counted(programs.size(), "CAM program", "CAM programs", programs);
}

std::string KeysSummary(const FixedKeyTable& t) {
  std::vector<std::string> pids;
  // Slots whose PID is the empty PID are free, so only the others count as keys in use.
  for (const std::uint16_t pid : t.keyPids) {
    if (pid != kEmptyPid) pids.push_back(std::to_string(pid));
  }
  return Counted(pids.size(), "key in use, for PID", "keys in use, for PIDs", pids);
}

std::string RemapSummary(const IpRemapTable& t) {
  std::size_t rules = 0;
  // A rule counts when its action is not 0, which the help lists as none.
  for (const IpRemapRule& r : t.rules) rules += r.action != 0 ? 1 : 0;
  return std::string("remapping ") + (t.remapEnabled ? "on" : "off") + ", " + std::to_string(rules) +
         (rules == 1 ? " rule" : " rules");
}

// As an example, with the data lock and VBER traps set the text ends "interval N, data lock, VBER
// on"; with none set it ends "none on".
std::string TrapsSummary(const TrapSettings& t) {
  std::vector<std::string> traps;
  if (t.dataLockTrap) traps.push_back("data lock");
  if (t.ethTxErrorTrap) traps.push_back("Ethernet errors");
  if (t.tsUncorrectablesTrap) traps.push_back("uncorrectables");
  if (t.vberTrap) traps.push_back("VBER");
  std::string text = "traps to " + FormatIpv4(t.trapIp) + ":" + std::to_string(t.trapPort) + ", interval " +
                     std::to_string(t.monitoringInterval) + ", ";
  if (traps.empty()) return text + "none on";
  for (std::size_t i = 0; i < traps.size(); ++i) text += (i == 0 ? "" : ", ") + traps[i];
  return text + " on";
}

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
    .fromJson = PatFromJson,
    .summary = PatSummary};

// Its help joins the last two kinds with " and " instead of a comma.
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
    .fromJson = CamProgramsFromJson,
    .summary = CamSummary};

// needsCipher makes set check the cipher settings before any receiver is opened.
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
    .summary = KeysSummary,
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
    .fromJson = IpRemapFromJson,
    .summary = RemapSummary};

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
    .fromJson = TrapsFromJson,
    .summary = TrapsSummary};
// clang-format on

template <typename Record>
int RunGet(const TableCommand<Record>& command, const Invocation& run) {
  // Credentials are needed even to read. The record goes out both as JSON and as the one-line
  // summary used for several receivers.
  const auto session = Session::Open(run, Credentials::Needed);
  Record record;
  session->Check(command.get(session->handle(), record));
  Emit(run, command.toJson(record), command.summary(record));
  return 0;
}

template <typename Record>
ReceiverAction PrepareSet(const TableCommand<Record>& command, const CommandContext& context) {
  // The file is read once, during prepare, and its records are shared by every receiver's action.
  auto records = std::make_shared<const FileRecords<Record>>(
      ReadRecordsFile(context.file, command.fromJson, context.addresses));
  // Only a refusal matters here, so the returned settings are ignored; a bad cipher setup stops
  // the run before anything is sent.
  if (command.needsCipher) RequireCipherSettings();
  // The lambda holds command by reference, which stays valid because every TableCommand it is
  // given is a namespace-scope constant.
  return [&command, records](const Invocation& run) {
    const Record& record = records->For(run.options.ip);
    const auto session = Session::Open(run, Credentials::Needed);
    session->CheckWrite(command.set(session->handle(), record));
    Confirm(run, command.written);
    return 0;
  };
}

template <typename Record>
CLI::App* AddTable(CLI::App& app, CommandContext& context, const TableCommand<Record>& command) {
  // The help reads "TITLE (kinds ...). JSON: FIELDS", with the kinds taken from the table
  // declaration.
  CLI::App* group =
      AddGroup(app, command.group,
               std::string(command.title) + " (" + KindsText(command.table.kinds, command.lastKindSeparator) +
                   "). JSON: " + command.jsonFields);
  CLI::App* get = group->add_subcommand("get", command.getHelp);
  get->callback([&context, &command] {
    context.command =
        Command{.prepare = Directly([&command](const Invocation& run) { return RunGet(command, run); })};
  });
  NoteProgramOptions(*get, kUsesAll);
  AddFileCommand(*group, "set", command.setHelp, context)->callback([&context, &command] {
    context.command = Command{.prepare = [&context, &command] { return PrepareSet(command, context); }};
  });
  // The group is returned so a caller can add further subcommands to it.
  return group;
}

}  // namespace

void AddTableCommands(CLI::App& app, CommandContext& context) {
  AddTable(app, context, kPatCommand);
  // The CAM group gets extra subcommands from AddCamCommands on top of get and set.
  AddCamCommands(*AddTable(app, context, kCamCommand), context);
  AddTable(app, context, kKeysCommand);
  AddTable(app, context, kRemapCommand);
  AddTable(app, context, kTrapsCommand);
}

}  // namespace kt3::cli
