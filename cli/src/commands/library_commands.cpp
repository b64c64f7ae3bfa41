// SPDX-License-Identifier: Apache-2.0
// version and discover: the commands that open no receiver.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "commands/commands.h"
#include "json/device_info_json.h"
#include "kt3comm/api.h"
#include "output.h"
#include "session.h"

namespace kt3::cli {

namespace {

// The text form pads month and day to two digits, so a month of 4 prints as 04, and the year takes
// at least four places.
constexpr const char* kVersionFormat = "Communication Library version %d.%d %02d/%02d/%4d";

int RunVersion(const Invocation& run) {
  // The five values start at 0, so any the library leaves unset print as 0 in both the JSON and
  // the text form.
  int major = 0, minor = 0, month = 0, day = 0, year = 0;
  GetLibraryVersion(major, minor, month, day, year);
  // snprintf stops at the buffer's size, so a longer text is cut short rather than written past
  // the end.
  char text[96];
  std::snprintf(text, sizeof text, kVersionFormat, major, minor, month, day, year);
  run.output.Result(Json{{"major", major}, {"minor", minor}, {"month", month}, {"day", day}, {"year", year}},
                    std::string(text) + "\n", {});
  return 0;
}

// Lines of a receivers file (address, MAC address, status port), the kind
// as a comment, so that what discover prints can be given to --receivers.
int RunDiscover(const Invocation& run) {
  const auto settings = MakeLibrarySettings(run.options);
  // The second argument is true only when standard error is a terminal and --trace is off.
  const DeviceList list = Discover(*settings, isatty(STDERR_FILENO) == 1 && !run.options.trace);
  // An empty search only adds a note; the result is still printed, as an empty array or as empty
  // text, and the exit code stays 0.
  if (list.count == 0) run.output.Note(NothingFoundText());
  Json receivers = Json::array();
  std::string text;
  for (int i = 0; i < list.count; ++i) {
    const Json r = DeviceInfoToJson(list.devices[i]);
    receivers.push_back(r);
    // dump() writes the number fields without quotes, while get<std::string>() drops the quotes of
    // the strings, so a line reads as address, MAC address and port, then the kind after #.
    text += r["ip"].get<std::string>() + "  " + r["mac"].get<std::string>() + "  " + r["statusPort"].dump() +
            "  # kind " + r["kind"].dump() + " " + r["kindName"].get<std::string>() + "\n";
  }
  run.output.Result(receivers, text, {});
  return 0;
}

}  // namespace

// The callbacks only record which command to run, and Several::No means each of these commands
// runs once rather than once per receiver.
void AddLibraryCommands(CLI::App& app, CommandContext& context) {
  CLI::App* version = app.add_subcommand("version", "Print the communication library's version");
  version->callback(
      [&context] { context.command = Command{.several = Several::No, .prepare = Directly(RunVersion)}; });
  NoteProgramOptions(*version, kUsesJson);
  CLI::App* discover = app.add_subcommand(
      "discover",
      "List the receivers whose status reports arrive on the ten status ports (about 12 to 15 s), one a "
      "line as --receivers reads them: address, MAC address, status port, then the kind after #. --json: "
      "ip, mac, statusPort, kind, kindName, which --receivers reads too");
  discover->callback(
      [&context] { context.command = Command{.several = Several::No, .prepare = Directly(RunDiscover)}; });
  NoteProgramOptions(*discover, kUsesJson);
}

}  // namespace kt3::cli
