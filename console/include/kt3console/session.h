// SPDX-License-Identifier: Apache-2.0
// The console's one receiver connection and the path that establishes it: the
// search, the choice among several receivers, the opening, the reachability
// check and the login. Everything here runs on the window thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kt3comm/kinds.h"
#include "kt3comm/records.h"
#include "kt3console/kind_rules.h"
#include "kt3console/library.h"
#include "kt3console/password_keeper.h"
#include "kt3console/receiver_link.h"
#include "kt3console/ui.h"

namespace kt3console {

class StatusPoller;

// Waits of the start-up path; the protocol's values by default.
struct ConsoleTiming {
  int openTimeoutMs = 2000;
  int reachabilityTimeoutMs = 2000;
};

inline constexpr int kMaxPasswordLength = 8;
inline constexpr int kLoginAttempts = 3;

// The selected-device field before a receiver has been chosen.
inline constexpr const char* kNoSelectedDevice = "No Selected Device";

class ConsoleSession {
 public:
  explicit ConsoleSession(ReceiverLibrary& library);
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  ReceiverLibrary& library() { return library_; }

  // The open receiver, or null before opening and after a failed opening,
  // login or the end of the program.
  ReceiverLink* link() { return link_.get(); }
  bool hasReceiver() const { return link_ != nullptr; }
  void adopt(kt3::ReceiverHandle handle);
  // Closes the handle (waiting for a call in progress) and forgets it. The
  // link object itself lives on, closed, until the session ends, so a thread
  // still holding it gets -1 instead of touching freed memory.
  void closeReceiver();

  // Copies at most kMaxPasswordLength characters into the zeroed buffer.
  void setPassword(const std::string& text);
  std::string password() const;
  void clearPassword();

  // The receiver in use (or being opened), or null before one was chosen.
  const kt3::DeviceInfo* selectedEntry() const;
  // Makes `entry` the selected one (a receiver chosen outside the search).
  void selectEntry(const kt3::DeviceInfo& entry);
  // A new receiver: no report of it yet, nothing of the previous one shown.
  void forgetReports();

  kt3::DeviceList devices{};
  int selected = -1;  // index into devices
  // Opened by asking it for a report (its reports may go to another host),
  // rather than by hearing it on its status port.
  bool openedByRequest = false;
  // The passwords the receivers of this run accepted.
  PasswordKeeper passwords;
  kt3::DeviceKind kind = kt3::kKindUnknown;
  kt3::ReceiverStatus status{};  // the latest report, updated by the status tick
  bool hasReport = false;        // a report has arrived since the program started
  std::string selectedDeviceText = kNoSelectedDevice;

 private:
  ReceiverLibrary& library_;
  std::unique_ptr<ReceiverLink> link_;
  std::vector<std::unique_ptr<ReceiverLink>> closedLinks_;
  std::array<char, kMaxPasswordLength + 1> password_{};
};

// The selected-device field from the latest status report, which carries
// the receiver's address.
void RefreshSelectedDevice(ConsoleSession& session);

// After the receiver confirmed new network settings (the network editor's
// Apply, a configuration load with the network): the session holds them
// before the next report does (status destination and listen port as the
// settings sent them), and the selected-device line shows the new address.
void NetworkSettingsApplied(ConsoleSession& session, const kt3::NetworkSettings& settings);

}  // namespace kt3console
