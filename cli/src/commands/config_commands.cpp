// SPDX-License-Identifier: Apache-2.0
// config save FILE, config load FILE [--with-network]: the configuration file
// of the console, read and written by the console's own module.
#include "kt3console/config_commands.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <iostream>
#include <iterator>

#include "commands/commands.h"
#include "errors.h"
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
  const std::uint32_t hostBits = ~bits;
  return (hostBits & (hostBits + 1)) == 0;
}

using kt3console::ReceiverLink;

struct ConfigSession {
  std::unique_ptr<Session> session;
  std::unique_ptr<kt3console::ReceiverLibrary> library;
  std::unique_ptr<ReceiverLink> link;
};

// Opens the receiver and refuses, before anything is read or sent, a kind
// without a configuration file.
ConfigSession OpenForConfig(const GlobalOptions& options) {
  ConfigSession c;
  c.session = Session::Open(options, Credentials::Needed);
  const unsigned kind = c.session->kind();
  if (!kt3console::HasConfigFile(kind)) {
    ThrowUsage(std::string("The ") + KindName(kind) + " (kind " + std::to_string(kind) +
               ") has no configuration file; kinds 4, 6, 7, 11, 12, 14 and 15 have one.");
  }
  c.library = kt3console::MakeFlatLibrary();
  c.link = std::make_unique<ReceiverLink>(*c.library, c.session->Release());
  return c;
}

[[noreturn]] void ThrowFailedCall(const char* call, ResultCode code) {
  throw CommandError(kExitLibraryFailure, std::string(call) + " failed: " + LibraryErrorText(code));
}

// The report that opened the receiver while it is fresh: waiting for the
// next would only add its interval to the run.
ReceiverStatus LatestReport(ReceiverLink& link) {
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

std::optional<std::string> ReadInput(const std::string& path) {
  if (path != "-") return kt3console::ReadConfigFile(path);
  std::string text;
  char buffer[16384];
  while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(std::cin.gcount()));
    if (text.size() > kt3console::kMaxConfigFileSize) return std::nullopt;
  }
  if (std::cin.bad()) return std::nullopt;
  return text;
}

// One file per receiver in `dir`, named by its MAC address: 02-A7-3C-00-00-01.xml.
std::string FileInDirectory(const std::string& dir, const MacAddress& mac) {
  const std::string name = FormatMac(mac, '-');
  return (dir.empty() || dir.back() == '/' ? dir : dir + "/") + name + ".xml";
}

int RunConfigSave(const GlobalOptions& options, const std::string& givenFile, const std::string& outputDir) {
  ConfigSession c = OpenForConfig(options);
  const std::string file = outputDir.empty() ? givenFile : FileInDirectory(outputDir, c.session->info().mac);
  const ReceiverStatus status = LatestReport(*c.link);
  const kt3console::SaveRead read = kt3console::ReadConfiguration(*c.link, c.session->kind(), status);
  if (!read.document) ThrowFailedCall(read.failedCall, read.code);
  if (file == "-") {
    Out() << *read.document << std::flush;
    return kExitSuccess;
  }
  if (!kt3console::WriteConfigFile(file, *read.document)) {
    throw CommandError(kExitLibraryFailure,
                       "Could not write config file: " + file + ": " + std::strerror(errno));
  }
  Confirm(options, "Configuration saved to " + file + ".");
  return kExitSuccess;
}

int RunConfigLoad(const GlobalOptions& options, const std::string& file, bool withNetwork) {
  ConfigSession c = OpenForConfig(options);
  const unsigned kind = c.session->kind();
  const std::optional<std::string> text = ReadInput(file);
  if (!text) ThrowUsage(kt3console::kCouldNotOpenFile);
  const kt3console::LoadParse parsed = kt3console::ParseConfigDocument(*text, kind, withNetwork);
  if (!parsed.plan) ThrowUsage(parsed.error);
  if (withNetwork && !IsContiguousMask(parsed.plan->network.subnetMask)) {
    ThrowUsage("The file's subnet mask " + FormatIpv4(parsed.plan->network.subnetMask) +
               " is not contiguous (its one bits must all come first, as in 255.255.255.0); a receiver "
               "given it could become unreachable. Nothing was sent.");
  }
  const std::string notLoaded = kt3console::SectionsNotLoadedText(kind, parsed.plan->sectionsNotLoaded);
  if (!notLoaded.empty()) std::cerr << notLoaded << '\n' << std::flush;
  const kt3console::LoadResult result = kt3console::ApplyLoadPlan(*c.link, *parsed.plan);
  if (result.unanswered) {
    const kt3console::LoadStep& first = result.steps.front();
    const std::string advice = c.session->Advice(first.code);
    throw CommandError(kExitLibraryFailure, std::string(kt3console::LoadCallName(first.call)) +
                                                " failed: " + LibraryErrorText(first.code) + "\n" +
                                                (advice.empty() ? "" : advice + "\n") +
                                                "Nothing was changed: the rest of the file was not sent.");
  }
  if (!result.applied) {
    std::vector<std::string> advice;
    for (const kt3console::LoadStep& step : result.steps) {
      if (step.code != kSuccess) {
        std::cerr << kt3console::LoadCallName(step.call) << " failed: " << LibraryErrorText(step.code)
                  << '\n';
        const std::string text = c.session->WriteAdvice(step.code);
        if (!text.empty() && std::find(advice.begin(), advice.end(), text) == advice.end())
          advice.push_back(text);
      }
    }
    for (const std::string& text : advice) std::cerr << text << '\n';
    throw CommandError(kExitLibraryFailure, kt3console::kProblemsText);
  }
  Out() << kt3console::kAppliedText << '\n' << std::flush;
  return kExitSuccess;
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
  file->excludes(dir);
  save->callback([&context, file, dir] {
    const bool neither = file->count() == 0 && dir->count() == 0;
    context.action = [&context, neither] {
      if (neither) ThrowUsage("config save: give FILE, or --output-dir DIR");
      return RunConfigSave(context.options, context.file, context.outputDir);
    };
  });
  CLI::App* load = config->add_subcommand("load", "Load a configuration file into the receiver");
  load->add_option("FILE", context.file, "XML file; - reads stdin")->required();
  load->add_flag("--with-network", context.withNetwork,
                 "Also apply the file's NETWORK settings (the receiver may move to another address)");
  load->callback([&context] {
    context.action = [&context] { return RunConfigLoad(context.options, context.file, context.withNetwork); };
  });
}

}  // namespace kt3::cli
