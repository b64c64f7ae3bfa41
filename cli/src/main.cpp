// SPDX-License-Identifier: Apache-2.0
// kt3ctl: every function of the receiver communication library from a shell.
#include <CLI/CLI.hpp>
#include <iostream>

#include "commands/commands.h"
#include "errors.h"
#include "help_text.h"
#include "kt3console/core_dumps.h"
#include "output.h"
#include "session.h"

namespace {

constexpr const char* kFooter =
    "Exit status: 0 success; 1 a library call failed (\"error 0x400C: <meaning>\" on stderr) or the "
    "output could not be written; 2 usage errors, bad input files and missing settings (nothing is sent).\n"
    "Password (authenticated kinds 7, 9-15): --password-file FILE (first line), or KT3_PASSWORD, or a "
    "prompt without echo on a terminal. It is never taken as an argument and never printed.\n"
    "Without --ip the receiver is found by discovery, which must find exactly one.\n"
    "The options of kt3ctl --help (--json, --ip, --trace, ...) may come before or after the command; "
    "kt3ctl help COMMAND shows a command's own.";

void AddGlobalOptions(CLI::App& app, kt3::cli::GlobalOptions& o) {
  app.add_flag("--json", o.json, "JSON output; what get --json prints, set accepts unchanged");
  app.add_flag("--trace", o.trace, "Print every datagram sent and received on stderr");
  // Checked as it is read, so that --ip '' is refused instead of meaning "discover".
  app.add_option("--ip", o.ip, "Receiver address A.B.C.D (else: discovery)")
      ->check(CLI::Validator(
          [](const std::string& text) { return kt3::cli::ReceiverAddressProblem(text, "--ip"); }, "",
          "receiver address"));
  app.add_option("--mac", o.mac, "Receiver MAC address XX:XX:XX:XX:XX:XX (optional)");
  app.add_option("--status-port", o.statusPort, "Local port where the receiver's status arrives")
      ->capture_default_str();
  app.add_option("--timeout-ms", o.timeoutMs, "How long opening waits for a status report")
      ->capture_default_str();
  app.add_option("--password-file", o.passwordFile, "File whose first line is the receiver password");
  app.add_option("--bind-address", o.bindAddress,
                 "Local address of the status listeners (diagnostics, tests)")
      ->envname("KT3_BIND_ADDRESS")
      ->capture_default_str();
}

void AddCommands(CLI::App& app, kt3::cli::CommandContext& context) {
  using namespace kt3::cli;
  AddLibraryCommands(app, context);
  AddStatusCommands(app, context);
  AddWatchCommand(app, context);
  AddPidCommands(app, context);
  AddProgramTableCommands(app, context);
  AddFixedKeyCommands(app, context);
  AddRemapCommands(app, context);
  AddTrapCommands(app, context);
  AddNetworkTuningCommands(app, context);
  AddPasswordRebootCommands(app, context);
  AddConfigCommands(app, context);
  AddFirmwareCommands(app, context);
}

int Run(int argc, char** argv) {
  kt3::cli::CommandContext context;
  std::vector<std::string> helpWords;
  CLI::App app("kt3ctl: manage KT3 receivers from a shell", "kt3ctl");
  app.formatter(kt3::cli::MakeHelpFormatter());
  app.fallthrough();  // the shared options may follow the command
  app.require_subcommand(1);
  // The program's own version; "kt3ctl version" prints the library's.
  app.set_version_flag("--version", std::string("kt3ctl ") + KT3_VERSION, "Print kt3ctl's version and exit");
  AddGlobalOptions(app, context.options);
  AddCommands(app, context);
  kt3::cli::AddHelpCommand(app, helpWords, context.action);
  // Set after the commands, which would each inherit it: it belongs to the
  // program's help alone.
  app.footer(kFooter);

  if (argc <= 1) {
    // Nothing asked: what there is to ask, rather than a bare complaint.
    std::cerr << app.help();
    return kt3::cli::kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() != 0) {
      const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
      if (const auto unknown = kt3::cli::UnknownCommandText(app, args)) {
        std::cerr << "kt3ctl: " << *unknown << '\n';
        return kt3::cli::kExitUsage;
      }
    }
    const int status = app.exit(e);
    return status == 0 ? 0 : kt3::cli::kExitUsage;
  }
  try {
    return context.action ? context.action() : kt3::cli::kExitUsage;
  } catch (const kt3::cli::CommandError& e) {
    std::cerr << e.what() << '\n';
    return e.exitCode();
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << '\n';
    return kt3::cli::kExitLibraryFailure;
  }
}

}  // namespace

int main(int argc, char** argv) {
  kt3console::DisableCoreDumps();
  const int status = Run(argc, argv);
  // A backup or a table that never reached its file is a failure, whatever
  // the command itself thought of its run.
  if (const auto problem = kt3::cli::FinishStandardOutput()) {
    std::cerr << "kt3ctl: " << *problem << '\n';
    return status == kt3::cli::kExitSuccess ? kt3::cli::kExitLibraryFailure : status;
  }
  return status;
}
