// SPDX-License-Identifier: Apache-2.0
// The path from the start of the program to a logged-in receiver, and the end
// of the program.
#pragma once

#include <functional>

#include "kt3console/session.h"
#include "kt3console/ui.h"

namespace kt3console {

class StatusPoller;

enum class DetectionOutcome {
  Active,      // receiver open and logged in: show the window, start the poller
  NoReceiver,  // "Device Open Failed!": keep running hidden, with no receiver
  EndProgram,  // a fatal path: hide the window and end the program
};

// The whole search-to-login path. The banner window and wait cursor come from
// Ui::runBusy; every message of the path goes through Ui::message.
DetectionOutcome RunDetection(ConsoleSession& session, Ui& ui, const ConsoleTiming& timing = {});

// The steps after a successful opening, public for the tests and for reuse.
// Each closes the receiver itself on failure.
bool CheckReachable(ConsoleSession& session, Ui& ui, const ConsoleTiming& timing = {});
bool LogIn(ConsoleSession& session, Ui& ui);

// The end of the program, in order: stop the poller and wait for it, close the
// handle, then remove the notification icon (and close the window).
void EndProgram(ConsoleSession& session, StatusPoller* poller, const std::function<void()>& removeIcon);

}  // namespace kt3console
