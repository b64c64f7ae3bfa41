// SPDX-License-Identifier: Apache-2.0
// The simulator's sockets and its one event thread: every receiver's ports,
// the wake-up and broadcast select sockets, the epoll loop and the replies
// held back by the delay fault. It knows nothing of what a datagram means: it
// hands each one, and each wake-up, to its handler under the owner's lock.
#pragma once

#include <netinet/in.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <queue>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "kt3sim/simulator.h"

namespace kt3sim {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

sockaddr_in SocketAddress(const Ipv4& ip, std::uint16_t port);

class SocketLoop {
 public:
  // Called from the event thread with the owner's lock held.
  class Handler {
   public:
    virtual ~Handler() = default;
    virtual void OnDatagram(ReceiverId id, std::uint16_t port, const sockaddr_in& from,
                            std::span<const std::uint8_t> datagram, TimePoint now) = 0;
    // A datagram on the shared select socket, for whichever receivers it names.
    virtual void OnSelect(const sockaddr_in& from, std::span<const std::uint8_t> datagram) = 0;
    virtual void OnTimers(TimePoint now) = 0;
    // The earliest time OnTimers has something to do, if before `latest`.
    virtual TimePoint NextDeadline(TimePoint latest) const = 0;
    virtual void OnDelayedReplySent(ReceiverId id) = 0;
  };

  // `mu` is the owner's lock, taken by the event thread while it handles what
  // poll() reported; `changed` is notified after every round.
  SocketLoop(const SimulatorConfig& config, std::mutex& mu, std::condition_variable& changed);
  ~SocketLoop();
  SocketLoop(const SocketLoop&) = delete;
  SocketLoop& operator=(const SocketLoop&) = delete;

  // Both take the lock themselves.
  void Start(Handler& handler);
  void Stop();

  // The rest is called with the lock held.
  bool AddressAllowed(const Ipv4& ip) const { return config_.allowLan || ip[0] == 127; }
  // Binds the ports of a receiver of `kind` on `ip`; on failure the old
  // sockets stay and the reason is returned.
  std::string Bind(ReceiverId id, const Ipv4& ip, std::uint16_t kind);
  Ipv4 BoundIp(ReceiverId id) const;
  std::uint16_t BoundKind(ReceiverId id) const;
  void CloseAll();
  void Wake() const;

  bool Send(ReceiverId id, std::uint16_t fromPort, const sockaddr_in& to,
            const std::vector<std::uint8_t>& bytes, const char* what);
  // False when too many replies wait already (kMaxDelayedReplies).
  bool SendLater(TimePoint due, ReceiverId id, std::uint16_t fromPort, const sockaddr_in& to,
                 std::vector<std::uint8_t> bytes, const char* what);
  void Trace(Direction direction, ReceiverId id, std::uint16_t localPort, const sockaddr_in& peer,
             std::size_t length, const char* what) const;

 private:
  struct Bound {
    Ipv4 ip{};
    std::uint16_t kind = 0;
    std::map<std::uint16_t, int> fds;
  };
  struct Delayed {
    TimePoint due;
    ReceiverId rx = 0;
    std::uint16_t port = 0;
    sockaddr_in to{};
    std::vector<std::uint8_t> bytes;
    const char* what = "";
    bool operator>(const Delayed& o) const { return due > o.due; }
  };
  struct Slot {
    enum Type { Wake, Select, Port } type = Port;
    ReceiverId rx = 0;
    std::uint16_t port = 0;
    int fd = -1;
  };

  void Close(Bound& b);
  int FdOf(ReceiverId id, std::uint16_t port) const;
  void SendDue(TimePoint now);
  void Drain(const Slot& slot, TimePoint now);
  void DrainSelect();
  int TimeoutMs(TimePoint now) const;
  void BuildSlots(std::vector<Slot>& slots) const;
  void Run();

  const SimulatorConfig& config_;
  std::mutex& mu_;
  std::condition_variable& changed_;
  Handler* handler_ = nullptr;
  std::vector<Bound> bound_;  // by receiver
  std::priority_queue<Delayed, std::vector<Delayed>, std::greater<>> delayed_;
  int wakeFd_ = -1;
  int selectFd_ = -1;
  std::uint64_t generation_ = 0;  // changes whenever a socket opens or closes
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  bool running_ = false;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(65536);
};

}  // namespace kt3sim
