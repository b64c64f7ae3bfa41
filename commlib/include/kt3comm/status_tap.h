// SPDX-License-Identifier: Apache-2.0
// Every datagram that reaches one status port, for a program that watches
// many receivers while it also holds handles of its own. A host hands each
// unicast report to one socket only, so the tap joins the socket the
// process's receiver handles already share on that port: the handle and the
// tap each get every report, and neither takes one from the other.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kt3comm/records.h"
#include "kt3comm/settings.h"

namespace kt3 {

class StatusPortHub;

class StatusPortTap {
 public:
  // Null when the port cannot be bound (on the settings' status bind address).
  static std::unique_ptr<StatusPortTap> Open(std::uint16_t port, const LibrarySettings* settings = nullptr);
  ~StatusPortTap();
  StatusPortTap(const StatusPortTap&) = delete;
  StatusPortTap& operator=(const StatusPortTap&) = delete;

  struct Datagram {
    std::vector<std::uint8_t> bytes;  // as much as was received
    int fullLength = 0;               // the datagram's real length
    Ipv4 source{};
  };
  enum class Outcome { Datagram, Timeout, Cancelled, Error };
  // The next datagram, waiting up to `timeoutMs`; ends early when `cancelFd`
  // (-1: none) becomes readable.
  Outcome Receive(int timeoutMs, int cancelFd, Datagram& out);
  std::uint16_t port() const { return port_; }

 private:
  struct Impl;
  StatusPortTap(std::uint16_t port, std::unique_ptr<Impl> impl);
  std::uint16_t port_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kt3
