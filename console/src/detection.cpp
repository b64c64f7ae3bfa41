// SPDX-License-Identifier: Apache-2.0
// The search-to-login path of the start of the program.
#include "kt3console/detection.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "kt3comm/address_text.h"
#include "kt3console/cancel_signal.h"
#include "kt3console/display_text.h"
#include "kt3console/poller.h"

namespace kt3console {
namespace {

// Shown as the banner of the live search while receivers are still being heard.
constexpr const char* kSearchingBanner = "Searching for Talvex receivers...";
// Used only when nothing answered the search at start. RunDetection then ends the program.
constexpr const char* kNoDevicesMessage =
    "Couldn't detect any KT3 devices. Make sure the device is on the LAN and powered up. \nThe application "
    "will exit";
constexpr const char* kNoDevicesTitle = "Error";
// On a switch the console goes on with the receiver it has.
constexpr const char* kNoDevicesOnSwitchMessage =
    "Couldn't detect any KT3 devices. Make sure the device is on the LAN and powered up.";

// Title of the list dialog that ChooseReceiver shows when more than one receiver answered and none
// was picked during the search.
constexpr const char* kSelectionTitle = "Found Multiple Devices";
constexpr const char* kSelectLabel = "Select";
constexpr const char* kCancelLabel = "Cancel";
constexpr const char* kNothingSelectedMessage = "Please Select a device from the List";
// The selection dialog and the check after it list the accepted models
// differently (the dialog's list includes KT3 Delta); both are kept as shipped.
constexpr const char* kSelectionUnsupportedFormat =
    "This Managment software is designed to work with the following devices; KT3 Gamma, KT3 Delta, KT3 "
    "Epsilon, "
    "KT3 Zeta, KT3 Theta, KT3 Iota, KT3 Kappa, KT3 Lambda, KT3 Sigma.\nThe selected device %s is not "
    "suported.";
// Used after a receiver is opened, and by UnsupportedDeviceMessage. Its one %s is filled with the
// kind name through Format.
constexpr const char* kUnsupportedFormat =
    "This Managment software is designed to work with the following devices; KT3 Gamma, KT3 Epsilon, KT3 "
    "Zeta, "
    "KT3 Theta, KT3 Iota, KT3 Kappa, KT3 Lambda, KT3 Sigma.\nThe selected device %s is not suported.";
// Shares the title with kDetectionErrorTitle, so detection errors here and elsewhere carry the
// same heading.
constexpr const char* kErrorTitle = kDetectionErrorTitle;
constexpr const char* kOpenFailedMessage = "Device Open Failed!";

// The %s gets the receiver's IPv4 address as text, from FormatIpv4.
constexpr const char* kUnreachableFormat =
    "The IP address of the device you are trying to configure isn't accessible from your computer. \nThe IP "
    "address of the receiver is %s. \nPlease change the IP address of your PC.";
constexpr const char* kUnreachableTitle = "Network configuration Error";

constexpr const char* kPasswordTitle = "Please Enter the Password for the Device";
// Each of these prompt formats takes one value through Format, so each may hold just one %s.
constexpr const char* kPasswordModelFormat = "%s device:";
constexpr const char* kPasswordIpFormat = "IP  %s";
constexpr const char* kPasswordMacFormat = "MAC  %s";
constexpr const char* kPasswordLabel = "Password";
constexpr const char* kPasswordErrorTitle = "Password Error";
constexpr const char* kInvalidPasswordMessage = "Invalid password. \n ";
// TooManyAttemptsMessage chooses one of these three texts by LoginMode.
constexpr const char* kTooManyAttemptsMessage = "You have 3 invalid login attempts the application will exit";
constexpr const char* kTooManyAttemptsOnSwitchMessage =
    "You have 3 invalid login attempts the console stays with the previous receiver";
constexpr const char* kTooManyAttemptsWithoutPreviousMessage =
    "You have 3 invalid login attempts the console stays without a receiver";

// Fills the single %s of a format with the value. Text longer than 511 characters is cut short by
// snprintf, and the result always ends in a terminator.
std::string Format(const char* format, const std::string& value) {
  char text[512];
  std::snprintf(text, sizeof text, format, value.c_str());
  return text;
}

// Writes zeros through a volatile pointer so the stores to the string's buffer are kept, then
// empties the string. It is used on every local copy of a password.
void Wipe(std::string& secret) {
  volatile char* bytes = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  secret.clear();
}

// Precondition: session.selected must index a valid entry of session.devices. The index is not
// range-checked here.
const kt3::DeviceInfo& SelectedEntry(const ConsoleSession& session) {
  return session.devices.devices[static_cast<std::size_t>(session.selected)];
}

// Builds the message from the dialog's wording, whose list of models differs from
// kUnsupportedFormat.
std::string UnsupportedInSelection(unsigned kind) {
  return Format(kSelectionUnsupportedFormat, kt3::KindName(kind));
}

std::optional<int> ChooseReceiver(ConsoleSession& session, Ui& ui) {
  // Clamps the reported count to kMaxDevices, so a count larger than the array never indexes past
  // it.
  const int count = std::min<int>(session.devices.count, kt3::kMaxDevices);
  ListChoice choice;
  choice.title = kSelectionTitle;
  choice.selectLabel = kSelectLabel;
  choice.cancelLabel = kCancelLabel;
  for (int i = 0; i < count; ++i) choice.lines.push_back(SelectionLine(session.devices.devices[i]));
  // Runs inside the dialog and refuses an empty or out-of-range choice, or an unaccepted kind, by
  // returning false after showing a message.
  choice.accept = [&](std::optional<int> index) {
    if (!index || *index < 0 || *index >= count) {
      ui.message(kNothingSelectedMessage, kErrorTitle, MessageIcon::Error);
      return false;
    }
    const unsigned kind = session.devices.devices[*index].kind;
    if (!IsAcceptedKind(kind)) {
      ui.message(UnsupportedInSelection(kind), kErrorTitle, MessageIcon::Error);
      return false;
    }
    return true;
  };
  // A returned index outside 0..count-1 is discarded. The caller then sees nullopt, the same as a
  // cancel.
  std::optional<int> chosen = ui.choose(choice);
  // A toolkit dialog returns what `accept` approved; check again rather than
  // trust an index from outside the list.
  if (chosen && (*chosen < 0 || *chosen >= count)) chosen.reset();
  return chosen;
}

// Two entries are the same receiver only when both the IP and the MAC match. A receiver that
// answers twice is therefore listed once.
bool SameReceiver(const kt3::DeviceInfo& a, const kt3::DeviceInfo& b) {
  return a.ip == b.ip && a.mac == b.mac;
}

// The search with the receivers listed as they answer. Returns the one the
// operator picked before the search ended, if any.
std::optional<kt3::DeviceInfo> Search(ConsoleSession& session, Ui& ui, const HeardReceivers& heard) {
  // Its descriptor lets DiscoverReceiversUntil stop early. The dialog's stop action raises it.
  CancelSignal picked;
  std::vector<kt3::DeviceInfo> shown;  // window thread only
  LiveSearch search;
  search.banner = kSearchingBanner;
  search.selectLabel = kSelectLabel;
  // Discovery fills session.devices in the background until the signal fires or the search ends on
  // its own.
  search.work = [&] { session.library().DiscoverReceiversUntil(session.devices, picked.fd()); };
  search.stop = [&] { picked.raise(); };
  // Each refresh merges newly heard receivers into `shown` without duplicates and keeps their
  // order. An index from the operator therefore stays valid between refreshes.
  search.lines = [&] {
    if (heard) {
      for (const kt3::DeviceInfo& info : heard()) {
        if (std::none_of(shown.begin(), shown.end(), [&](const auto& s) { return SameReceiver(s, info); }))
          shown.push_back(info);
      }
    }
    std::vector<std::string> lines;
    lines.reserve(shown.size());
    for (const kt3::DeviceInfo& info : shown) lines.push_back(SelectionLine(info));
    return lines;
  };
  // The index counts into `shown`, not into session.devices, because the operator picks from the
  // lines listed so far.
  search.accept = [&](int index) {
    if (index < 0 || index >= static_cast<int>(shown.size())) {
      ui.message(kNothingSelectedMessage, kErrorTitle, MessageIcon::Error);
      return false;
    }
    const unsigned kind = shown[static_cast<std::size_t>(index)].kind;
    if (!IsAcceptedKind(kind)) {
      ui.message(UnsupportedInSelection(kind), kErrorTitle, MessageIcon::Error);
      return false;
    }
    return true;
  };
  // Cleared first so that session.devices.count afterwards reflects only this search.
  // SearchAndChoose relies on that count.
  session.devices = kt3::DeviceList{};
  const std::optional<int> pick = ui.search(search);
  // No pick, or an index out of range, means the search ran to its end without a choice.
  if (!pick || *pick < 0 || *pick >= static_cast<int>(shown.size())) return std::nullopt;
  return shown[static_cast<std::size_t>(*pick)];
}

}  // namespace

// Gives other callers the post-open wording of the unsupported-kind message.
std::string UnsupportedDeviceMessage(unsigned kind) { return Format(kUnsupportedFormat, kt3::KindName(kind)); }

// Order of outcomes: a pick made during the search wins; then zero results means NothingFound; one
// result is taken as index 0 without a dialog; two or more open ChooseReceiver, where a cancel
// gives Cancelled.
SearchResult SearchAndChoose(ConsoleSession& session, Ui& ui, const HeardReceivers& heard, bool atStart) {
  SearchResult result;
  if (std::optional<kt3::DeviceInfo> picked = Search(session, ui, heard)) {
    session.selectEntry(*picked);
    result.end = SearchEnd::Chosen;
    result.chosen = *picked;
    return result;
  }
  if (session.devices.count == 0) {
    // atStart picks wording. At start the text says the application will exit; on a switch it does
    // not.
    ui.message(atStart ? kNoDevicesMessage : kNoDevicesOnSwitchMessage, kNoDevicesTitle, MessageIcon::Error);
    result.end = SearchEnd::NothingFound;
    return result;
  }
  if (session.devices.count == 1) {
    session.selected = 0;
  } else {
    std::optional<int> chosen = ChooseReceiver(session, ui);
    if (!chosen) {
      result.end = SearchEnd::Cancelled;
      return result;
    }
    session.selected = *chosen;
  }
  result.end = SearchEnd::Chosen;
  result.chosen = SelectedEntry(session);
  return result;
}

DetectionOutcome RunDetection(ConsoleSession& session, Ui& ui, const ConsoleTiming& timing,
                              const HeardReceivers& heard) {
  // Passes true for atStart, so an empty search shows the exit wording.
  const SearchResult found = SearchAndChoose(session, ui, heard, true);
  if (found.end == SearchEnd::NothingFound) {
    session.selectedDeviceText = kNoSelectedDevice;
    return DetectionOutcome::EndProgram;
  }
  if (found.end == SearchEnd::Cancelled) {
    session.closeReceiver();
    session.selectedDeviceText = kNoSelectedDevice;
    return DetectionOutcome::EndProgram;
  }

  // Copied, so later changes to session.devices do not alter the entry in use.
  const kt3::DeviceInfo entry = SelectedEntry(session);
  if (!IsAcceptedKind(entry.kind)) {
    ui.message(Format(kUnsupportedFormat, kt3::KindName(entry.kind)), kErrorTitle, MessageIcon::Error);
    session.selectedDeviceText = kNoSelectedDevice;
    return DetectionOutcome::EndProgram;
  }

  // Stays null if the open fails, because the busy task only assigns the library's result.
  kt3::ReceiverHandle handle = nullptr;
  ui.runBusy([&] {
    kt3::ResultCode error = kt3::kSuccess;
    handle = session.library().OpenReceiver(entry, timing.openTimeoutMs, error);
  });
  if (handle == nullptr) {
    ui.message(kOpenFailedMessage, kErrorTitle, MessageIcon::None);
    // An open failure gives NoReceiver rather than EndProgram. The caller tells the two apart.
    return DetectionOutcome::NoReceiver;
  }
  session.adopt(handle);
  session.kind = entry.kind;

  // CheckReachable closes the receiver itself when it fails.
  if (!CheckReachable(session, ui, timing)) return DetectionOutcome::EndProgram;
  session.selectedDeviceText = SelectedDeviceLine(entry.kind, entry.ip, entry.mac);
  // Older kinds skip the password step entirely.
  if (!IsOlderKind(entry.kind) && !LogIn(session, ui)) return DetectionOutcome::EndProgram;

  // Starts from the listed kind. The receiver's own answer replaces it only when GetDeviceKind
  // succeeds.
  std::uint16_t kind = entry.kind;
  if (session.link()->GetDeviceKind(kind) == kt3::kSuccess) session.kind = kind;
  return DetectionOutcome::Active;
}

bool CheckReachable(ConsoleSession& session, Ui& ui, const ConsoleTiming& timing) {
  ReceiverLink* link = session.link();
  if (link == nullptr) return false;
  const kt3::DeviceInfo entry = SelectedEntry(session);
  kt3::ResultCode result = kt3::kFailure;
  ui.runBusy([&] {
    // The older kinds do not answer a direct status request; a table read
    // shows that they can be reached.
    if (IsOlderKind(entry.kind)) {
      kt3::PidTable table;
      result = link->GetPidTable(table);
    } else {
      kt3::ReceiverStatus scratch;
      result = link->RequestStatus(scratch, timing.reachabilityTimeoutMs);
    }
  });
  if (result == kt3::kSuccess) return true;
  ui.message(Format(kUnreachableFormat, kt3::FormatIpv4(entry.ip)), kUnreachableTitle, MessageIcon::None);
  session.closeReceiver();
  return false;
}

namespace {

// The login probe: a signed table read only succeeds with the right password.
bool ReceiverTakes(ConsoleSession& session, Ui& ui, ReceiverLink& link) {
  // Starts as failure, so a busy task that never sets it counts as a wrong password.
  kt3::ResultCode result = kt3::kFailure;
  ui.runBusy([&] {
    // The password is copied out only for the call to SetPassword, then the copy is wiped.
    std::string password = session.password();
    link.SetPassword(password);
    Wipe(password);
    kt3::PidTable table;
    result = link.GetPidTable(table);
  });
  return result == kt3::kSuccess;
}

// Start, and any value not named in the switch, fall through to the exit message.
const char* TooManyAttemptsMessage(LoginMode mode) {
  switch (mode) {
    case LoginMode::Start:
      break;
    case LoginMode::Switch:
      return kTooManyAttemptsOnSwitchMessage;
    case LoginMode::SwitchWithoutPrevious:
      return kTooManyAttemptsWithoutPreviousMessage;
  }
  return kTooManyAttemptsMessage;
}

}  // namespace

// Tries a password remembered for this MAC first. If none works, it prompts up to kLoginAttempts
// times. A cancel or the last failure closes the receiver and returns false.
bool LogIn(ConsoleSession& session, Ui& ui, LoginMode mode) {
  ReceiverLink* link = session.link();
  if (link == nullptr) return false;
  const kt3::DeviceInfo entry = SelectedEntry(session);

  // A remembered password that the receiver now refuses is forgotten. Otherwise the next login
  // would try it again.
  if (std::optional<std::string> held = session.passwords.recall(entry.mac)) {
    session.setPassword(*held);
    Wipe(*held);
    if (ReceiverTakes(session, ui, *link)) return true;
    // Changed since: the operator is asked for the new one.
    session.passwords.forget(entry.mac);
    session.clearPassword();
  }

  PasswordPrompt prompt;
  prompt.title = kPasswordTitle;
  prompt.modelLine = Format(kPasswordModelFormat, kt3::KindName(entry.kind));
  prompt.ipLine = Format(kPasswordIpFormat, kt3::FormatIpv4(entry.ip));
  prompt.macLine = Format(kPasswordMacFormat, kt3::FormatMac(entry.mac));
  prompt.passwordLabel = kPasswordLabel;

  // With kLoginAttempts of 3, tries 1 and 2 show the invalid-password message and try 3 shows the
  // too-many-attempts text.
  for (int attempt = 1; attempt <= kLoginAttempts; ++attempt) {
    std::optional<std::string> typed = ui.password(prompt);
    if (!typed) {
      session.closeReceiver();
      return false;
    }
    session.setPassword(*typed);
    Wipe(*typed);

    if (ReceiverTakes(session, ui, *link)) {
      std::string accepted = session.password();
      // Only a password the receiver accepted is remembered, keyed by MAC.
      session.passwords.remember(entry.mac, accepted);
      Wipe(accepted);
      return true;
    }

    if (attempt == kLoginAttempts) {
      ui.message(TooManyAttemptsMessage(mode), kPasswordErrorTitle, MessageIcon::Error);
      session.clearPassword();
      session.closeReceiver();
      return false;
    }
    ui.message(kInvalidPasswordMessage, kPasswordErrorTitle, MessageIcon::Error);
  }
  // Reached only when kLoginAttempts is below 1. No prompt is shown in that case.
  return false;
}

// Unlike RunDetection, this clears selectedDeviceText on every failure path, so the display never
// names a receiver that is not in use.
bool OpenAndLogIn(ConsoleSession& session, Ui& ui, const kt3::DeviceInfo& entry, OpenWay way, LoginMode mode,
                  const ConsoleTiming& timing) {
  // The entry is selected and old reports are dropped before opening. CheckReachable and LogIn
  // read the selected entry.
  session.selectEntry(entry);
  session.forgetReports();
  kt3::ReceiverHandle handle = nullptr;
  ui.runBusy([&] {
    kt3::ResultCode error = kt3::kSuccess;
    // Request opens by IP and MAC alone. The other way passes the full discovered entry.
    handle = way == OpenWay::Request
                 ? session.library().OpenReceiverByRequest(entry.ip, entry.mac, timing.openTimeoutMs, error)
                 : session.library().OpenReceiver(entry, timing.openTimeoutMs, error);
  });
  if (handle == nullptr) {
    ui.message(kOpenFailedMessage, kErrorTitle, MessageIcon::None);
    session.selectedDeviceText = kNoSelectedDevice;
    return false;
  }
  session.adopt(handle);
  session.openedByRequest = way == OpenWay::Request;
  // For a request-opened receiver, the receiver's own info replaces the entry when GetDeviceInfo
  // succeeds, and the kind check then uses that kind.
  kt3::DeviceInfo opened = entry;
  // Asked by address, the receiver's answer names its kind and status port.
  if (way == OpenWay::Request && session.link()->GetDeviceInfo(opened) == kt3::kSuccess)
    session.selectEntry(opened);
  session.kind = opened.kind;
  if (!IsAcceptedKind(opened.kind)) {
    ui.message(Format(kUnsupportedFormat, kt3::KindName(opened.kind)), kErrorTitle, MessageIcon::Error);
    session.closeReceiver();
    session.selectedDeviceText = kNoSelectedDevice;
    return false;
  }

  if (!CheckReachable(session, ui, timing)) {
    session.selectedDeviceText = kNoSelectedDevice;
    return false;
  }
  session.selectedDeviceText = SelectedDeviceLine(opened.kind, opened.ip, opened.mac);
  if (!IsOlderKind(opened.kind) && !LogIn(session, ui, mode)) {
    session.selectedDeviceText = kNoSelectedDevice;
    return false;
  }
  std::uint16_t kind = opened.kind;
  if (session.link()->GetDeviceKind(kind) == kt3::kSuccess) session.kind = kind;
  return true;
}

// Stops polling, then closes the receiver, then removes the icon. A null poller or an empty
// callback is skipped.
void EndProgram(ConsoleSession& session, StatusPoller* poller, const std::function<void()>& removeIcon) {
  if (poller != nullptr) poller->stop();
  session.closeReceiver();
  if (removeIcon) removeIcon();
}

}  // namespace kt3console
