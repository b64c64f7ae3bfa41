// SPDX-License-Identifier: Apache-2.0
// traps get, traps set FILE.
#include "commands/commands.h"
#include "input_file.h"
#include "json/traps_json.h"
#include "output.h"
#include "session.h"

namespace kt3::cli {

namespace {

// Opens a session that needs credentials, reads the receiver's trap settings into `settings` and
// prints them as JSON. The result code of the read goes through the session's Check before
// anything is emitted.
int RunTrapsGet(const GlobalOptions& options) {
  const auto session = Session::Open(options, Credentials::Needed);
  TrapSettings settings;
  session->Check(GetTraps(session->handle(), settings));
  Emit(options, TrapsToJson(settings));
  return 0;
}

int RunTrapsSet(const GlobalOptions& options, const std::string& file) {
  // The file is read and parsed before the session is opened, so a failure there comes before any
  // contact with the receiver.
  const TrapSettings settings = ReadRecordFile(file, TrapsFromJson);
  const auto session = Session::Open(options, Credentials::Needed);
  session->CheckWrite(SetTraps(session->handle(), settings));
  Confirm(options, "Trap settings written.");
  return 0;
}

}  // namespace

void AddTrapCommands(CLI::App& app, CommandContext& context) {
  CLI::App* traps =
      AddGroup(app, "traps",
               "Trap settings (" + KindsText(tables::kTraps.kinds) +
                   "). JSON: monitoringInterval, trapIp, trapPort, "
                   "dataLockTrap, ethTxErrorTrap, tsUncorrectablesTrap, vberTrap, vberThreshold, "
                   "tsUncorrectablesThreshold, ethTxErrorThreshold");
  traps->add_subcommand("get", "Read the trap settings")->callback([&context] {
    // The callback runs while the command line is parsed and only stores the action. `context` is
    // captured by reference and read when the action runs, so it must outlive parsing.
    context.action = [&context] { return RunTrapsGet(context.options); };
  });
  AddFileCommand(*traps, "set", "Write the trap settings", context)->callback([&context] {
    // `context.file` is read when the action runs, not when this callback is set.
    context.action = [&context] { return RunTrapsSet(context.options, context.file); };
  });
}

}  // namespace kt3::cli
