// SPDX-License-Identifier: Apache-2.0
#include "kt3console/switching.h"

#include <cstdio>
#include <optional>
#include <string>

#include "kt3comm/kinds.h"
#include "kt3console/detection.h"

namespace kt3console {
namespace {

// A receiver is its MAC address; its address may have moved (the network
// editor) since it was found.
bool SameReceiverByMac(const kt3::DeviceInfo& a, const kt3::DeviceInfo& b) {
  const kt3::MacAddress none{};
  if (a.mac != none && b.mac != none) return a.mac == b.mac;
  return a.ip == b.ip;
}


}  // namespace

SwitchOutcome SwitchTo(ConsoleSession& session, Ui& ui, const kt3::DeviceInfo& target, OpenWay way,
                       const SwitchHooks& hooks, const ConsoleTiming& timing) {
  const kt3::DeviceInfo* current = session.hasReceiver() ? session.selectedEntry() : nullptr;
  if (current != nullptr && SameReceiverByMac(*current, target)) return SwitchOutcome::Unchanged;
  // Asked by address, a receiver names its kind in its answer.
  const bool kindFromAnswer =
      way == OpenWay::Request && (target.kind == 0 || target.kind == kt3::kKindUnknown);
  if (!kindFromAnswer && !IsAcceptedKind(target.kind)) {
    ui.message(UnsupportedDeviceMessage(target.kind), kDetectionErrorTitle, MessageIcon::Error);
    return SwitchOutcome::Unchanged;
  }

  std::optional<kt3::DeviceInfo> previous;
  if (current != nullptr) {
    previous = *current;
    // Going back goes to where it is now.
    if (session.hasReport && session.status.mac == previous->mac) previous->ip = session.status.receiverIp;
  }
  const OpenWay previousWay = session.openedByRequest ? OpenWay::Request : OpenWay::StatusPort;

  // In this order: no poller call may reach a closed handle.
  if (hooks.stopPoller) hooks.stopPoller();
  session.closeReceiver();
  session.clearPassword();

  const LoginMode mode = previous ? LoginMode::Switch : LoginMode::SwitchWithoutPrevious;
  if (OpenAndLogIn(session, ui, target, way, mode, timing)) return SwitchOutcome::Switched;
  if (previous) {
    session.closeReceiver();
    // The password it had is held for the run, so going back asks nothing
    // unless the receiver no longer takes it.
    if (OpenAndLogIn(session, ui, *previous, previousWay, LoginMode::SwitchWithoutPrevious, timing))
      return SwitchOutcome::WentBack;
  }
  session.closeReceiver();
  session.kind = kt3::kKindUnknown;
  session.forgetReports();
  session.selectedDeviceText = kNoSelectedDevice;
  return SwitchOutcome::NoReceiver;
}

SwitchOutcome DetectAgain(ConsoleSession& session, Ui& ui, const SwitchHooks& hooks,
                          const ConsoleTiming& timing, const HeardReceivers& heard) {
  // The search fills session.devices; the receiver in use keeps its entry.
  const std::optional<kt3::DeviceInfo> current = session.hasReceiver() && session.selectedEntry() != nullptr
                                                     ? std::optional(*session.selectedEntry())
                                                     : std::nullopt;
  const SearchResult found = SearchAndChoose(session, ui, heard, false);
  if (found.end != SearchEnd::Chosen) {
    if (current) session.selectEntry(*current);
    return SwitchOutcome::Unchanged;
  }
  if (current) session.selectEntry(*current);
  return SwitchTo(session, ui, found.chosen, OpenWay::StatusPort, hooks, timing);
}

}  // namespace kt3console
