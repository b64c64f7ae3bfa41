// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>

#include "kt3comm/settings.h"
#include "kt3console/lock_notifier.h"
#include "kt3console/signal_history.h"
#include "kt3console/status_display.h"

namespace kt3console {

class ConsoleSession;
class PollerBlock;

// The monitor the main window owns: it takes the report from the poller, keeps
// ConsoleSession::status current, holds the indicator state between ticks and
// records the signal history and the data lock notices.
class StatusMonitor {
 public:
  explicit StatusMonitor(ConsoleSession& session, kt3::Clock* clock = nullptr);

  // Runs one tick and returns the state to paint.
  const IndicatorState& tick(PollerBlock& block);
  const IndicatorState& state() const { return state_; }

  void resetUncorrectables();  // the Reset button next to Uncorrectables
  // Another receiver: the indicators, totals, signal history and notices
  // start afresh (an open extended pane stays open, its counters at 0).
  void restart();
  bool extendedPaneOpen() const { return state_.extended.has_value(); }
  void openExtendedPane();  // counters start from 0
  void closeExtendedPane();
  void resetEthernetCounters();
  void resetDvbCounters();

  const SignalHistory& history() const { return history_; }
  // The notice this tick raised, if any; taken once.
  std::optional<LockNotice> takeNotice();

 private:
  ConsoleSession& session_;
  kt3::Clock& clock_;
  IndicatorState state_;
  void record(const kt3::ReceiverStatus& report, std::chrono::steady_clock::time_point steadyNow);

  SignalHistory history_;
  LockLossNotifier notifier_;
  std::optional<LockNotice> notice_;
};

}  // namespace kt3console
