// SPDX-License-Identifier: Apache-2.0
// The simulated receivers themselves: what each does with a datagram in each
// of its modes (application, silent after a reboot, bootloader), its status
// reports and announcements, and its moves to another address. Replies leave
// through the reply faults and the socket loop.
#pragma once

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bootloader.h"
#include "kt3sim/commands.h"
#include "kt3sim/simulator.h"
#include "reply_faults.h"
#include "socket_loop.h"

namespace kt3sim {

struct Receiver {
  ReceiverState state;
  ReceiverFaults faults;
  ReceiverCounters counters;
  KeyCache keys;
  BootSession boot;
  int intervalMs = 1000;
  TimePoint nextStatus{};
  TimePoint modeUntil{};
  TimePoint nextAnnounce{};
  DropDice dice;
  std::mt19937 driftRng{7};
  bool warnedDestination = false;
  bool warnedSendFailure = false;  // a report could not be sent; said once until one goes out
};

// Every member but the constructor is called with the owner's lock held.
class Receivers final : public SocketLoop::Handler {
 public:
  Receivers(const SimulatorConfig& config, SocketLoop& loop) : config_(config), loop_(loop) {}

  std::size_t Count() const { return all_.size(); }
  // Throws std::out_of_range for an unknown id.
  Receiver& At(ReceiverId id) const;
  // Binds the new receiver's ports; throws std::runtime_error when it cannot.
  ReceiverId Add(std::unique_ptr<Receiver> receiver);

  // Follows a change of the receiver's address or kind; logs when it cannot.
  void Rebind(ReceiverId id);
  void SendStatus(ReceiverId id);
  void EnterSilent(ReceiverId id, TimePoint now);
  void EnterBootloader(ReceiverId id, TimePoint now);
  void EnterApplication(ReceiverId id, TimePoint now);
  void Log(const std::string& text) const {
    if (config_.log) config_.log(text);
  }

  void OnDatagram(ReceiverId id, std::uint16_t port, const sockaddr_in& from,
                  std::span<const std::uint8_t> datagram, TimePoint now) override;
  void OnSelect(const sockaddr_in& from, std::span<const std::uint8_t> datagram) override;
  void OnTimers(TimePoint now) override;
  TimePoint NextDeadline(TimePoint latest) const override;
  void OnDelayedReplySent(ReceiverId id) override;

 private:
  void Reply(ReceiverId id, std::uint16_t port, const sockaddr_in& to, std::vector<std::uint8_t> bytes,
             bool echo, const char* what);
  const char* HandleBoot(ReceiverId id, std::uint16_t port, const sockaddr_in& from,
                         std::span<const std::uint8_t> d, TimePoint now);
  void HandleApplication(ReceiverId id, std::uint16_t port, const sockaddr_in& from,
                         std::span<const std::uint8_t> d, TimePoint now);

  const SimulatorConfig& config_;
  SocketLoop& loop_;
  std::vector<std::unique_ptr<Receiver>> all_;
};

}  // namespace kt3sim
