// SPDX-License-Identifier: Apache-2.0
// Saving and loading a configuration file against the open receiver: the
// reads and writes in their fixed order (shared by the console and kt3ctl),
// and the console's three File-menu commands, which decide everything here
// and reach the operator only through Ui.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kt3comm/records.h"
#include "kt3comm/result_codes.h"
#include "kt3console/config_file.h"
#include "kt3console/receiver_link.h"
#include "kt3console/session.h"
#include "kt3console/ui.h"

namespace kt3console {

inline constexpr const char* kConfigFileFilter =
    "KT3 Configuration Files (*.xml)|*.xml|All Files (*.*)|*.*||";
// The same filter in the form Ui's file dialogs take ("A (*.a);;B (*.b)").
std::string FileDialogFilter(const std::string& pipeSeparated);
inline constexpr const char* kConfigFileName = "*.xml";
inline constexpr const char* kAppliedText = "New configuration successfully applied";
inline constexpr const char* kAppliedTitle = "Success";
inline constexpr const char* kProblemsText =
    "There were problems with the configuration!  The receiver may be in an intermediate state.";
inline constexpr const char* kProblemsTitle = "Configuration Error";
inline constexpr const char* kNetworkConfirmText =
    "You are changing the network configuration of the receiver.  Is this OK?";
inline constexpr const char* kNetworkConfirmTitle = "WARNING";
inline constexpr const char* kSaveDialogTitle = "Save As";
inline constexpr const char* kOpenDialogTitle = "Open";
// A save that cannot produce the whole file says so and leaves no file.
inline constexpr const char* kSaveFailedTitle = "Failed!";
inline constexpr const char* kSaveNoReportText =
    "Could not save the configuration: no status report from the receiver yet.";
inline constexpr const char* kSaveWriteFailedText = "Could not write config file!";
// "Could not save the configuration: GetPidTable failed (0x1005)."
std::string SaveReadFailedText(const char* call, kt3::ResultCode code);

// The document of the open receiver, or the first read that failed: a file
// with an empty section would wipe that table on the next load.
struct SaveRead {
  std::optional<std::string> document;
  const char* failedCall = nullptr;
  kt3::ResultCode code = kt3::kSuccess;
};
SaveRead ReadConfiguration(ReceiverLink& link, unsigned kind, const kt3::ReceiverStatus& status);

// One call of a load and what it returned; a call not made (the operator
// declined the network change) is not listed.
struct LoadStep {
  LoadCall call;
  kt3::ResultCode code;
};
struct LoadResult {
  bool applied = false;  // every call made returned 0
  // The first call got no answer at all: the receiver took nothing, and the
  // later calls were not made (a wrong password would have them fail the
  // same way, each after its full time).
  bool unanswered = false;
  std::vector<LoadStep> steps;
};

// "The KT3 Epsilon (kind 11) does not have the file's PATS and CAM sections;
// they are not loaded, the rest of the file is." Empty when nothing is left out.
std::string SectionsNotLoadedText(unsigned kind, const std::vector<std::string>& sections);
inline constexpr const char* kSectionsNotLoadedTitle = "WARNING";
// The console's message for a load whose first call was not answered.
std::string UnansweredLoadText(unsigned kind);

// Makes the plan's calls in order; a failure does not stop the later ones,
// except that a first call the receiver never answered ends the load there.
// Without `includeNetwork` the network call is left to the caller (the
// console asks the operator first, on the window thread).
LoadResult ApplyLoadPlan(ReceiverLink& link, const LoadPlan& plan, bool includeNetwork = true);

// The File-menu commands. Without an open receiver of a kind that has a file
// they do nothing (the menu keeps them disabled then).
void RunSaveConfiguration(ConsoleSession& session, Ui& ui);
// "Load Configuration (with &network settings)" loads with the network
// settings, after asking the operator.
void RunLoadConfiguration(ConsoleSession& session, Ui& ui, bool withNetwork);

}  // namespace kt3console
