// SPDX-License-Identifier: Apache-2.0
// The passwords of the receivers logged in during this run, so that going back
// to one of them does not ask again. Held in memory only, never written
// anywhere, and wiped when dropped or when the run ends.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>

#include "kt3comm/records.h"

namespace kt3console {

class PasswordKeeper {
 public:
  static constexpr std::size_t kLength = 8;  // the receivers use the first 8 characters

  PasswordKeeper() = default;
  ~PasswordKeeper() { forgetAll(); }
  PasswordKeeper(const PasswordKeeper&) = delete;
  PasswordKeeper& operator=(const PasswordKeeper&) = delete;

  // After the receiver accepted `password`.
  void remember(const kt3::MacAddress& mac, const std::string& password);
  std::optional<std::string> recall(const kt3::MacAddress& mac) const;
  // After the receiver refused it: the operator is asked again.
  void forget(const kt3::MacAddress& mac);
  void forgetAll();
  bool holds(const kt3::MacAddress& mac) const { return held_.count(mac) != 0; }

 private:
  using Buffer = std::array<char, kLength + 1>;
  static void Wipe(Buffer& buffer);
  std::map<kt3::MacAddress, Buffer> held_;
};

}  // namespace kt3console
