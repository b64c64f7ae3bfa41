// SPDX-License-Identifier: Apache-2.0
#include "kt3console/password_keeper.h"

#include <algorithm>

namespace kt3console {

// Zeroes the whole buffer, not just the bytes in use.
void PasswordKeeper::Wipe(Buffer& buffer) {
  // volatile so that wiping a buffer about to die is not optimised away
  volatile char* bytes = buffer.data();
  for (std::size_t i = 0; i < buffer.size(); ++i) bytes[i] = 0;
}

// A new MAC gets a fresh buffer from operator[]; an old one is wiped first, so a shorter password
// leaves no tail of the previous one. Passwords are cut to kLength bytes.
void PasswordKeeper::remember(const kt3::MacAddress& mac, const std::string& password) {
  Buffer& buffer = held_[mac];
  Wipe(buffer);
  std::copy_n(password.begin(), std::min(password.size(), kLength), buffer.begin());
}

std::optional<std::string> PasswordKeeper::recall(const kt3::MacAddress& mac) const {
  const auto found = held_.find(mac);
  if (found == held_.end()) return std::nullopt;
  return std::string(found->second.data());
}

void PasswordKeeper::forget(const kt3::MacAddress& mac) {
  const auto found = held_.find(mac);
  if (found == held_.end()) return;
  // Wiped before erase, since erasing frees the bytes without clearing them.
  Wipe(found->second);
  held_.erase(found);
}

void PasswordKeeper::forgetAll() {
  for (auto& [mac, buffer] : held_) Wipe(buffer);
  held_.clear();
}

}  // namespace kt3console
