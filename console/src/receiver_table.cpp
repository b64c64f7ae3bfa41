// SPDX-License-Identifier: Apache-2.0
#include "kt3console/receiver_table.h"

#include <iterator>

#include "kt3comm/api.h"

namespace kt3console {
namespace {

std::uint64_t MacKey(const kt3::MacAddress& mac) {
  std::uint64_t key = 0;
  for (std::uint8_t byte : mac) key = (key << 8) | byte;
  return key;
}

std::uint32_t AddressKey(const kt3::Ipv4& ip) {
  std::uint32_t key = 0;
  for (std::uint8_t byte : ip) key = (key << 8) | byte;
  return key;
}

Refusal RefusalOf(kt3::StatusDatagramVerdict verdict) {
  switch (verdict) {
    case kt3::StatusDatagramVerdict::Short:
      return Refusal::Short;
    case kt3::StatusDatagramVerdict::UnknownKind:
      return Refusal::UnknownKind;
    case kt3::StatusDatagramVerdict::ForeignMac:
      return Refusal::ForeignMac;
    default:
      return Refusal::Malformed;
  }
}

}  // namespace

const char* RefusalReason(Refusal refusal) {
  switch (refusal) {
    case Refusal::Short:
      return "short";
    case Refusal::UnknownKind:
      return "unknown_kind";
    case Refusal::Malformed:
      return "malformed";
    case Refusal::ForeignMac:
      return "foreign_mac";
    case Refusal::ReceiverLimit:
      return "receiver_limit";
    case Refusal::Count:
      break;
  }
  return "unknown";
}

std::optional<Refusal> ReceiverTable::Refuse(Refusal refusal) {
  ++refused_[static_cast<std::size_t>(refusal)];
  return refusal;
}

std::optional<Refusal> ReceiverTable::Accept(std::span<const std::uint8_t> datagram, const kt3::Ipv4& sender,
                                             std::uint16_t port, const Arrival& arrival) {
  kt3::DeviceInfo info;
  kt3::StatusRecord record;
  const kt3::StatusDatagramVerdict verdict = kt3::DecodeStatusDatagram(datagram, sender, port, info, record);
  if (verdict != kt3::StatusDatagramVerdict::Report) return Refuse(RefusalOf(verdict));

  const std::uint64_t key = MacKey(info.mac);
  auto found = receivers_.find(key);
  if (found != receivers_.end() && found->second.kind != info.kind) {
    // Another kind under a known MAC address is another receiver as far as
    // its figures go; it starts afresh.
    receivers_.erase(found);
    found = receivers_.end();
  }
  if (found == receivers_.end()) {
    // Under a flood of new MAC addresses a full table is looked through at
    // most once a second, not once a datagram.
    if (receivers_.size() >= limits_.maxReceivers &&
        arrival.steady - lastFullExpiry_ >= std::chrono::seconds(1)) {
      lastFullExpiry_ = arrival.steady;
      Expire(arrival.steady);
    }
    if (receivers_.size() >= limits_.maxReceivers && !EvictHeardOnce()) return Refuse(Refusal::ReceiverLimit);
    TrackedReceiver fresh;
    fresh.mac = info.mac;
    fresh.ip = info.ip;
    fresh.kind = info.kind;
    fresh.lastReport = arrival;
    found = receivers_.emplace(key, fresh).first;
    heardOnce_.push_back(key);
    // Keys of receivers heard again or gone pile up in the queue; past twice
    // the table's size it is rebuilt from the table.
    if (heardOnce_.size() > 2 * limits_.maxReceivers + 16) {
      std::deque<std::uint64_t> kept;
      for (const std::uint64_t k : heardOnce_) {
        const auto it = receivers_.find(k);
        if (it != receivers_.end() && it->second.reports <= 1) kept.push_back(k);
      }
      heardOnce_.swap(kept);
    }
  } else {
    TrackedReceiver& known = found->second;
    if (known.silent) {
      known.silent = false;
      Note({TableEvent::What::Back, known.mac, known.ip, known.statusPort, {}, 0});
    }
    if (known.ip != info.ip || known.statusPort != port) {
      Note({TableEvent::What::Moved, info.mac, info.ip, port, known.ip, known.statusPort});
    }
    const auto since = arrival.steady - known.lastReport.steady;
    // A report stamped before the last one says nothing about the pace and
    // must not make the receiver look older than it is.
    if (since >= std::chrono::steady_clock::duration::zero()) {
      known.pace.addInterval(std::chrono::duration_cast<std::chrono::milliseconds>(since));
      known.lastReport = arrival;
    }
    if (known.ip != info.ip) {
      // A receiver given a new address reports from it; a forged MAC address
      // looks the same, which this count makes visible.
      ++addressChanges_;
      known.ip = info.ip;
    }
  }

  TrackedReceiver& receiver = found->second;
  receiver.statusPort = port;
  ++receiver.reports;
  ++reportsByPort_[port];
  if (receiver.reports == 2) Note({TableEvent::What::Appeared, receiver.mac, receiver.ip, port, {}, 0});
  if (quietPorts_.erase(port) != 0) Note({TableEvent::What::PortHeard, {}, {}, port, {}, 0});
  receiver.latest = FiguresOfReport(info.kind, record);
  receiver.uncorrectableBlocks += receiver.latest.uncorrectableBlocks;
  for (std::size_t i = 0; i < kPacketCounterCount; ++i) receiver.packets[i] += receiver.latest.packets[i];
  ++accepted_;
  return std::nullopt;
}

bool ReceiverTable::EvictHeardOnce() {
  while (!heardOnce_.empty()) {
    const std::uint64_t key = heardOnce_.front();
    heardOnce_.pop_front();
    const auto it = receivers_.find(key);
    if (it == receivers_.end() || it->second.reports > 1 || Listed(it->second)) continue;
    receivers_.erase(it);
    return true;
  }
  return false;
}

void ReceiverTable::Expire(SteadyTime now) {
  for (auto it = receivers_.begin(); it != receivers_.end();) {
    if (Expired(it->second, now) && !Listed(it->second)) {
      const TrackedReceiver& r = it->second;
      if (r.reports > 1) Note({TableEvent::What::Forgotten, r.mac, r.ip, r.statusPort, {}, 0});
      it = receivers_.erase(it);
    } else {
      ++it;
    }
  }
}

void ReceiverTable::Note(const TableEvent& event) {
  // Never read: a log that cannot keep up loses events, not memory.
  constexpr std::size_t kMostEvents = 10000;
  if (events_.size() >= kMostEvents) return;
  events_.push_back(event);
}

std::vector<TableEvent> ReceiverTable::TakeEvents() {
  std::vector<TableEvent> taken;
  taken.swap(events_);
  return taken;
}

void ReceiverTable::Sweep(SteadyTime now) {
  // Per port: established receivers, and how many of them are up.
  std::map<std::uint16_t, std::pair<std::size_t, std::size_t>> ports;
  for (auto& [key, r] : receivers_) {
    if (r.reports < 2) continue;
    const bool up = Up(r, now);
    auto& [established, upCount] = ports[r.statusPort];
    ++established;
    if (up) ++upCount;
    if (!up && !r.silent) {
      r.silent = true;
      Note({TableEvent::What::Silent, r.mac, r.ip, r.statusPort, {}, 0});
    }
  }
  for (const auto& [port, counts] : ports) {
    // One receiver going silent is that receiver; all of a port's at once
    // is the port, most likely taken by another program on this host.
    if (counts.first >= 2 && counts.second == 0 && quietPorts_.insert(port).second) {
      Note({TableEvent::What::PortQuiet, {}, {}, port, {}, 0});
    }
  }
}

void ReceiverTable::SetExpected(std::vector<ExpectedReceiver> expected) {
  expected_ = std::move(expected);
  expectedMacs_.clear();
  expectedAddresses_.clear();
  for (const ExpectedReceiver& e : expected_) {
    if (e.mac) {
      expectedMacs_.insert(MacKey(*e.mac));
    } else {
      expectedAddresses_.insert(AddressKey(e.ip));
    }
  }
}

bool ReceiverTable::Listed(const TrackedReceiver& receiver) const {
  return expectedMacs_.contains(MacKey(receiver.mac)) || expectedAddresses_.contains(AddressKey(receiver.ip));
}

std::vector<ExpectedReceiver> ReceiverTable::UnheardExpected() const {
  std::set<std::uint32_t> heardAddresses;
  if (!expectedAddresses_.empty()) {
    for (const auto& [key, r] : receivers_) heardAddresses.insert(AddressKey(r.ip));
  }
  std::vector<ExpectedReceiver> unheard;
  for (const ExpectedReceiver& e : expected_) {
    const bool heard = e.mac ? receivers_.contains(MacKey(*e.mac)) : heardAddresses.contains(AddressKey(e.ip));
    if (!heard) unheard.push_back(e);
  }
  return unheard;
}

bool ReceiverTable::Up(const TrackedReceiver& receiver, SteadyTime now) const {
  return !receiver.pace.late(now - receiver.lastReport.steady);
}

}  // namespace kt3console
