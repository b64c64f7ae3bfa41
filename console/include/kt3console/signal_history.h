// SPDX-License-Identifier: Apache-2.0
// The last half hour of the open receiver's reports, one sample per report the
// status tick takes, for the "Signal History" window and its CSV export. It
// lives in the console core so that it keeps recording while no window shows it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "kt3comm/records.h"
#include "kt3console/report_pace.h"

namespace kt3console {

class Ui;

inline constexpr const char* kSignalHistoryTitle = "Signal History";
inline constexpr const char* kSignalHistoryMenuEntry = "Signal &History...";
inline constexpr const char* kSignalHistoryPaneButton = "Signal History...";
inline constexpr const char* kExportCsvButton = "Export CSV...";
inline constexpr const char* kExportCsvTitle = "Export CSV";
inline constexpr const char* kExportCsvFilter = "CSV files (*.csv)";
inline constexpr const char* kExportCsvSuggestion = "*.csv";
inline constexpr const char* kExportFailedText = "The signal history could not be written to %s.";

struct HistorySample {
  std::chrono::system_clock::time_point wallTime;    // shown and exported
  std::chrono::steady_clock::time_point steadyTime;  // ages and gaps, immune to clock changes
  // No report came for several intervals before this one: plots break their
  // lines here and the export marks the row.
  bool gapBefore = false;
  double strengthPercent = 0;  // as the main window's bar shows it, 0..100
  double vber = 0;
  std::uint8_t uncorrectables = 0;  // since the previous report
  bool signalLock = false;
  bool dataLock = false;
  bool hasCaModule = false;  // the kind reports a CA module state
  std::uint16_t camState = 0;
};

// A data lock change between two samples, for the markers on the time axis.
struct LockEvent {
  std::chrono::system_clock::time_point wallTime;
  bool lost = false;  // false: regained
};

class SignalHistory {
 public:
  static constexpr std::chrono::minutes kWindow{30};
  // A receiver set to report many times a second must not grow the history
  // without bound: 4 samples a second for the whole window at most.
  static constexpr std::size_t kMaxSamples = 7200;
  // Until two reports have shown the receiver's pace.
  static constexpr std::chrono::milliseconds kDefaultInterval = ReportPace::kDefaultInterval;

  // One sample from a report of a receiver of `kind`.
  static HistorySample FromReport(unsigned kind, const kt3::ReceiverStatus& report,
                                  std::chrono::system_clock::time_point wallTime,
                                  std::chrono::steady_clock::time_point steadyTime);

  // A different receiver starts a new history; the same one keeps it.
  void setReceiver(const std::string& identity);
  const std::string& receiver() const { return receiver_; }

  // Appends a sample (its gapBefore is decided here) and drops what is too
  // old or over the cap. A sample older than the last one is ignored.
  void add(HistorySample sample);
  // Drops samples that left the window while no report came.
  void expire(std::chrono::steady_clock::time_point now);
  void clear();

  const std::deque<HistorySample>& samples() const { return samples_; }
  std::chrono::milliseconds expectedInterval() const { return pace_.expected(); }
  std::vector<LockEvent> lockEvents() const;

 private:
  void trim(std::chrono::steady_clock::time_point now);

  std::string receiver_;
  std::deque<HistorySample> samples_;
  // A report later than the pace allows leaves a gap.
  ReportPace pace_;
};

// The export: a header line, then one line per sample, UTC times, numbers the
// same in every locale, "1" in the gap column on the first sample after a
// silence. Strength in percent, VBER as a fraction, locks as 0/1, the CA
// module state empty for kinds without one.
std::string HistoryCsv(const std::deque<HistorySample>& samples);
// Writes HistoryCsv atomically; false (and the file untouched) on failure.
bool ExportHistoryCsv(const std::string& path, const std::deque<HistorySample>& samples);
// "Export CSV...": asks for a file (the dialog asks before replacing one),
// writes it and says so when that failed. True when a file was written.
bool ExportHistoryCommand(Ui& ui, const std::deque<HistorySample>& samples);

}  // namespace kt3console
