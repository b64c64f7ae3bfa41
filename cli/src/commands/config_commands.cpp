// SPDX-License-Identifier: Apache-2.0
// config save FILE, config load FILE [--with-network]: the configuration file
// of the console, read and written by the console's own module.
#include "kt3console/config_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

#include "commands/commands.h"
#include "errors.h"
#include "input_file.h"
#include "kt3comm/address_text.h"
#include "kt3console/library.h"
#include "kt3console/older_status.h"
#include "output.h"
#include "session.h"

namespace kt3::cli {

namespace {

// Ones, then zeros: anything else is no subnet at all.
bool IsContiguousMask(const Ipv4& mask) {
  const std::uint32_t bits = (std::uint32_t{mask[0]} << 24) | (std::uint32_t{mask[1]} << 16) |
                             (std::uint32_t{mask[2]} << 8) | std::uint32_t{mask[3]};
  // The host part of a contiguous mask is a run of ones at the bottom: 0x000000FF for
  // 255.255.255.0.
  const std::uint32_t hostBits = ~bits;
  return (hostBits & (hostBits + 1)) == 0;
}

using kt3console::ReceiverLink;

// Members are destroyed in reverse order, so the link, which is built on the library, goes before
// the library. The session stays after its Release because its kind, info and advice are still
// read.
struct ConfigSession {
  std::unique_ptr<Session> session;
  std::unique_ptr<kt3console::ReceiverLibrary> library;
  std::unique_ptr<ReceiverLink> link;
};

// Opens the receiver and refuses, before anything is read or sent, a kind
// without a configuration file.
ConfigSession OpenForConfig(const Invocation& run) {
  // The kind is checked before the library or link is made, so a receiver without a configuration
  // file costs only the opening.
  ConfigSession c;
  c.session = Session::Open(run, Credentials::Needed);
  const unsigned kind = c.session->kind();
  if (!kt3console::HasConfigFile(kind)) {
    ThrowUsage(std::string("The ") + KindName(kind) + " (kind " + std::to_string(kind) +
               ") has no configuration file; kinds 4, 6, 7, 11, 12, 14 and 15 have one.");
  }
  c.library = kt3console::MakeFlatLibrary();
  c.link = std::make_unique<ReceiverLink>(*c.library, c.session->Release());
  return c;
}

// The mask matters only when the network section is applied; without --with-network it is never
// sent, so it is not checked.
void CheckMask(const kt3console::LoadPlan& plan, bool withNetwork) {
  if (withNetwork && !IsContiguousMask(plan.network.subnetMask)) {
    ThrowUsage("The file's subnet mask " + FormatIpv4(plan.network.subnetMask) +
               " is not contiguous (its one bits must all come first, as in 255.255.255.0); a receiver "
               "given it could become unreachable. Nothing was sent.");
  }
}

// Marked noreturn so that callers such as LatestReport need no value after it.
[[noreturn]] void ThrowFailedCall(const char* call, ResultCode code) {
  throw CommandError(kExitLibraryFailure, std::string(call) + " failed: " + LibraryErrorText(code));
}

// The report that opened the receiver while it is fresh: waiting for the
// next would only add its interval to the run.
ReceiverStatus LatestReport(ReceiverLink& link) {
  // The latest stored report is tried first through the link's handle. Only when that fails does
  // it fall back to GetStatusRecord, and only when both fail is the command ended. A record that
  // will not convert to a ReceiverStatus is reported as kRecordOfOtherKind.
  StatusRecord record;
  ReceiverStatus status;
  ResultCode rc = link.With([&record](kt3console::ReceiverLibrary&, ReceiverHandle handle) {
    return GetLatestStatus(handle, record);
  });
  if (rc != kSuccess) rc = link.GetStatusRecord(record);
  if (rc != kSuccess) ThrowFailedCall("GetStatus", rc);
  if (!kt3console::ToReceiverStatus(record, status)) ThrowFailedCall("GetStatus", kRecordOfOtherKind);
  return status;
}

// One file per receiver in `dir`, named by its MAC address: 02-A7-3C-00-00-01.xml.
std::string FileInDirectory(const std::string& dir, const MacAddress& mac) {
  // A dir of "backups" or "backups/" both give "backups/02-A7-3C-00-00-01.xml"; a slash is added
  // only when the dir lacks one.
  const std::string name = FormatMac(mac, '-');
  return (dir.empty() || dir.back() == '/' ? dir : dir + "/") + name + ".xml";
}

// A folder that cannot take the backups is found before any receiver is
// read; --mkdir makes it (and its parents).
void CheckOutputDirectory(const std::string& dir, bool make) {
  // The error_code overloads report failures here instead of throwing. When exists fails it
  // returns false, so creation is still attempted and its own error is what is reported.
  std::error_code error;
  if (make && !std::filesystem::exists(dir, error)) {
    std::filesystem::create_directories(dir, error);
    if (error) ThrowUsage("--output-dir " + Printable(dir) + ": cannot be made: " + error.message());
  }
  // stat, then the folder test, then access: each gives its own reason. W_OK is needed to create
  // the files and X_OK to reach them inside the folder.
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) {
    // errno is copied before the message is built, so later calls cannot change the reason shown.
    const int reason = errno;
    ThrowUsage("--output-dir " + Printable(dir) + ": " + std::strerror(reason) +
               (reason == ENOENT ? " (--mkdir makes it)" : "") + "; no receiver was contacted");
  }
  if (!S_ISDIR(info.st_mode)) ThrowUsage("--output-dir " + Printable(dir) + ": not a folder; no receiver was contacted");
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    ThrowUsage("--output-dir " + Printable(dir) + ": cannot be written (" + std::strerror(errno) +
               "); no receiver was contacted");
  }
}

// The backups of one run: two receivers reporting the same MAC address
// would share a file, and the second would silently replace the first.
class BackupNames {
 public:
  // Empty when `file` is this receiver's; otherwise the address that has it.
  std::string Claim(const std::string& file, const std::string& ip) {
    // Receivers run in parallel share one BackupNames, so the lock keeps two Claims from racing on
    // the map.
    std::lock_guard lock(mutex_);
    // emplace never replaces an entry, so the first address to claim a file keeps it; a later
    // claim gets fresh == false and the first owner's address.
    const auto [at, fresh] = owners_.emplace(file, ip);
    return fresh ? std::string() : at->second;
  }

 private:
  std::mutex mutex_;
  // Keyed by the full file path, with the claiming receiver's address as the value.
  std::map<std::string, std::string> owners_;
};

int RunConfigSave(const Invocation& run, const std::string& givenFile, const std::string& outputDir,
                  BackupNames& names) {
  ConfigSession c = OpenForConfig(run);
  const MacAddress& mac = c.session->info().mac;
  // FILE and --output-dir exclude each other on the command line, so exactly one of them decides
  // the destination.
  const std::string file = outputDir.empty() ? givenFile : FileInDirectory(outputDir, mac);
  // The name is claimed before the receiver is read, so a receiver with a duplicate MAC is refused
  // without reading its configuration.
  if (!outputDir.empty()) {
    const std::string owner = names.Claim(file, run.options.ip);
    if (!owner.empty()) {
      throw CommandError(kExitLibraryFailure, "not saved: this receiver reports the MAC address " +
                                                  FormatMac(mac) + ", as " + owner +
                                                  " does, and its backup would replace that one's " + file);
    }
  }
  const ReceiverStatus status = LatestReport(*c.link);
  const kt3console::SaveRead read = kt3console::ReadConfiguration(*c.link, c.session->kind(), status);
  if (!read.document) ThrowFailedCall(read.failedCall, read.code);
  // "-" sends the document to the invocation's text output instead of a file.
  if (file == "-") {
    run.output.Text(*read.document);
    return kExitSuccess;
  }
  if (!kt3console::WriteConfigFile(file, *read.document)) {
    throw CommandError(kExitLibraryFailure,
                       "Could not write config file: " + file + ": " + std::strerror(errno));
  }
  Confirm(run, "Configuration saved to " + file + ".");
  return kExitSuccess;
}

ReceiverAction PrepareConfigSave(const CommandContext& context) {
  // Several receivers need one file each, so FILE alone is refused. The message depends on whether
  // FILE was also given.
  if (context.several && context.outputDir.empty()) {
    ThrowUsage(std::string("config save onto several receivers writes one file each: give --output-dir DIR") +
               (context.file.empty() ? "." : " instead of FILE."));
  }
  if (context.outputDir.empty() && context.file.empty()) ThrowUsage("config save: give FILE, or --output-dir DIR");
  // The folder is checked once here, so a bad folder stops the run before any receiver is opened.
  if (!context.outputDir.empty()) CheckOutputDirectory(context.outputDir, context.makeDir);
  // One BackupNames for the whole run, shared by every receiver's action through the shared_ptr.
  // The context is captured by reference and must outlive the actions.
  auto names = std::make_shared<BackupNames>();
  return [&context, names](const Invocation& run) {
    return RunConfigSave(run, context.file, context.outputDir, *names);
  };
}

// The kinds with a configuration file, to check a file before any receiver
// (of whichever kind) is contacted.
constexpr unsigned kConfigKinds[] = {kKindGamma, kKindDelta, kKindTheta, kKindEpsilon,
                                     kKindIota,  kKindZeta,  kKindSigma};

// Read once for every receiver; a file no kind can load is refused here.
std::string ReadAndCheckConfig(const std::string& path, bool withNetwork) {
  // A path of "-" reads stdin and is called "stdin" in messages.
  const std::string shown = path == "-" ? std::string("stdin") : path;
  std::string text = ReadInputText(path, FileRules{.maxBytes = kt3console::kMaxConfigFileSize}, shown);
  std::string firstError;
  // Which receivers will be loaded is not known yet, so the file passes if any kind with a
  // configuration file parses it. The first kind that parses decides, and its plan's mask is
  // checked.
  for (const unsigned kind : kConfigKinds) {
    const kt3console::LoadParse parsed = kt3console::ParseConfigDocument(text, kind, withNetwork);
    if (parsed.plan) {
      CheckMask(*parsed.plan, withNetwork);
      return text;
    }
    // When no kind accepts the file, the error from the first kind tried is the one reported.
    if (firstError.empty()) firstError = parsed.error;
  }
  ThrowUsage(firstError);
}

int RunConfigLoad(const Invocation& run, const std::string& text, bool withNetwork) {
  Output& output = run.output;
  ConfigSession c = OpenForConfig(run);
  const unsigned kind = c.session->kind();
  // The text is parsed again for this receiver's actual kind, because the earlier check accepted
  // it if any kind could.
  const kt3console::LoadParse parsed = kt3console::ParseConfigDocument(text, kind, withNetwork);
  if (!parsed.plan) ThrowUsage(parsed.error);
  CheckMask(*parsed.plan, withNetwork);
  // Sections of the file this kind does not take are noted before anything is sent.
  const std::string notLoaded = kt3console::SectionsNotLoadedText(kind, parsed.plan->sectionsNotLoaded);
  if (!notLoaded.empty()) output.Note(notLoaded);
  const kt3console::LoadResult result = kt3console::ApplyLoadPlan(*c.link, *parsed.plan);
  // When the first write gets no answer, nothing further is sent and that first step alone is
  // reported.
  if (result.unanswered) {
    const kt3console::LoadStep& first = result.steps.front();
    const std::string advice = c.session->Advice(first.code);
    // No answer is no proof that nothing happened: the command may have
    // arrived and only its answer been lost.
    throw CommandError(kExitLibraryFailure,
                       std::string(kt3console::LoadCallName(first.call)) + " failed: " +
                           LibraryErrorText(first.code) + "\n" + (advice.empty() ? "" : advice + "\n") +
                           "The rest of the file was not sent. The receiver may still have taken this first "
                           "write, if only its answer was lost; status shows what it holds.");
  }
  // Every failed step is noted, but advice texts that repeat across steps are printed once, in the
  // order first met.
  if (!result.applied) {
    std::vector<std::string> advice;
    for (const kt3console::LoadStep& step : result.steps) {
      if (step.code != kSuccess) {
        output.Note(std::string(kt3console::LoadCallName(step.call)) + " failed: " + LibraryErrorText(step.code));
        const std::string text = c.session->WriteAdvice(step.code);
        if (!text.empty() && std::find(advice.begin(), advice.end(), text) == advice.end())
          advice.push_back(text);
      }
    }
    for (const std::string& text : advice) output.Note(text);
    throw CommandError(kExitLibraryFailure, kt3console::kProblemsText);
  }
  run.output.Text(std::string(kt3console::kAppliedText) + "\n");
  return kExitSuccess;
}

ReceiverAction PrepareConfigLoad(const CommandContext& context) {
  // The file is read and checked once. The shared_ptr lets every receiver's action use the same
  // text, and withNetwork is copied by value.
  auto text = std::make_shared<const std::string>(ReadAndCheckConfig(context.file, context.withNetwork));
  const bool withNetwork = context.withNetwork;
  return [text, withNetwork](const Invocation& run) { return RunConfigLoad(run, *text, withNetwork); };
}

}  // namespace

void AddConfigCommands(CLI::App& app, CommandContext& context) {
  CLI::App* config =
      AddGroup(app, "config",
               "Configuration file (kinds 4, 6, 7, 11, 12, 14, 15): the console's XML backup of a "
               "receiver, to restore it or clone it onto another of the same kind");
  CLI::App* save =
      config->add_subcommand("save", "Save the receiver's configuration; - writes the document to stdout");
  CLI::Option* file = save->add_option("FILE", context.file, "XML file; - for stdout");
  CLI::Option* dir = save->add_option("--output-dir", context.outputDir,
                                      "One file per receiver in DIR, named by its MAC address "
                                      "(02-A7-3C-00-00-01.xml); what several receivers take instead of FILE");
  // excludes makes CLI11 refuse FILE and --output-dir together during parsing.
  file->excludes(dir);
  save->add_flag("--mkdir", context.makeDir, "Make the --output-dir folder (and its parents) when it is missing");
  // The Command keeps the default Several::Parallel, so several receivers are saved --jobs at a
  // time.
  save->callback([&context] { context.command = Command{.prepare = [&context] { return PrepareConfigSave(context); }}; });
  NoteProgramOptions(*save, kUsesAll);
  CLI::App* load = config->add_subcommand("load", "Load a configuration file into the receiver");
  // load takes a single FILE for every receiver; there is no per-receiver folder form.
  load->add_option("FILE", context.file, "XML file; - reads stdin")->required();
  load->add_flag("--with-network", context.withNetwork,
                 "Also apply the file's NETWORK settings (the receiver may move to another address)");
  load->callback([&context] { context.command = Command{.prepare = [&context] { return PrepareConfigLoad(context); }}; });
  NoteProgramOptions(*load, kUsesAll);
}

}  // namespace kt3::cli
