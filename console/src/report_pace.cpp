// SPDX-License-Identifier: Apache-2.0
#include "kt3console/report_pace.h"

#include <algorithm>

namespace kt3console {

// Intervals shorter than kShortestInterval are ignored. The others fill a ring of kIntervals
// slots, and once it is full each new interval overwrites the oldest.
void ReportPace::addInterval(std::chrono::milliseconds interval) {
  if (interval < kShortestInterval) return;
  intervalsMs_[next_] = interval.count();
  next_ = (next_ + 1) % kIntervals;
  count_ = std::min(count_ + 1, kIntervals);
}

// Median of the stored intervals: with a count of 3 and values 900, 1000 and 5000 ms, index 1
// yields 1000. An even count takes the upper middle.
std::chrono::milliseconds ReportPace::expected() const {
  if (count_ == 0) return kDefaultInterval;
  std::array<std::int64_t, kIntervals> sorted = intervalsMs_;
  const auto end = sorted.begin() + static_cast<std::ptrdiff_t>(count_);
  const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(count_ / 2);
  std::nth_element(sorted.begin(), middle, end);
  return std::chrono::milliseconds(*middle);
}

}  // namespace kt3console
