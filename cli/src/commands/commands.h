// SPDX-License-Identifier: Apache-2.0
// The kt3ctl commands, one group per file. Each Add* function registers its
// subcommands; the chosen one leaves its work in `action`, which main runs
// after the whole command line has been parsed.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <string>

#include "options.h"

namespace kt3::cli {

// watch: the receiver's status interval (100 ms to 10 min), the lines to
// print (0: until interrupted) and the form.
inline constexpr int kWatchIntervalMinMs = 100;
inline constexpr int kWatchIntervalMaxMs = 600000;
struct WatchOptions {
  int intervalMs = 1000;  // what receivers send at unless configured otherwise
  std::int64_t count = 0;
  bool csv = false;
};

struct CommandContext {
  GlobalOptions options;
  std::function<int()> action;
  std::string file;          // the FILE argument of the set commands
  long number = 0;           // the N argument of cam watchdog
  bool withNetwork = false;  // config load --with-network
  std::string outputDir;     // config save --output-dir
  bool keepGoing = false;    // firmware --keep-going
  bool nextReport = false;   // status --next
  // firmware: where the select goes, how long the bootloader may take to announce itself.
  std::string broadcast = "255.255.255.255";
  std::string bootloaderIp;  // empty: the receiver's own address
  int announceTimeoutMs = 60000;
  WatchOptions watch;
};

void AddLibraryCommands(CLI::App& app, CommandContext& context);  // version, discover
void AddStatusCommands(CLI::App& app, CommandContext& context);
void AddWatchCommand(CLI::App& app, CommandContext& context);
void AddPidCommands(CLI::App& app, CommandContext& context);
// The tables read and written whole: pat, cam, keys, remap, traps.
void AddTableCommands(CLI::App& app, CommandContext& context);
// cam watchdog and cam reset, under the cam group.
void AddCamCommands(CLI::App& cam, CommandContext& context);
void AddNetworkTuningCommands(CLI::App& app, CommandContext& context);
void AddPasswordRebootCommands(CLI::App& app, CommandContext& context);
void AddConfigCommands(CLI::App& app, CommandContext& context);  // config save, config load
void AddFirmwareCommands(CLI::App& app, CommandContext& context);
// True once Ctrl-C ended a firmware download: no further receiver is started.
bool FirmwareInterrupted();

// A "group get" / "group set FILE" pair under one parent command.
CLI::App* AddGroup(CLI::App& app, const std::string& name, const std::string& description);
CLI::App* AddFileCommand(CLI::App& group, const std::string& name, const std::string& description,
                         CommandContext& context);

}  // namespace kt3::cli
