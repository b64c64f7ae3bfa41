// SPDX-License-Identifier: Apache-2.0
#include "commands/commands.h"

#include <charconv>
#include <string>
#include <vector>

namespace kt3::cli {

namespace {

// Words are joined with ", ": {"--ip", "--mac"} gives "--ip, --mac", and an empty list gives an
// empty string.
std::string Join(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : ", ") + w;
  return text;
}

}  // namespace

// The order is fixed regardless of the bits. kUsesAll lists --ip, --mac, --status-port,
// --receivers, --jobs, --password-file, --json, --timeout-ms, --bind-address and --trace. A uses
// of 0 leaves the footer as it was.
void NoteProgramOptions(CLI::App& command, unsigned uses) {
  std::vector<std::string> options;
  if ((uses & kUsesReceiver) != 0) options.insert(options.end(), {"--ip", "--mac", "--status-port"});
  if ((uses & kUsesSeveral) != 0) options.insert(options.end(), {"--receivers", "--jobs"});
  if ((uses & kUsesPassword) != 0) options.push_back("--password-file");
  if ((uses & kUsesJson) != 0) options.push_back("--json");
  if ((uses & kUsesReceiver) != 0) options.insert(options.end(), {"--timeout-ms", "--bind-address", "--trace"});
  if (options.empty()) return;
  const std::string line = "It also takes " + Join(options) + " (kt3ctl --help describes them).";
  const std::string& footer = command.get_footer();
  // An existing footer is kept, and the line is added below it.
  command.footer(footer.empty() ? line : footer + "\n" + line);
}

CLI::Validator NumberIn(long long min, long long max) {
  return CLI::Validator(
      [min, max](const std::string& text) -> std::string {
        long long value = 0;
        const char* end = text.data() + text.size();
        // from_chars skips no spaces and has to consume the whole text: "12x" stops early and " 5"
        // fails. An out-of-range value sets an error. NumberIn(1, 10) on "0" returns "expected a
        // whole number from 1 to 10, got \"0\"".
        const auto [at, error] = std::from_chars(text.data(), end, value);
        if (error == std::errc() && at == end && value >= min && value <= max) return {};
        return "expected a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
               ", got \"" + Printable(text) + "\"";
      },
      "", "number range");
}

CLI::App* AddGroup(CLI::App& app, const std::string& name, const std::string& description) {
  CLI::App* group = app.add_subcommand(name, description);
  // Exactly one subcommand is required, so the group name alone is refused.
  group->require_subcommand(1);
  return group;
}

CLI::App* AddFileCommand(CLI::App& group, const std::string& name, const std::string& description,
                         CommandContext& context) {
  CLI::App* command = group.add_subcommand(name, description);
  // Every set command writes into the shared context.file. FILE is required, and "-" reads stdin.
  command
      ->add_option("FILE", context.file,
                   "JSON file as the matching get --json prints it; - reads stdin. On several receivers "
                   "it may be what get --json printed for them: each takes the record of its address")
      ->required();
  NoteProgramOptions(*command, kUsesAll);
  return command;
}

}  // namespace kt3::cli
