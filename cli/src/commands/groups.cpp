// SPDX-License-Identifier: Apache-2.0
#include "commands/commands.h"

namespace kt3::cli {

CLI::App* AddGroup(CLI::App& app, const std::string& name, const std::string& description) {
  CLI::App* group = app.add_subcommand(name, description);
  group->require_subcommand(1);
  return group;
}

CLI::App* AddFileCommand(CLI::App& group, const std::string& name, const std::string& description,
                         CommandContext& context) {
  CLI::App* command = group.add_subcommand(name, description);
  command->add_option("FILE", context.file, "JSON file as the matching get --json prints it; - reads stdin")
      ->required();
  return command;
}

}  // namespace kt3::cli
