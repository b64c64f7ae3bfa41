// SPDX-License-Identifier: Apache-2.0
// Going from the receiver in use to another one in the same run: the search
// and the choice again ("&Detect Local Receivers"), or a receiver picked in the
// device list. The receiver in use stays open until the operator has chosen
// another; it is then closed in order (the poller stopped and waited for, the
// handle closed) before the new one is opened and logged in, exactly as at the
// start. When the new one fails, the console goes back to the previous one.
#pragma once

#include <functional>

#include "kt3console/detection.h"
#include "kt3console/session.h"
#include "kt3console/ui.h"

namespace kt3console {

struct SwitchHooks {
  // Stops the status poller and returns once it has stopped.
  std::function<void()> stopPoller;
};

enum class SwitchOutcome {
  Unchanged,   // cancelled, nothing found, or the receiver in use chosen again
  Switched,    // the new receiver is open and logged in
  WentBack,    // the new one failed; the previous one is open again
  NoReceiver,  // the new one failed and going back failed too (or there was none)
};

// "&Detect Local Receivers".
SwitchOutcome DetectAgain(ConsoleSession& session, Ui& ui, const SwitchHooks& hooks,
                          const ConsoleTiming& timing = {}, const HeardReceivers& heard = {});

// A receiver chosen elsewhere (the device list).
SwitchOutcome SwitchTo(ConsoleSession& session, Ui& ui, const kt3::DeviceInfo& target, OpenWay way,
                       const SwitchHooks& hooks, const ConsoleTiming& timing = {});

}  // namespace kt3console
