// SPDX-License-Identifier: Apache-2.0
// Every receiver heard on the ten status ports while the console runs a
// search or shows the device list. It listens through the sockets the open
// receiver's handle shares, so the receiver being managed keeps every one of
// its reports. One thread per port waits for datagrams; the receiver table
// (the exporter's too) judges them and keeps each receiver's figures and pace.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "kt3comm/records.h"
#include "kt3console/cancel_signal.h"
#include "kt3console/library.h"
#include "kt3console/receiver_table.h"

namespace kt3console {

// One receiver as the device list shows it.
struct HeardReceiver {
  kt3::DeviceInfo info;  // address, MAC, status port and kind of its latest report
  ReportFigures latest;
  std::uint64_t uncorrectables = 0;  // summed over the reports heard
  SteadyTime firstHeard{};
  SteadyTime lastReport{};
  bool silent = false;  // no report for 2.5 of its usual intervals
};

class SiteWatch {
 public:
  // Silent receivers stay listed: only the limit, never a timeout, drops one.
  explicit SiteWatch(ReceiverLibrary& library, std::size_t maxReceivers = 4096);
  ~SiteWatch();
  SiteWatch(const SiteWatch&) = delete;
  SiteWatch& operator=(const SiteWatch&) = delete;

  // Taps the ten status ports (those that can be), one listening thread
  // each; a second call while running does nothing.
  void start();
  // Ends the threads and lets the ports go; what was heard stays.
  void stop();
  bool running() const { return !threads_.empty(); }
  std::vector<std::uint16_t> ports() const;

  // A datagram heard on a status port; the threads call it, tests may too.
  void hear(std::span<const std::uint8_t> datagram, const kt3::Ipv4& sender, std::uint16_t port,
            const Arrival& arrival);

  std::vector<HeardReceiver> receivers(SteadyTime now) const;
  // The receivers with a report since `since`, in the order first heard.
  std::vector<kt3::DeviceInfo> heardSince(SteadyTime since) const;

 private:
  void listen(kt3::StatusPortTap& tap);

  ReceiverLibrary& library_;
  mutable std::mutex mutex_;
  ReceiverTable table_;
  std::map<std::uint64_t, SteadyTime> firstHeard_;  // by MAC address as a number
  std::unique_ptr<CancelSignal> stop_;
  std::vector<std::unique_ptr<kt3::StatusPortTap>> taps_;
  std::vector<std::thread> threads_;
};

}  // namespace kt3console
