// SPDX-License-Identifier: Apache-2.0
#include "kt3console/config_commands.h"

#include "kt3comm/kinds.h"
#include "kt3console/editor_conventions.h"
#include "kt3console/table_descriptors.h"

namespace kt3console {

// Walks the text as name and pattern pairs and keeps only the names, joined by ";;". For example,
// "Config (*.xml)|*.xml|All (*.*)|*.*||" gives "Config (*.xml);;All (*.*)". The walk stops at an
// empty name, such as the trailing "||", or at a name with no '|' after it. A name whose pattern
// has no closing '|' is still kept, and then the walk ends.
std::string FileDialogFilter(const std::string& pipeSeparated) {
  // "Name|pattern|Name|pattern||": the dialogs take the names, which carry
  // their patterns in parentheses.
  std::string out;
  std::size_t pos = 0;
  while (pos < pipeSeparated.size()) {
    const std::size_t nameEnd = pipeSeparated.find('|', pos);
    if (nameEnd == std::string::npos || nameEnd == pos) break;
    if (!out.empty()) out += ";;";
    out += pipeSeparated.substr(pos, nameEnd - pos);
    const std::size_t patternEnd = pipeSeparated.find('|', nameEnd + 1);
    if (patternEnd == std::string::npos) break;
    pos = patternEnd + 1;
  }
  return out;
}

std::string SaveReadFailedText(const char* call, kt3::ResultCode code) {
  return std::string("Could not save the configuration: ") + call + " failed (" +
         kt3::FormatResultCode(code) + ").";
}

// Reads the receiver's tables in a fixed order and builds the file text only when every read
// succeeded. Otherwise `failedCall` and `code` name the first read that failed, and `document`
// stays empty.
SaveRead ReadConfiguration(ReceiverLink& link, unsigned kind, const kt3::ReceiverStatus& status) {
  SaveRead out;
  ConfigTables tables;
  // Once a read has failed, each later read returns false without touching the link. This is what
  // keeps the first failure's name and code in `out`.
  auto read = [&](const auto& table, auto& record) {
    if (out.failedCall != nullptr) return false;
    const kt3::ResultCode rc = table.get(link, record);
    if (rc == kt3::kSuccess) return true;
    out.failedCall = table.getName;
    out.code = rc;
    return false;
  };
  // Starts from the kind's empty table layout, which the read then fills.
  kt3::PidTable pids = EmptyPidTable(kind);
  if (read(kPidTableTable, pids)) tables.pidTable = pids;
  if (kPatTable.kinds.has(kind)) {
    kt3::PatTable pat;
    if (read(kPatTable, pat)) tables.pat = pat;
  }
  // The watchdog and the program list are read together, under the program table's kinds.
  if (kCamProgramsTable.kinds.has(kind)) {
    std::uint16_t watchdog = 0;
    if (read(kCamWatchdogTable, watchdog)) tables.camWatchdog = watchdog;
    kt3::CamProgramList programs;
    if (read(kCamProgramsTable, programs)) tables.camPrograms = programs;
  }
  if (kIpRemapTable.kinds.has(kind)) {
    kt3::IpRemapTable remap;
    if (read(kIpRemapTable, remap)) tables.ipRemap = remap;
  }
  if (out.failedCall == nullptr) out.document = BuildConfigDocument(kind, status, tables);
  return out;
}

namespace {

// Maps one step of the plan to the set call that carries its part of the plan. The final return
// covers a value outside the listed cases.
kt3::ResultCode Call(ReceiverLink& link, const LoadPlan& plan, LoadCall call) {
  switch (call) {
    case LoadCall::Tuning:
      return link.SetTuning(plan.tuning);
    case LoadCall::CamWatchdog:
      return kCamWatchdogTable.set(link, plan.camWatchdog);
    case LoadCall::CamPrograms:
      return kCamProgramsTable.set(link, plan.camPrograms);
    case LoadCall::Pat:
      return kPatTable.set(link, plan.pat);
    case LoadCall::PidTable:
      return kPidTableTable.set(link, plan.pidTable);
    case LoadCall::IpRemap:
      return kIpRemapTable.set(link, plan.ipRemap);
    case LoadCall::Network:
      return link.SetNetworkSettings(plan.network);
  }
  return kt3::kFailure;
}

}  // namespace

// Joins the names as "A", "A and B" or "A, B and C". The message then uses the singular or plural
// to match, so {"PAT"} gives "...the file's PAT section; it is not loaded...". An empty list gives
// an empty string.
std::string SectionsNotLoadedText(unsigned kind, const std::vector<std::string>& sections) {
  if (sections.empty()) return {};
  std::string names;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    names += (i == 0 ? "" : i + 1 == sections.size() ? " and " : ", ") + sections[i];
  }
  return std::string("The ") + kt3::KindName(kind) + " (kind " + std::to_string(kind) +
         ") does not have the file's " + names +
         (sections.size() == 1 ? " section; it is" : " sections; they are") +
         " not loaded, the rest of the file is.";
}

std::string UnansweredLoadText(unsigned kind) {
  return std::string("The receiver did not answer the first command of the load; nothing was changed. ") +
         (kt3::IsAuthenticatedKind(kind)
              ? "Make sure you are using the right password, and the receiver is accessible from the network"
              : "Make sure the receiver is accessible from the network");
}

// Sends the plan's calls in their order and records each result. A failed step clears `applied`
// but does not stop the later steps, except when the very first step gets no reply.
LoadResult ApplyLoadPlan(ReceiverLink& link, const LoadPlan& plan, bool includeNetwork) {
  LoadResult result;
  result.applied = true;
  for (LoadCall call : plan.calls) {
    // RunLoadConfiguration passes false here and sends the network step on its own, once the
    // operator has confirmed it.
    if (call == LoadCall::Network && !includeNetwork) continue;
    const kt3::ResultCode rc = Call(link, plan, call);
    result.steps.push_back({call, rc});
    if (rc != kt3::kSuccess) result.applied = false;
    // Signed with a wrong password (or sent to a receiver that is gone), every
    // call would go unanswered; the first one shows it, and nothing was taken.
    if (result.steps.size() == 1 && kt3::IsNoReply(rc)) {
      result.unanswered = true;
      break;
    }
  }
  return result;
}

void RunSaveConfiguration(ConsoleSession& session, Ui& ui) {
  ReceiverLink* link = LinkForCommand(session, ui);
  // Kinds without a config file get no dialog at all.
  if (link == nullptr || !HasConfigFile(session.kind)) return;
  const std::optional<std::string> path =
      ui.saveFile(kSaveDialogTitle, FileDialogFilter(kConfigFileFilter), kConfigFileName);
  if (!path) return;
  // The NETWORK and SATELLITE parts of the file come from the session's last status report, so
  // with no report there is nothing to save them from.
  if (!session.hasReport) {
    ui.message(kSaveNoReportText, kSaveFailedTitle, MessageIcon::Error);
    return;
  }
  // These are copies taken on the window thread, so the busy task reads neither `session` nor its
  // status while it runs.
  const kt3::ReceiverStatus status = session.status;
  const unsigned kind = session.kind;
  SaveRead read;
  bool written = false;
  ui.runBusy([&] {
    read = ReadConfiguration(*link, kind, status);
    if (read.document) written = WriteConfigFile(*path, *read.document);
  });
  // A failed read names the library call and its code. A write failure can only happen after a
  // complete read.
  if (!read.document) {
    ui.message(SaveReadFailedText(read.failedCall, read.code), kSaveFailedTitle, MessageIcon::Error);
  } else if (!written) {
    ui.message(kSaveWriteFailedText, kSaveFailedTitle, MessageIcon::Error);
  }
}

void RunLoadConfiguration(ConsoleSession& session, Ui& ui, bool withNetwork) {
  ReceiverLink* link = LinkForCommand(session, ui);
  if (link == nullptr || !HasConfigFile(session.kind)) return;
  const std::optional<std::string> path = ui.openFile(kOpenDialogTitle, FileDialogFilter(kConfigFileFilter));
  if (!path) return;

  // Read and parsed off the window thread, like the calls below: a slow disk
  // or a large file must not stop the window painting.
  LoadParse parsed;
  const unsigned kind = session.kind;
  ui.runBusy([&] {
    const std::optional<std::string> text = ReadConfigFile(*path);
    if (text) {
      // The parse checks the NETWORK section only when the network is asked for. Otherwise the
      // plan holds no network step.
      parsed = ParseConfigDocument(*text, kind, withNetwork);
    } else {
      parsed.error = kCouldNotOpenFile;
    }
  });
  // The plan is empty either because the file could not be read or because the parse refused it;
  // `error` holds the text for both cases.
  if (!parsed.plan) {
    ui.message(parsed.error, kLoadFailedTitle, MessageIcon::None);
    return;
  }
  const LoadPlan& plan = *parsed.plan;
  // This is only a warning: the sections this kind lacks are already left out of the plan, and the
  // load goes on.
  if (!plan.sectionsNotLoaded.empty()) {
    ui.message(SectionsNotLoadedText(session.kind, plan.sectionsNotLoaded), kSectionsNotLoadedTitle,
               MessageIcon::Warning);
  }
  LoadResult result;
  // The other settings go first; the network change waits for the question below.
  ui.runBusy([&] { result = ApplyLoadPlan(*link, plan, false); });
  // After an unanswered first call, the network question is not asked.
  if (result.unanswered) {
    ui.message(UnansweredLoadText(session.kind), kProblemsTitle, MessageIcon::Error);
    return;
  }
  if (withNetwork && ui.message(kNetworkConfirmText, kNetworkConfirmTitle, MessageIcon::Warning,
                                MessageButtons::YesNo) == Answer::Yes) {
    kt3::ResultCode rc = kt3::kFailure;
    ui.runBusy([&] { rc = link->SetNetworkSettings(plan.network); });
    // Appended so the step list shows the network call as well.
    result.steps.push_back({LoadCall::Network, rc});
    if (rc != kt3::kSuccess) {
      result.applied = false;
    } else {
      // The library follows the receiver to its new address; so does the
      // session.
      NetworkSettingsApplied(session, plan.network);
    }
  }
  if (result.applied) {
    ui.message(kAppliedText, kAppliedTitle, MessageIcon::Information);
  } else {
    ui.message(kProblemsText, kProblemsTitle, MessageIcon::Error);
  }
}

}  // namespace kt3console
