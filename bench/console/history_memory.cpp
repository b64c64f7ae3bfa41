// SPDX-License-Identifier: Apache-2.0
// What the signal history holds in memory: 30 minutes of reports at one a
// second, and the most it can hold (its sample cap), counted by the heap
// bytes its allocations take (usable sizes, so the allocator's rounding is in).
//
//   history_memory
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "kt3console/signal_history.h"
#include "kt3console/testing/fake_library.h"

namespace {
// Global operator new and delete are replaced so that every allocation adds its malloc_usable_size
// to g_heapBytes and every release subtracts it; reading that counter before and after some work
// gives the heap bytes the work still holds. Fill adds samples built from one locked report to a
// history, and main measures three things: a history filled for 30 minutes at 1 Hz, one filled at
// 10 Hz, and the CSV export of the first. The counter is atomic, so allocations on any thread
// update it without a race.
std::atomic<long long> g_heapBytes{0};
}

// A zero-byte request is raised to one byte because malloc may return null for size zero, which
// would otherwise be taken as failure here.
void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  g_heapBytes += static_cast<long long>(malloc_usable_size(p));
  return p;
}
// The usable size is read before free, so it matches what new added for the same pointer.
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_heapBytes -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
// The sized form forwards to the unsized one, so both delete paths subtract from the counter.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// Sample i is stamped start + i * interval on both clocks, so at 100 ms the sixth sample lies 500
// ms after the first.
long long Fill(kt3console::SignalHistory& history, int samples, std::chrono::milliseconds interval) {
  const long long before = g_heapBytes.load();
  const kt3::ReceiverStatus report = kt3console::testing::LockedReport();
  const auto wall = std::chrono::system_clock::now();
  const auto steady = std::chrono::steady_clock::now();
  for (int i = 0; i < samples; ++i)
    history.add(
        kt3console::SignalHistory::FromReport(12, report, wall + i * interval, steady + i * interval));
  return g_heapBytes.load() - before;
}

}  // namespace

int main() {
  using namespace std::chrono_literals;
  kt3console::SignalHistory halfHour;
  const long long halfHourBytes = Fill(halfHour, 1800, 1000ms);
  std::printf(
      "signal history, 30 min at 1 Hz: %zu samples in %lld bytes (%.1f KiB, %.0f bytes a sample; "
      "sample record %zu bytes)\n",
      halfHour.samples().size(), halfHourBytes, halfHourBytes / 1024.0,
      static_cast<double>(halfHourBytes) / static_cast<double>(halfHour.samples().size()),
      sizeof(kt3console::HistorySample));

  kt3console::SignalHistory fast;
  // This is 18000 samples at 100 ms; the printed count shows how many the history keeps under its
  // cap.
  const long long fastBytes = Fill(fast, 30 * 60 * 10, 100ms);
  std::printf("signal history, 30 min at 10 Hz (held to its cap): %zu samples in %lld bytes (%.1f KiB)\n",
              fast.samples().size(), fastBytes, fastBytes / 1024.0);

  // The difference counts the string's buffer plus anything else HistoryCsv leaves allocated.
  const long long csvBefore = g_heapBytes.load();
  const std::string csv = kt3console::HistoryCsv(halfHour.samples());
  std::printf("CSV export of 30 min at 1 Hz: %zu bytes of text (%lld bytes of heap while it exists)\n",
              csv.size(), g_heapBytes.load() - csvBefore);
  return 0;
}
