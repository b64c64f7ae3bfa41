// SPDX-License-Identifier: Apache-2.0
// remap get, remap set FILE.
#include "commands/commands.h"
#include "input_file.h"
#include "json/ip_remap_json.h"
#include "output.h"
#include "session.h"

namespace kt3::cli {

namespace {

// Opens a session with credentials, reads the whole remap table and emits its JSON form only.
int RunRemapGet(const GlobalOptions& options) {
  const auto session = Session::Open(options, Credentials::Needed);
  IpRemapTable table;
  session->Check(GetIpRemapTable(session->handle(), table));
  Emit(options, IpRemapToJson(table));
  return 0;
}

int RunRemapSet(const GlobalOptions& options, const std::string& file) {
  // The file is parsed before the session opens, so a format error stops the command before the
  // receiver is contacted.
  const IpRemapTable table = ReadRecordFile(file, IpRemapFromJson);
  const auto session = Session::Open(options, Credentials::Needed);
  session->CheckWrite(SetIpRemapTable(session->handle(), table));
  Confirm(options, "IP remap table written.");
  return 0;
}

}  // namespace

// The kinds listed in the help come from the library's table declaration, tables::kIpRemap.kinds.
void AddRemapCommands(CLI::App& app, CommandContext& context) {
  CLI::App* remap = AddGroup(app, "remap",
                             "IP remap table (" + KindsText(tables::kIpRemap.kinds) +
                                 "). JSON: remapEnabled, rules [{action (0 none, 1 normal, "
                                 "2 forward, 3 discard), ttl, originalIp, newIp, mask}] x 16");
  // The get and set closures capture context by reference and read its options and file path only
  // when they run, after parsing.
  remap->add_subcommand("get", "Read the IP remap table")->callback([&context] {
    context.action = [&context] { return RunRemapGet(context.options); };
  });
  AddFileCommand(*remap, "set", "Write the IP remap table", context)->callback([&context] {
    context.action = [&context] { return RunRemapSet(context.options, context.file); };
  });
}

}  // namespace kt3::cli
