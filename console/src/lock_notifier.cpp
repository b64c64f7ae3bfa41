// SPDX-License-Identifier: Apache-2.0
#include "kt3console/lock_notifier.h"

#include <cstdio>

#include "kt3comm/address_text.h"
#include "kt3comm/kinds.h"

namespace kt3console {
namespace {

// snprintf stops at 159 characters plus the terminator, so a long receiver name is cut off rather
// than overflowing.
std::string Fill(const char* format, const std::string& name) {
  char text[160];
  std::snprintf(text, sizeof text, format, name.c_str());
  return text;
}

}  // namespace

std::string NoticeReceiverName(unsigned kind, const kt3::Ipv4& ip) {
  return std::string(kt3::KindName(kind)) + " " + kt3::FormatIpv4(ip);
}

// A missing reading keeps the last known state. The first known state is stored silently as the
// baseline; after that, only a change from the last told state yields a notice.
std::optional<LockNotice> LockLossNotifier::update(std::optional<bool> dataLock,
                                                   std::chrono::steady_clock::time_point now,
                                                   const std::string& receiverName) {
  if (dataLock) current_ = dataLock;
  if (!current_) return std::nullopt;
  if (!told_) {
    told_ = current_;
    return std::nullopt;
  }
  if (*current_ == *told_) return std::nullopt;
  const bool lost = !*current_;
  auto& last = lost ? lastLost_ : lastRegained_;
  // Each direction has its own spacing clock. Lost at 0 s, regained, then lost again before
  // kSpacing passes returns nothing and leaves told_ alone, so a later call retries.
  if (last && now - *last < kSpacing) return std::nullopt;
  last = now;
  told_ = current_;
  LockNotice notice;
  notice.lost = lost;
  notice.title = lost ? kDataLockLostTitle : kDataLockRegainedTitle;
  notice.text = Fill(lost ? kDataLockLostText : kDataLockRegainedText, receiverName);
  return notice;
}

// Back to defaults, so the next reading becomes a silent baseline again.
void LockLossNotifier::reset() { *this = LockLossNotifier{}; }

}  // namespace kt3console
