// SPDX-License-Identifier: Apache-2.0
// kt3ctl: every function of the receiver communication library from a shell.
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <limits>

#include "commands/commands.h"
#include "errors.h"
#include "fleet.h"
#include "help_text.h"
#include "kt3console/core_dumps.h"
#include "kt3console/file_io.h"
#include "output.h"
#include "session.h"

namespace {

constexpr const char* kFooter =
    "Exit status: 0 success; 1 a library call failed (\"kt3ctl: error 0x400C: <meaning>\" on stderr) or the "
    "output could not be written; 2 usage errors, bad input files and missing settings (nothing is sent); "
    "128 + N when signal N stopped a run on several receivers.\n"
    "Password (authenticated kinds 7, 9-15): --password-file FILE (first line), or KT3_PASSWORD, or a "
    "prompt without echo on a terminal. It is never taken as an argument and never printed.\n"
    "Without --ip the receiver is found by discovery, which must find exactly one.\n"
    "Status port: kinds 7 and 9-15 are asked for a report and kt3ctl binds no status port, so a console or "
    "kt3ctl watch on this host keeps every report. The older kinds (3-6, 8) are heard on their status port "
    "only, which takes their reports from another program listening on this host while kt3ctl runs; set "
    "their status destination to the subnet's broadcast address, which every listener hears, to run both.\n"
    "Several receivers (--ip A,B,C or --receivers FILE, which may be what discover prints): one line each, in "
    "the order given, starting with the address (status: a table; --json: one object a line with ip, ok and "
    "result or error {code, message}, which the matching set takes), then a summary on stderr; exit status 0 "
    "when all succeeded, 1 when any failed. config save takes --output-dir DIR, firmware runs one receiver at "
    "a time and stops at the first failure unless --keep-going.\n"
    "The options of kt3ctl --help (--json, --ip, --trace, ...) may come before or after the command; "
    "kt3ctl help COMMAND shows a command's own.";

void AddGlobalOptions(CLI::App& app, kt3::cli::GlobalOptions& o) {
  app.add_flag("--json", o.json, "JSON output; what get --json prints, set accepts unchanged");
  app.add_flag("--trace", o.trace, "Print every datagram sent and received on stderr");
  // An empty --ip is refused as it is read instead of meaning "discover"; each
  // address of a list is judged with the list.
  app.add_option("--ip", o.ip, "Receiver address A.B.C.D (else: discovery); A,B,C works on each of them")
      ->check(CLI::Validator(
          [](const std::string& text) {
            return text.empty() ? kt3::cli::ReceiverAddressProblem(text, "--ip") : std::string();
          },
          "", "receiver address"));
  app.add_option("--receivers", o.receiversFile,
                 "Work on every receiver in FILE (- for stdin): one a line, ADDRESS [MAC [STATUS-PORT]], "
                 "# starts a comment (what discover prints); or what discover --json prints");
  app.add_option("--jobs", o.jobs,
                 "With several receivers: how many are worked on at the same time (default: all of them, "
                 "up to 256)")
      ->check(kt3::cli::NumberIn(1, 1024));
  app.add_option("--mac", o.mac, "Receiver MAC address XX:XX:XX:XX:XX:XX (optional)");
  app.add_option("--status-port", o.statusPort, "Local port where the receiver's status arrives")
      ->check(kt3::cli::NumberIn(0, 65535))
      ->capture_default_str();
  app.add_option("--timeout-ms", o.timeoutMs,
                 "How long opening the receiver may take in all (asking it, then waiting for its report)")
      ->check(kt3::cli::NumberIn(1, std::numeric_limits<int>::max()))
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
  AddTableCommands(app, context);
  AddNetworkTuningCommands(app, context);
  AddPasswordRebootCommands(app, context);
  AddConfigCommands(app, context);
  AddFirmwareCommands(app, context);
}

// Numbers read as N in the help rather than the parser's type names.
void NameNumbers(CLI::App& app) {
  for (CLI::Option* option : app.get_options()) {
    const std::string type = option->get_type_name();
    if (type == "INT" || type == "UINT" || type == "INT:INT" || type.rfind("INT ", 0) == 0) option->type_name("N");
  }
  for (CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) NameNumbers(*sub);
}

// A large fleet holds a socket or two per receiver at once; the usual soft
// limit of open files (1024) would run out long before the hard one.
void RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

namespace kt3::cli {

// The receivers of a run on several (a list after --ip, or --receivers),
// checked before anything is sent; nothing for a run on one.
std::optional<std::vector<ReceiverTarget>> SeveralReceivers(const std::string& command,
                                                            const CommandContext& context) {
  const GlobalOptions& o = context.options;
  if (o.receiversFile.empty() && o.ip.find(',') == std::string::npos) return std::nullopt;
  if (!o.receiversFile.empty() && !o.ip.empty()) ThrowUsage("Give --ip or --receivers, not both.");
  if (context.command->several == Several::No) {
    ThrowUsage(command + " does not work on a list of receivers (--ip A,B,C or --receivers).");
  }
  // FILE is read once, before any receiver; stdin cannot hold both.
  if (context.file == "-" && o.receiversFile == "-") {
    ThrowUsage("FILE and --receivers cannot both be - (stdin). Give one of them as a file.");
  }
  auto targets = o.receiversFile.empty() ? ParseReceiverAddressList(o.ip) : ReadReceiverFile(o.receiversFile);
  if (!o.mac.empty())
    ThrowUsage("--mac names one receiver; with several, give each one's MAC address in --receivers FILE.");
  return targets;
}

}  // namespace kt3::cli

namespace {

std::string CommandPath(const CLI::App& app) {
  std::string path;
  for (const CLI::App* at = &app;;) {
    const auto chosen = at->get_subcommands();
    if (chosen.empty()) return path;
    at = chosen.front();
    path += (path.empty() ? "" : " ") + at->get_name();
  }
}

int RunCommand(const CLI::App& app, kt3::cli::CommandContext& context) {
  using namespace kt3::cli;
  const std::string command = CommandPath(app);
  const auto targets = SeveralReceivers(command, context);
  if (targets) {
    context.several = true;
    for (const ReceiverTarget& t : *targets) context.addresses.push_back(t.ip);
    return RunOnReceivers(context.options, *targets, *context.command);
  }
  if (!context.options.ip.empty()) context.addresses.push_back(context.options.ip);
  const ReceiverAction action = context.command->prepare();
  StandardOutput output(context.options.json);
  return action(Invocation{context.options, output});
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
  kt3::cli::AddHelpCommand(app, helpWords, context.command);
  NameNumbers(app);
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
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::cerr << kt3::cli::ErrorLine(kt3::cli::ParseErrorText(app, args, e)) << '\n';
    return kt3::cli::kExitUsage;
  }
  try {
    if (!context.command) return kt3::cli::kExitUsage;
    return RunCommand(app, context);
  } catch (const kt3::cli::CommandError& e) {
    std::cerr << kt3::cli::ErrorLine(e.what()) << '\n';
    return e.exitCode();
  } catch (const std::exception& e) {
    std::cerr << kt3::cli::ErrorLine(e.what()) << '\n';
    return kt3::cli::kExitLibraryFailure;
  }
}

}  // namespace

int main(int argc, char** argv) {
  kt3console::DisableCoreDumps();
  RaiseOpenFileLimit();
  kt3console::IgnoreFileSizeLimitSignal();
  const int status = Run(argc, argv);
  // A backup or a table that never reached its file is a failure, whatever
  // the command itself thought of its run.
  if (const auto problem = kt3::cli::FinishStandardOutput()) {
    std::cerr << "kt3ctl: " << *problem << '\n';
    return status == kt3::cli::kExitSuccess ? kt3::cli::kExitLibraryFailure : status;
  }
  return status;
}
