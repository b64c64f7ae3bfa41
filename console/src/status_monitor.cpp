// SPDX-License-Identifier: Apache-2.0
#include "kt3console/status_monitor.h"

#include <chrono>

#include "kt3comm/address_text.h"
#include "kt3console/poller.h"
#include "kt3console/session.h"

namespace kt3console {

StatusMonitor::StatusMonitor(ConsoleSession& session, kt3::Clock* clock)
    : session_(session), clock_(clock != nullptr ? *clock : kt3::SystemClock()) {}

const IndicatorState& StatusMonitor::tick(PollerBlock& block) {
  ReportSnapshot snapshot = block.take();
  TickInput input;
  input.now = clock_.NowSeconds();
  input.lastReportTime = snapshot.lastReportTime;
  // The kind of an open receiver does not change, so the kind read at login
  // serves; asking the library here would queue the window thread behind the
  // poller's status wait on every report.
  input.kind = session_.kind;
  const std::chrono::steady_clock::time_point steadyNow{std::chrono::milliseconds(clock_.MonotonicMs())};
  std::optional<bool> dataLock;
  if (snapshot.report) {
    session_.status = *snapshot.report;
    session_.hasReport = true;
    record(*snapshot.report, steadyNow);
    dataLock = snapshot.report->dataLock != 0;
    input.report = std::move(snapshot.report);
  } else {
    history_.expire(steadyNow);
  }
  if (auto notice = notifier_.update(dataLock, steadyNow,
                                     NoticeReceiverName(session_.kind, session_.status.receiverIp)))
    notice_ = std::move(notice);
  state_ = StatusTick(state_, input);
  return state_;
}

void StatusMonitor::record(const kt3::ReceiverStatus& report,
                           std::chrono::steady_clock::time_point steadyNow) {
  // The MAC names the receiver: its address can change under the network editor.
  const std::string identity = kt3::FormatMac(report.mac);
  if (identity != history_.receiver()) {
    history_.setReceiver(identity);
    notifier_.reset();
  }
  history_.add(SignalHistory::FromReport(session_.kind, report, std::chrono::system_clock::now(), steadyNow));
}

std::optional<LockNotice> StatusMonitor::takeNotice() {
  std::optional<LockNotice> notice = std::move(notice_);
  notice_.reset();
  return notice;
}

void StatusMonitor::resetUncorrectables() {
  // The text follows with the next locked report.
  state_.uncorrectablesTotal = 0;
}

void StatusMonitor::restart() {
  const bool paneOpen = extendedPaneOpen();
  state_ = IndicatorState{};
  if (paneOpen) state_.extended = ExtendedCounters{};
  history_.clear();
  notifier_ = LockLossNotifier{};
  notice_.reset();
}

void StatusMonitor::openExtendedPane() { state_.extended = ExtendedCounters{}; }
void StatusMonitor::closeExtendedPane() { state_.extended.reset(); }

void StatusMonitor::resetEthernetCounters() {
  if (state_.extended) state_.extended->resetEthernet();
}

void StatusMonitor::resetDvbCounters() {
  if (state_.extended) state_.extended->resetDvb();
}

}  // namespace kt3console
