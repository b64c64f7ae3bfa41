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
    if (receivers_.size() >= limits_.maxReceivers) return Refuse(Refusal::ReceiverLimit);
    TrackedReceiver fresh;
    fresh.mac = info.mac;
    fresh.ip = info.ip;
    fresh.kind = info.kind;
    fresh.lastReport = arrival;
    found = receivers_.emplace(key, fresh).first;
  } else {
    TrackedReceiver& known = found->second;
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
  receiver.statusPort = info.statusPort;
  receiver.latest = FiguresOfReport(info.kind, record);
  receiver.uncorrectableBlocks += receiver.latest.uncorrectableBlocks;
  for (std::size_t i = 0; i < kPacketCounterCount; ++i) receiver.packets[i] += receiver.latest.packets[i];
  ++accepted_;
  return std::nullopt;
}

void ReceiverTable::Expire(SteadyTime now) {
  for (auto it = receivers_.begin(); it != receivers_.end();) {
    it = now - it->second.lastReport.steady > limits_.timeout ? receivers_.erase(it) : std::next(it);
  }
}

bool ReceiverTable::Up(const TrackedReceiver& receiver, SteadyTime now) const {
  return !receiver.pace.late(now - receiver.lastReport.steady);
}

}  // namespace kt3console
