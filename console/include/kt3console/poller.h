// SPDX-License-Identifier: Apache-2.0
// The status poller: a worker thread that waits for each status report of the
// open receiver and hands it to the window thread whole, through PollerBlock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "kt3comm/records.h"
#include "kt3comm/settings.h"
#include "kt3console/receiver_link.h"

namespace kt3console {

// What the 400 ms tick takes from the poller.
struct ReportSnapshot {
  std::optional<kt3::ReceiverStatus> report;  // set when a report arrived since the last take
  std::uint32_t lastReportTime = 0;           // wall clock seconds of the last report, 0 = none yet
};

// Shared by the window thread and the poller. The record is stored and copied
// under one lock, so the tick never sees half a report.
class PollerBlock {
 public:
  // Poller side: stores a complete report, then sets reportReady.
  void publish(const kt3::ReceiverStatus& status, std::uint32_t now);
  // Window side: copies the report if one is ready and clears reportReady.
  ReportSnapshot take();
  void clearReportReady();
  bool reportReady() const;
  std::uint32_t lastReportTime() const;

  std::atomic<ReceiverLink*> handle{nullptr};  // null = do not poll
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> running{false};

 private:
  mutable std::mutex mutex_;
  kt3::ReceiverStatus status_{};
  bool reportReady_ = false;
  std::uint32_t lastReportTime_ = 0;
};

struct PollerSettings {
  kt3::Clock* clock = nullptr;  // null = system clock; gives lastReportTime
  // Pause after a failed GetStatus, so that a call failing at once (a closed
  // socket) cannot spin a core; a timed-out call has already waited 2 s.
  int failurePauseMs = 100;
  // Pause of a pass without a handle.
  int idlePauseMs = 50;
};

class StatusPoller {
 public:
  explicit StatusPoller(PollerSettings settings = {});
  ~StatusPoller();  // stops and joins
  StatusPoller(const StatusPoller&) = delete;
  StatusPoller& operator=(const StatusPoller&) = delete;

  // Once, after a successful login: clears reportReady, hands over the link,
  // stopRequested = false, running = true, then creates the thread.
  void start(ReceiverLink* link);
  // Sets stopRequested and returns when the thread has ended (running false).
  // A GetStatus in progress finishes first, so this can take up to its wait.
  void stop();
  bool running() const { return block_.running.load(); }

  PollerBlock& block() { return block_; }

 private:
  void run();
  bool pauseFor(int milliseconds);  // false when a stop was requested meanwhile

  PollerSettings settings_;
  PollerBlock block_;
  std::thread thread_;
  std::mutex wakeMutex_;
  std::condition_variable wake_;
};

}  // namespace kt3console
