// SPDX-License-Identifier: Apache-2.0
// When to tell the operator that the open receiver lost or regained data lock:
// a desktop notification per change, at most one a minute in each direction,
// so a flapping signal does not bury the desktop in messages.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "kt3comm/records.h"

namespace kt3console {

inline constexpr const char* kDataLockLostTitle = "Data lock lost";
inline constexpr const char* kDataLockRegainedTitle = "Data lock regained";
inline constexpr const char* kDataLockLostText = "%s has lost data lock.";
inline constexpr const char* kDataLockRegainedText = "%s has data lock again.";

struct LockNotice {
  bool lost = false;  // false: regained
  std::string title;
  std::string text;
};

// "KT3 Iota 127.0.0.2": how the notifications name the receiver.
std::string NoticeReceiverName(unsigned kind, const kt3::Ipv4& ip);

class LockLossNotifier {
 public:
  static constexpr std::chrono::seconds kSpacing{60};

  // Called on every status tick: `dataLock` is the lock of a report taken at
  // this tick, or empty when none came. A change the spacing holds back is
  // told later if it still holds by then, so the last notice always matches
  // the receiver; a change undone meanwhile is never told.
  std::optional<LockNotice> update(std::optional<bool> dataLock, std::chrono::steady_clock::time_point now,
                                   const std::string& receiverName);
  // A new receiver: its first report sets the state without a notice.
  void reset();

 private:
  std::optional<bool> current_;  // the receiver's latest data lock
  std::optional<bool> told_;     // what the operator was last told (or the first state seen)
  std::optional<std::chrono::steady_clock::time_point> lastLost_, lastRegained_;
};

}  // namespace kt3console
