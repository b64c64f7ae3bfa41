#include "kt3console/status_monitor.h"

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
  if (snapshot.report) {
    session_.status = *snapshot.report;
    session_.hasReport = true;
    input.report = std::move(snapshot.report);
  }
  state_ = StatusTick(state_, input);
  return state_;
}

void StatusMonitor::resetUncorrectables() {
  // The text follows with the next locked report.
  state_.uncorrectablesTotal = 0;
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
