// SPDX-License-Identifier: Apache-2.0
// The path from the start of the program to a logged-in receiver, and the end
// of the program.
#pragma once

#include <string>

#include <functional>
#include <vector>

#include "kt3console/session.h"
#include "kt3console/ui.h"

namespace kt3console {

class StatusPoller;

enum class DetectionOutcome {
  Active,      // receiver open and logged in: show the window, start the poller
  NoReceiver,  // "Device Open Failed!": keep running hidden, with no receiver
  EndProgram,  // a fatal path: hide the window and end the program
};

// The receivers heard on the status ports since the search began, in the
// order they were first heard; asked again and again while the search runs.
using HeardReceivers = std::function<std::vector<kt3::DeviceInfo>()>;

// The whole search-to-login path. The searching window, its list of the
// receivers as they answer, and the wait cursor come from Ui::search and
// Ui::runBusy; every message of the path goes through Ui::message.
DetectionOutcome RunDetection(ConsoleSession& session, Ui& ui, const ConsoleTiming& timing = {},
                              const HeardReceivers& heard = {});

// The search and the choice, as at the start: the receiver picked while the
// search ran, the only one found, or the one chosen in the selection dialog.
// Nothing when nothing was found (after its message) or the choice was
// cancelled. The found receivers are left in session.devices.
enum class SearchEnd { Chosen, NothingFound, Cancelled };
struct SearchResult {
  SearchEnd end = SearchEnd::Cancelled;
  kt3::DeviceInfo chosen{};
};
// `atStart`: the nothing-found message says that the application will exit.
// The message for a receiver of a kind the console does not manage, after
// it was chosen, and the title of the detection's error messages.
std::string UnsupportedDeviceMessage(unsigned kind);
inline constexpr const char* kDetectionErrorTitle = "ERROR";

SearchResult SearchAndChoose(ConsoleSession& session, Ui& ui, const HeardReceivers& heard, bool atStart);

// The steps after a successful opening, public for the tests and for reuse.
// Each closes the receiver itself on failure.
bool CheckReachable(ConsoleSession& session, Ui& ui, const ConsoleTiming& timing = {});

// At the start a third wrong password ends the program; on a switch the
// console stays with the receiver it had (or, going back failed, with none).
enum class LoginMode { Start, Switch, SwitchWithoutPrevious };
// A password held for the receiver from earlier in the run is tried first,
// without asking; one the receiver refuses is dropped and the operator asked.
bool LogIn(ConsoleSession& session, Ui& ui, LoginMode mode = LoginMode::Start);

// Opening a chosen receiver outside the start: on its status port (as at the
// start), or by asking it for a report (the kinds that answer the status
// request, whose reports may go to another host). Then the reachability check
// and the login in `mode`, each with its messages. Open only when it returns
// true; the receiver is closed again on every failure.
enum class OpenWay { StatusPort, Request };
bool OpenAndLogIn(ConsoleSession& session, Ui& ui, const kt3::DeviceInfo& entry, OpenWay way, LoginMode mode,
                  const ConsoleTiming& timing = {});

// The end of the program, in order: stop the poller and wait for it, close the
// handle, then remove the notification icon (and close the window).
void EndProgram(ConsoleSession& session, StatusPoller* poller, const std::function<void()>& removeIcon);

}  // namespace kt3console
