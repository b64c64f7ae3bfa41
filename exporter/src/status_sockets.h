// SPDX-License-Identifier: Apache-2.0
// The ten status ports, each bound once on the bind address, read by one
// thread. Every datagram goes to the caller as it came, with its sender.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "kt3comm/records.h"
#include "metrics.h"

namespace kt3exporter {

using DatagramSink =
    std::function<void(std::span<const std::uint8_t> datagram, const kt3::Ipv4& sender, std::uint16_t port)>;

using WakeHandler = std::function<bool()>;

class StatusSockets {
 public:
  // Binds each status port it can; a port another program holds without
  // sharing is left out (ports() says which).
  explicit StatusSockets(const kt3::Ipv4& bindAddress);
  ~StatusSockets();
  StatusSockets(const StatusSockets&) = delete;
  StatusSockets& operator=(const StatusSockets&) = delete;

  const std::vector<StatusPortState>& ports() const { return ports_; }
  bool anyListening() const { return !sockets_.empty(); }
  // Hands every datagram to `sink`; when `wakeFd` becomes readable, calls
  // `onWake`, and returns once it says so (false). `onTick` runs about once
  // a second.
  void Run(int wakeFd, const DatagramSink& sink, const WakeHandler& onWake, const std::function<void()>& onTick);

 private:
  struct Bound {
    int fd;
    std::uint16_t port;
  };
  std::vector<Bound> sockets_;
  std::vector<StatusPortState> ports_;
};

}  // namespace kt3exporter
