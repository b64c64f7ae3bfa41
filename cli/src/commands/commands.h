// SPDX-License-Identifier: Apache-2.0
// The kt3ctl commands, one group per file. Each Add* function registers its
// subcommands; the chosen one leaves its Command in the context, which main
// runs after the whole command line has been parsed.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "options.h"
#include "output.h"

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

// What a command does on one receiver, printing through the invocation's output.
using ReceiverAction = std::function<int(const Invocation&)>;

// How a command takes a list of receivers.
enum class Several {
  No,          // it opens no receiver, or follows one (discover, watch)
  Parallel,    // each receiver on its own, --jobs at a time
  OneAtATime,  // they would share a port (the bootloader's)
};

// Which of the program's options a command reads, for its help.
enum Uses : unsigned {
  kUsesJson = 1,
  kUsesReceiver = 2,  // --ip, --mac, --status-port, --timeout-ms, --bind-address, --trace
  kUsesPassword = 4,  // --password-file
  kUsesSeveral = 8,   // --receivers, --jobs
  kUsesAll = 15,
};
// Ends the command's help with the program's options it reads.
void NoteProgramOptions(CLI::App& command, unsigned uses);

// A whole number from `min` to `max`, refused in words naming the range.
CLI::Validator NumberIn(long long min, long long max);

struct FleetTable {
  std::string header;
  std::function<std::string(const std::string& ip, const Json& record)> row;
  std::function<std::string(const std::string& ip, const std::string& reason)> failedRow;
};

struct Command {
  Several several = Several::Parallel;
  // Runs once, before any receiver is contacted: reads and checks input
  // files and folders (a usage error here is reported once) and returns the
  // work for each receiver.
  std::function<ReceiverAction()> prepare{};
  // On several receivers, text output as a table with a header line (status)
  // instead of one line per receiver; made after prepare, which checks what
  // it needs.
  std::function<FleetTable()> table{};
  // Several receivers: stop at the first failure, and stop when this says so.
  bool stopAtFirstFailure = false;
  std::function<bool()> stopWhen{};
};

// A command without anything to check before it contacts a receiver.
inline std::function<ReceiverAction()> Directly(ReceiverAction action) {
  return [action = std::move(action)] { return action; };
}

struct CommandContext {
  GlobalOptions options;
  std::optional<Command> command;
  // The addresses of the receivers the run works on, set before the
  // command's prepare step; empty when it finds its receiver by discovery.
  std::vector<std::string> addresses;
  bool several = false;  // a list of receivers, however long
  std::string file;          // the FILE argument of the set commands
  long number = 0;           // the N argument of cam watchdog
  bool withNetwork = false;  // config load --with-network
  std::string outputDir;     // config save --output-dir
  bool makeDir = false;      // config save --mkdir
  bool keepGoing = false;    // firmware --keep-going
  bool nextReport = false;   // status --next
  std::string columns;       // status --output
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
