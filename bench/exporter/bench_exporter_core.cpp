// SPDX-License-Identifier: Apache-2.0
// The exporter's own costs without sockets or HTTP: taking one report into
// the table, collecting the metric families of 256 receivers, and writing
// them in the text format a scrape returns.
#include <benchmark/benchmark.h>
#include <prometheus/text_serializer.h>

#include <chrono>
#include <sstream>
#include <vector>

#include "kt3sim/simulator.h"
#include "metrics.h"

namespace {

using namespace std::chrono;
// Builds one encoded status report per receiver, loads them into a ReceiverTable, and times three
// things: Accept of one report into an already filled table, CollectMetrics over the whole table,
// and CollectMetrics followed by Prometheus text serialization at several receiver counts. Each
// benchmark builds its table before its timed loop, so only the per-iteration work is counted.
constexpr int kReceivers = 256;
// Receiver i gets kKinds[i % 13], so the receivers cycle through thirteen kinds.
constexpr unsigned kKinds[] = {12, 15, 11, 7, 10, 13, 14, 6, 4, 9, 3, 5, 8};

std::vector<std::vector<std::uint8_t>> Reports(int receivers = kReceivers) {
  std::vector<std::vector<std::uint8_t>> reports;
  for (int i = 0; i < receivers; ++i) {
    kt3sim::ReceiverState s;
    s.kind = static_cast<std::uint16_t>(kKinds[i % std::size(kKinds)]);
    // The MAC's last three bytes carry i, so MACs stay distinct up to 2^24 receivers;
    // uncorrectables takes i's low byte to vary the report content.
    s.mac = {0x02, 0xA7, 0x3C, static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
             static_cast<std::uint8_t>(i)};
    s.tuning.uncorrectables = static_cast<std::uint8_t>(i);
    reports.push_back(kt3sim::EncodeStatusReport(s));
  }
  return reports;
}

kt3exporter::ReceiverTable Filled(const std::vector<std::vector<std::uint8_t>>& reports) {
  // maxReceivers equals the report count, so every receiver fits; the three rounds are stamped a
  // second apart.
  kt3exporter::ReceiverTable table({.maxReceivers = reports.size(), .timeout = std::chrono::minutes(5)});
  const auto now = steady_clock::now();
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < reports.size(); ++i) {
      const kt3::Ipv4 ip{127, 0, static_cast<std::uint8_t>((i + 2) >> 8), static_cast<std::uint8_t>(i + 2)};
      table.Accept(reports[i], ip, 6516, {now + seconds(round), system_clock::now()});
    }
  }
  return table;
}

void TakeOneReport(benchmark::State& state) {
  const auto reports = Reports();
  kt3exporter::ReceiverTable table = Filled(reports);
  const auto start = steady_clock::now();
  std::size_t i = 0;
  for (auto _ : state) {
    // n cycles through the same receivers the table already holds, and each call is stamped i ms
    // after start, so the timestamps only move forward.
    const std::size_t n = i++ % reports.size();
    const kt3::Ipv4 ip{127, 0, static_cast<std::uint8_t>((n + 2) >> 8), static_cast<std::uint8_t>(n + 2)};
    benchmark::DoNotOptimize(
        table.Accept(reports[n], ip, 6516, {start + milliseconds(i), system_clock::now()}));
  }
}
BENCHMARK(TakeOneReport);

void CollectAll(benchmark::State& state) {
  const kt3exporter::ReceiverTable table = Filled(Reports());
  const kt3exporter::StatusPortState ports[] = {{6516, true}};
  for (auto _ : state)
    benchmark::DoNotOptimize(kt3exporter::CollectMetrics(table, steady_clock::now(), ports));
}
BENCHMARK(CollectAll)->Unit(benchmark::kMillisecond);

// A scrape of state.range(0) receivers: what bounds --receiver.limit, since
// a scrape must be served within Prometheus's timeout (10 s by default).
void CollectAndWriteAll(benchmark::State& state) {
  const kt3exporter::ReceiverTable table = Filled(Reports(static_cast<int>(state.range(0))));
  const kt3exporter::StatusPortState ports[] = {{6516, true}};
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::ostringstream text;
    prometheus::TextSerializer().Serialize(text,
                                           kt3exporter::CollectMetrics(table, steady_clock::now(), ports));
    // Only the last iteration's text size is kept; it is reported as the bytes counter.
    bytes = text.str().size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(CollectAndWriteAll)->Arg(kReceivers)->Arg(4096)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
