// SPDX-License-Identifier: Apache-2.0
// Cost of one 400 ms tick: report in, indicator state out.
#include <benchmark/benchmark.h>

#include "kt3console/status_display.h"
#include "kt3console/testing/fake_library.h"

namespace {

void BM_StatusTickWithReport(benchmark::State& state) {
  kt3console::IndicatorState indicators;
  indicators.extended = kt3console::ExtendedCounters{};
  kt3console::TickInput input;
  input.report = kt3console::testing::LockedReport();
  input.kind = 12;
  input.now = 1000;
  input.lastReportTime = 1000;
  for (auto _ : state) {
    // Each tick starts from the indicators the previous tick returned, as successive ticks would.
    indicators = kt3console::StatusTick(indicators, input);
    benchmark::DoNotOptimize(indicators);
  }
}
BENCHMARK(BM_StatusTickWithReport);

void BM_StatusTickStale(benchmark::State& state) {
  kt3console::IndicatorState indicators;
  kt3console::TickInput input;
  input.now = 1000;
  // No report is supplied and the last one is 10 units older than now, so this times a tick
  // without a new report.
  input.lastReportTime = 990;
  for (auto _ : state) {
    indicators = kt3console::StatusTick(indicators, input);
    benchmark::DoNotOptimize(indicators);
  }
}
BENCHMARK(BM_StatusTickStale);

}  // namespace

BENCHMARK_MAIN();
