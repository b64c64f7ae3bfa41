#pragma once

#include "kt3comm/settings.h"
#include "kt3console/status_display.h"

namespace kt3console {

class ConsoleSession;
class PollerBlock;

// The monitor the main window owns: it takes the report from the poller, keeps
// ConsoleSession::status current and holds the indicator state between ticks.
class StatusMonitor {
 public:
  explicit StatusMonitor(ConsoleSession& session, kt3::Clock* clock = nullptr);

  // Runs one tick and returns the state to paint.
  const IndicatorState& tick(PollerBlock& block);
  const IndicatorState& state() const { return state_; }

  void resetUncorrectables();  // the Reset button next to Uncorrectables
  bool extendedPaneOpen() const { return state_.extended.has_value(); }
  void openExtendedPane();  // counters start from 0
  void closeExtendedPane();
  void resetEthernetCounters();
  void resetDvbCounters();

 private:
  ConsoleSession& session_;
  kt3::Clock& clock_;
  IndicatorState state_;
};

}  // namespace kt3console
