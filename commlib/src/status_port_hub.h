// SPDX-License-Identifier: Apache-2.0
// The one socket of a process on a status port. A receiver's reports are
// unicast, and the host hands each to a single socket bound to the port: two
// listeners of one process with a socket each would split one receiver's
// reports between them. Every listener on a port therefore shares one
// socket, and each datagram goes to the listeners of the receiver that sent
// it. Whichever listener is waiting reads the socket for all of them, so no
// thread of the library's own is needed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kt3comm/records.h"
#include "kt3comm/result_codes.h"
#include "kt3comm/settings.h"
#include "udp_socket.h"

namespace kt3 {

struct HubDatagram {
  std::vector<std::uint8_t> bytes;  // as much as was received
  int fullLength = 0;               // the datagram's real length
  Ipv4 source{};
  std::uint16_t sourcePort = 0;
};

// What one listener takes: datagrams from `source` when `sourceFilter`, and,
// among several listeners of one address, the one whose receiver the
// datagram's MAC address names.
struct HubFilter {
  bool sourceFilter = false;
  Ipv4 source{};
  std::optional<MacAddress> mac;
};

class StatusPortHub : public std::enable_shared_from_this<StatusPortHub> {
 public:
  class Subscriber;

  // The shared socket of (bind address, port), bound on first use. Null when
  // the port cannot be bound.
  static std::shared_ptr<StatusPortHub> Join(const Ipv4& bindAddress, std::uint16_t port);

  std::unique_ptr<Subscriber> Subscribe();

  enum class Outcome { Datagram, Timeout, Cancelled, Error };
  // The next datagram for `subscriber`, waiting up to `timeoutMs` (measured
  // by `clock`); ends early when `cancelFd` (-1: none) becomes readable.
  Outcome Receive(Subscriber& subscriber, const HubFilter& filter, int timeoutMs, int cancelFd, Clock& clock,
                  HubDatagram& out);
  // Drops what has arrived for `subscriber`, reading the socket empty first
  // so that nothing sent before the call is handed out afterwards.
  void Flush(Subscriber& subscriber, const HubFilter& filter, int waitPerDatagramUs);
  std::uint16_t port() const { return port_; }

  ~StatusPortHub();
  StatusPortHub(const StatusPortHub&) = delete;
  StatusPortHub& operator=(const StatusPortHub&) = delete;

 private:
  StatusPortHub(std::uint16_t port, UdpSocket socket) : port_(port), socket_(std::move(socket)) {}
  void Leave(Subscriber* subscriber);
  // Called with mutex_ held.
  void Dispatch(HubDatagram&& datagram);
  void ReadAvailable(std::vector<HubDatagram>& into);

  std::uint16_t port_;
  UdpSocket socket_;
  std::mutex mutex_;
  std::condition_variable handedOver_;
  bool reading_ = false;
  std::list<Subscriber*> subscribers_;
};

class StatusPortHub::Subscriber {
 public:
  ~Subscriber();
  Subscriber(const Subscriber&) = delete;
  Subscriber& operator=(const Subscriber&) = delete;

 private:
  friend class StatusPortHub;
  explicit Subscriber(std::shared_ptr<StatusPortHub> hub) : hub_(std::move(hub)) {}

  std::shared_ptr<StatusPortHub> hub_;
  HubFilter filter_;  // as the owner last set it; read by whichever thread dispatches
  std::deque<HubDatagram> queue_;
};

}  // namespace kt3
