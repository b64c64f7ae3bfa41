// SPDX-License-Identifier: Apache-2.0
// Every receiver heard on the status ports, by MAC address: the latest report's
// figures, the running sums of the counts each report gives since the one
// before, and the pace at which the receiver reports. The exporter's metrics
// and the console's device list both read it, so that "silent" means the same
// in both. Pure logic: the sockets hand datagrams in, the readers take the
// receivers out; the caller keeps both on one lock.
//
// Anyone on the network can send a datagram to a status port, so the table
// never grows past its limit: a report of a new receiver while it is full is
// refused (and counted) unless a receiver heard only once gives up its place;
// silence frees one too. Receivers heard more than once keep theirs through
// any flood of forged MAC addresses, each of which is heard once.
//
// The receivers the operator listed (SetExpected) are never dropped: past
// their timeout they stay, down, until they leave the list.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <vector>
#include <optional>
#include <span>

#include "kt3comm/kinds.h"
#include "kt3comm/records.h"
#include "kt3console/report_figures.h"
#include "kt3console/report_pace.h"
#include "kt3console/receiver_inventory.h"

namespace kt3console {

using SteadyTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// When a datagram arrived: the steady clock for ages, the wall clock for the
// timestamp Prometheus shows.
struct Arrival {
  SteadyTime steady;
  WallTime wall;
};

// Why a datagram was not taken; each refused datagram counts under one reason.
enum class Refusal : std::size_t {
  Short,          // too short to name a kind
  UnknownKind,    // names no kind
  Malformed,      // not the size of the kind it names
  ForeignMac,     // a MAC address no receiver has
  ReceiverLimit,  // a new receiver while the table is full
  Count
};
inline constexpr std::size_t kRefusalCount = static_cast<std::size_t>(Refusal::Count);
// The `reason` label: "short", "unknown_kind", "malformed", "foreign_mac", "receiver_limit".
const char* RefusalReason(Refusal refusal);

// What the log tells of the receivers. Only a receiver heard more than once
// makes events: a forged MAC address, heard once, would flood the log.
struct TableEvent {
  enum class What { Appeared, Moved, Silent, Back, Forgotten, PortQuiet, PortHeard } what;
  kt3::MacAddress mac{};
  kt3::Ipv4 ip{};
  std::uint16_t port = 0;
  kt3::Ipv4 previousIp{};
  std::uint16_t previousPort = 0;
};

struct TableLimits {
  std::size_t maxReceivers = 4096;
  // A receiver silent this long is dropped rather than shown with old values.
  std::chrono::steady_clock::duration timeout = std::chrono::minutes(5);
};

struct TrackedReceiver {
  kt3::MacAddress mac{};
  kt3::Ipv4 ip{};
  std::uint16_t statusPort = 0;  // where its latest report arrived
  kt3::DeviceKind kind = kt3::kKindUnknown;
  std::uint64_t reports = 0;
  bool silent = false;  // its silence was told
  ReportFigures latest;
  Arrival lastReport{};
  ReportPace pace;
  // Sums of every report's counts since the one before, from the first report
  // this exporter heard. They only grow; a report that never arrived is
  // missing from them, and a restarted exporter (or a receiver dropped after
  // its timeout, or one whose kind changed) starts again from zero, which
  // Prometheus's rate() reads as a counter reset.
  std::uint64_t uncorrectableBlocks = 0;
  std::array<std::uint64_t, kPacketCounterCount> packets{};
};

class ReceiverTable {
 public:
  explicit ReceiverTable(TableLimits limits = {}) : limits_(limits) {}

  // One datagram heard on status port `port` from `sender`. Nothing when it
  // was taken as a report, else why it was refused.
  std::optional<Refusal> Accept(std::span<const std::uint8_t> datagram, const kt3::Ipv4& sender,
                                std::uint16_t port, const Arrival& arrival);
  // Drops the receivers silent for longer than the timeout, except listed ones.
  void Expire(SteadyTime now);
  // Notes the receivers that fell silent, and the status ports on which
  // every receiver did at once.
  void Sweep(SteadyTime now);
  // The events since the last call, oldest first.
  std::vector<TableEvent> TakeEvents();
  // Silent for longer than the timeout: only a listed receiver is kept so long.
  bool Expired(const TrackedReceiver& receiver, SteadyTime now) const {
    return now - receiver.lastReport.steady > limits_.timeout;
  }
  // Reports come at the receiver's pace: false once it is late.
  bool Up(const TrackedReceiver& receiver, SteadyTime now) const;

  // By MAC address (as a number), so a listing is in MAC order.
  const std::map<std::uint64_t, TrackedReceiver>& receivers() const { return receivers_; }
  const TableLimits& limits() const { return limits_; }

  // The receivers the operator expects; replaces the list before.
  void SetExpected(std::vector<ExpectedReceiver> expected);
  const std::vector<ExpectedReceiver>& expected() const { return expected_; }
  bool Listed(const TrackedReceiver& receiver) const;
  // The listed receivers no tracked receiver stands for yet.
  std::vector<ExpectedReceiver> UnheardExpected() const;
  // Reports taken, by the status port they came to.
  const std::map<std::uint16_t, std::uint64_t>& reportsByPort() const { return reportsByPort_; }
  std::uint64_t reportsAccepted() const { return accepted_; }
  std::uint64_t refused(Refusal refusal) const { return refused_[static_cast<std::size_t>(refusal)]; }
  // Reports of a known MAC address from another sender address than before.
  std::uint64_t addressChanges() const { return addressChanges_; }

 private:
  std::optional<Refusal> Refuse(Refusal refusal);
  // Frees the place of the longest-held receiver heard only once; false when there is none.
  bool EvictHeardOnce();

  TableLimits limits_;
  std::map<std::uint64_t, TrackedReceiver> receivers_;
  std::uint64_t accepted_ = 0;
  std::array<std::uint64_t, kRefusalCount> refused_{};
  std::uint64_t addressChanges_ = 0;
  SteadyTime lastFullExpiry_{};
  std::map<std::uint16_t, std::uint64_t> reportsByPort_;
  std::vector<ExpectedReceiver> expected_;
  std::set<std::uint64_t> expectedMacs_;
  std::set<std::uint32_t> expectedAddresses_;  // of the listed receivers without a MAC address
  // Receivers in the order they were first heard; those heard again since
  // are skipped when a place is wanted.
  std::deque<std::uint64_t> heardOnce_;
  std::vector<TableEvent> events_;
  std::set<std::uint16_t> quietPorts_;
  void Note(const TableEvent& event);
};

}  // namespace kt3console
