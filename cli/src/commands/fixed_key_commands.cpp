// SPDX-License-Identifier: Apache-2.0
// keys get, keys set FILE.
#include "commands/cipher_check.h"
#include "commands/commands.h"
#include "input_file.h"
#include "json/fixed_keys_json.h"
#include "output.h"
#include "session.h"

namespace kt3::cli {

namespace {

// The table is read with credentials and printed as JSON.
int RunKeysGet(const GlobalOptions& options) {
  const auto session = Session::Open(options, Credentials::Needed);
  FixedKeyTable table;
  session->Check(GetFixedKeys(session->handle(), table));
  Emit(options, FixedKeysToJson(table));
  return 0;
}

int RunKeysSet(const GlobalOptions& options, const std::string& file) {
  // The file is parsed first and the cipher settings checked next, so a bad file or missing
  // settings stop the run before the receiver is opened.
  const FixedKeyTable table = ReadRecordFile(file, FixedKeysFromJson);
  RequireCipherSettings();
  const auto session = Session::Open(options, Credentials::Needed);
  // CheckWrite is used for the write, where the read uses Check.
  session->CheckWrite(SetFixedKeys(session->handle(), table));
  Confirm(options, "Fixed keys written.");
  return 0;
}

}  // namespace

void AddFixedKeyCommands(CLI::App& app, CommandContext& context) {
  // The help lists the kinds that have the table, taken from tables::kFixedKeys.
  CLI::App* keys = AddGroup(app, "keys",
                            "Fixed key table (" + KindsText(tables::kFixedKeys.kinds) +
                                "). JSON: keys (64 x 16 hex digits), keyParities "
                                "(1 odd, 0 even), keyPids (8191 free)");
  keys->add_subcommand("get", "Read the fixed key table")->callback([&context] {
    context.action = [&context] { return RunKeysGet(context.options); };
  });
  AddFileCommand(*keys, "set", "Write the fixed key table (needs the cipher settings)", context)
      ->callback(
          [&context] { context.action = [&context] { return RunKeysSet(context.options, context.file); }; });
}

}  // namespace kt3::cli
