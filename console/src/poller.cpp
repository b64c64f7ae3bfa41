// SPDX-License-Identifier: Apache-2.0
#include "kt3console/poller.h"

#include <chrono>

#include "kt3console/older_status.h"
#include "kt3console/session.h"

namespace kt3console {

// Called from the poller thread; the mutex keeps a reader from seeing half a status.
void PollerBlock::publish(const kt3::ReceiverStatus& status, std::uint32_t now) {
  std::lock_guard<std::mutex> guard(mutex_);
  status_ = status;
  lastReportTime_ = now;
  reportReady_ = true;
}

// The report is filled only if one was published since the last take, so each report is handed out
// once. lastReportTime comes back either way, letting the caller tell how old the data is.
ReportSnapshot PollerBlock::take() {
  std::lock_guard<std::mutex> guard(mutex_);
  ReportSnapshot snapshot;
  if (reportReady_) snapshot.report = status_;
  reportReady_ = false;
  snapshot.lastReportTime = lastReportTime_;
  return snapshot;
}

void PollerBlock::clearReportReady() {
  std::lock_guard<std::mutex> guard(mutex_);
  reportReady_ = false;
}

bool PollerBlock::reportReady() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return reportReady_;
}

std::uint32_t PollerBlock::lastReportTime() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return lastReportTime_;
}

StatusPoller::StatusPoller(PollerSettings settings) : settings_(settings) {}

StatusPoller::~StatusPoller() { stop(); }

void StatusPoller::start(ReceiverLink* link) {
  if (thread_.joinable()) return;  // started once; it never restarts
  // A report left from an earlier run is dropped, and the link and flags are stored before the
  // thread exists, so run sees them on its first pass.
  block_.clearReportReady();
  block_.handle.store(link);
  block_.stopRequested.store(false);
  block_.running.store(true);
  thread_ = std::thread([this] { run(); });
}

void StatusPoller::stop() {
  {
    // Setting the flag under wakeMutex_ means a pauseFor that has checked the flag but not yet
    // begun waiting cannot miss this notify.
    std::lock_guard<std::mutex> guard(wakeMutex_);
    block_.stopRequested.store(true);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  block_.running.store(false);
}

// True when the full pause passed, false as soon as stop is requested, which makes run leave its
// loop.
bool StatusPoller::pauseFor(int milliseconds) {
  std::unique_lock<std::mutex> guard(wakeMutex_);
  return !wake_.wait_for(guard, std::chrono::milliseconds(milliseconds),
                         [&] { return block_.stopRequested.load(); });
}

void StatusPoller::run() {
  kt3::Clock& clock = settings_.clock != nullptr ? *settings_.clock : kt3::SystemClock();
  while (!block_.stopRequested.load()) {
    ReceiverLink* link = block_.handle.load();
    // With no link, or with running cleared, the thread idles rather than exiting.
    if (!block_.running.load() || link == nullptr) {
      if (!pauseFor(settings_.idlePauseMs)) break;
      continue;
    }
    std::uint16_t kind = kt3::kKindUnknown;
    kt3::ResultCode result = link->GetDeviceKind(kind);
    kt3::ReceiverStatus report;
    if (result == kt3::kSuccess) {
      if (IsOlderKind(kind)) {
        kt3::StatusRecord record;
        result = link->GetStatusRecord(record);
        // A record in a form ToReceiverStatus does not know counts as a failed poll.
        if (result == kt3::kSuccess && !ToReceiverStatus(record, report)) result = kt3::kFailure;
      } else {
        result = link->GetStatus(report);
      }
    }
    if (result != kt3::kSuccess) {
      if (!pauseFor(settings_.failurePauseMs)) break;
      continue;
    }
    block_.publish(report, clock.NowSeconds());
    // GetStatus sets the pace; give the window thread its turn at the lock.
    std::this_thread::yield();
  }
  block_.running.store(false);
}

}  // namespace kt3console
