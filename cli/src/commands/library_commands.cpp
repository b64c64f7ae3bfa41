// SPDX-License-Identifier: Apache-2.0
// version and discover: the commands that open no receiver.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "commands/commands.h"
#include "json/device_info_json.h"
#include "kt3comm/api.h"
#include "output.h"
#include "session.h"

namespace kt3::cli {

namespace {

constexpr const char* kVersionFormat = "Communication Library version %d.%d %02d/%02d/%4d";

int RunVersion(const GlobalOptions& options) {
  int major = 0, minor = 0, month = 0, day = 0, year = 0;
  GetLibraryVersion(major, minor, month, day, year);
  if (options.json) {
    PrintJson(Json{{"major", major}, {"minor", minor}, {"month", month}, {"day", day}, {"year", year}});
  } else {
    char text[96];
    std::snprintf(text, sizeof text, kVersionFormat, major, minor, month, day, year);
    std::cout << text << '\n';
  }
  return 0;
}

int RunDiscover(const GlobalOptions& options) {
  const auto settings = MakeLibrarySettings(options);
  const DeviceList list = Discover(*settings, isatty(STDERR_FILENO) == 1 && !options.trace);
  if (list.count == 0) std::cerr << NothingFoundText() << '\n';
  Json receivers = Json::array();
  for (int i = 0; i < list.count; ++i) receivers.push_back(DeviceInfoToJson(list.devices[i]));
  if (options.json) {
    PrintJson(receivers);
    return 0;
  }
  for (const auto& r : receivers) {
    std::cout << r["ip"].get<std::string>() << "  " << r["mac"].get<std::string>() << "  port "
              << r["statusPort"] << "  kind " << r["kind"] << " " << r["kindName"].get<std::string>() << '\n';
  }
  return 0;
}

}  // namespace

void AddLibraryCommands(CLI::App& app, CommandContext& context) {
  app.add_subcommand("version", "Print the communication library's version")->callback([&context] {
    context.action = [&context] { return RunVersion(context.options); };
  });
  app.add_subcommand(
         "discover",
         "List the receivers whose status reports arrive on the ten status ports (about 12 to 15 s): "
         "ip, mac, statusPort, kind, kindName")
      ->callback([&context] { context.action = [&context] { return RunDiscover(context.options); }; });
}

}  // namespace kt3::cli
