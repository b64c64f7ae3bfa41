// SPDX-License-Identifier: Apache-2.0
// The receiver table as Prometheus metric families. prometheus-cpp serves and
// formats them; this only says what they are.
#pragma once

#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "kt3console/receiver_table.h"

namespace kt3exporter {

// The receiver table lives in the console core, shared with the console's
// device list; the exporter knows it by these names.
using kt3console::Arrival;
using kt3console::TableEvent;
using kt3console::ExpectedReceiver;
using kt3console::InventoryResult;
using kt3console::ParseInventory;
using kt3console::Printable;
using kt3console::ReadInventory;
using kt3console::kPacketCounterCount;
using kt3console::kRefusalCount;
using kt3console::PacketCounter;
using kt3console::ReceiverTable;
using kt3console::Refusal;
using kt3console::RefusalReason;
using kt3console::ReportFigures;
using kt3console::SteadyTime;
using kt3console::TableLimits;
using kt3console::TrackedReceiver;
using kt3console::WallTime;

// Whether the exporter could bind one of the status ports.
struct StatusPortState {
  std::uint16_t port = 0;
  bool listening = false;
};

// Every family, the receivers' in MAC order; families without a sample are left out.
std::vector<prometheus::MetricFamily> CollectMetrics(const ReceiverTable& table, SteadyTime now,
                                                     std::span<const StatusPortState> ports);

// What the HTTP side asks at every scrape: drops the receivers past their
// timeout, then collects, under the lock the status sockets take too.
class TableCollector : public prometheus::Collectable {
 public:
  TableCollector(ReceiverTable& table, std::mutex& lock, std::vector<StatusPortState> ports)
      : table_(table), lock_(lock), ports_(std::move(ports)) {}
  std::vector<prometheus::MetricFamily> Collect() const override;

 private:
  ReceiverTable& table_;
  std::mutex& lock_;
  std::vector<StatusPortState> ports_;
};

}  // namespace kt3exporter
