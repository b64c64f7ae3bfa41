// SPDX-License-Identifier: Apache-2.0
// How often a receiver reports, learned from its reports: receivers are set to
// intervals of their own, and only the reports themselves tell which. A report
// later than a few of those intervals means reports were lost or the receiver
// fell silent; the signal history breaks its lines there and the exporter
// marks the receiver down.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kt3console {

class ReportPace {
 public:
  // Until two reports have shown the receiver's pace.
  static constexpr std::chrono::milliseconds kDefaultInterval{1000};
  // A report later than this many expected intervals is late: one late
  // report is jitter, two and a half intervals mean at least two were lost.
  static constexpr double kLateFactor = 2.5;
  // Reports closer together than this are one report heard twice (or sent
  // twice), not a pace: a few of them would otherwise teach an interval of
  // nothing, and every later moment would look late.
  static constexpr std::chrono::milliseconds kShortestInterval{10};

  // The time between two reports. Every interval counts, the long ones too:
  // a receiver set to report more slowly is late only until the median has
  // followed it. Intervals below kShortestInterval are left out.
  void addInterval(std::chrono::milliseconds interval);
  // The median of the last few intervals.
  std::chrono::milliseconds expected() const;
  // Whether this long without a report is longer than the receiver's pace allows.
  bool late(std::chrono::steady_clock::duration silence) const { return silence > expected() * kLateFactor; }
  void clear() { count_ = 0; }

 private:
  // Enough intervals for the median to ignore one late or early report; a
  // fixed ring, since an exporter keeps one per receiver.
  static constexpr std::size_t kIntervals = 5;
  std::array<std::int64_t, kIntervals> intervalsMs_{};
  std::size_t next_ = 0;
  std::size_t count_ = 0;
};

}  // namespace kt3console
