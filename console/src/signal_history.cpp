// SPDX-License-Identifier: Apache-2.0
#include "kt3console/signal_history.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "kt3console/display_text.h"
#include "kt3console/file_io.h"
#include "kt3console/status_display.h"
#include "kt3console/ui.h"

namespace kt3console {
namespace {

// Column order matches what HistoryCsv writes for each sample, including the trailing gap flag.
constexpr const char* kCsvHeader =
    "time,signal_strength_percent,vber,uncorrectables,carrier_lock,data_lock,ca_module_state,gap\n";

// Fixed with precision 1 writes 57.3, and scientific with precision 2 writes 2.91e-07, into a
// 40-character buffer.
void AppendNumber(std::string& out, double value, std::chars_format format, int precision) {
  char text[40];
  const auto result = std::to_chars(text, text + sizeof text, value, format, precision);
  out.append(text, result.ptr);
}

void AppendNumber(std::string& out, unsigned value) {
  char text[16];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

}  // namespace

// Converts one report into a sample. camState is set to 0 for kinds without a CA module, and the
// CSV leaves that column empty for them.
HistorySample SignalHistory::FromReport(unsigned kind, const kt3::ReceiverStatus& report,
                                        std::chrono::system_clock::time_point wallTime,
                                        std::chrono::steady_clock::time_point steadyTime) {
  HistorySample sample;
  sample.wallTime = wallTime;
  sample.steadyTime = steadyTime;
  sample.strengthPercent = ShownSignalStrength(kind, report);
  sample.vber = report.vber;
  sample.uncorrectables = report.uncorrectables;
  sample.signalLock = report.signalLock != 0;
  sample.dataLock = report.dataLock != 0;
  sample.hasCaModule = HasCaModule(kind);
  sample.camState = sample.hasCaModule ? report.camState : 0;
  return sample;
}

// A different identity drops the samples and the learnt pace, so one receiver's history never
// mixes with another's. The same identity keeps both.
void SignalHistory::setReceiver(const std::string& identity) {
  if (identity == receiver_) return;
  receiver_ = identity;
  clear();
}

void SignalHistory::clear() {
  samples_.clear();
  pace_.clear();
}

// Samples are kept in steady-time order, which trim relies on when it pops from the front.
void SignalHistory::add(HistorySample sample) {
  if (!samples_.empty()) {
    const auto since = sample.steadyTime - samples_.back().steadyTime;
    // A sample stamped earlier than the last one is dropped entirely.
    if (since < std::chrono::steady_clock::duration::zero()) return;
    // The gap is judged against the pace learnt before this interval is added, so a long silence
    // does not stretch its own yardstick.
    sample.gapBefore = pace_.late(since);
    pace_.addInterval(std::chrono::duration_cast<std::chrono::milliseconds>(since));
  } else {
    sample.gapBefore = false;
  }
  samples_.push_back(sample);
  trim(sample.steadyTime);
}

void SignalHistory::expire(std::chrono::steady_clock::time_point now) { trim(now); }

// Drops samples older than kWindow before now, then the oldest ones beyond kMaxSamples. A history
// that ends up empty also forgets its pace.
void SignalHistory::trim(std::chrono::steady_clock::time_point now) {
  while (!samples_.empty() && now - samples_.front().steadyTime > kWindow) samples_.pop_front();
  while (samples_.size() > kMaxSamples) samples_.pop_front();
  if (samples_.empty()) pace_.clear();
}

// Emits one event for each change of dataLock between neighbouring samples, stamped with the later
// sample's wall time. The flag is true when the lock was lost.
std::vector<LockEvent> SignalHistory::lockEvents() const {
  std::vector<LockEvent> events;
  for (std::size_t i = 1; i < samples_.size(); ++i) {
    if (samples_[i].dataLock != samples_[i - 1].dataLock)
      events.push_back({samples_[i].wallTime, !samples_[i].dataLock});
  }
  return events;
}

std::string HistoryCsv(const std::deque<HistorySample>& samples) {
  std::string out = kCsvHeader;
  // 72 bytes per row is a size estimate; longer rows only cost reallocations.
  out.reserve(out.size() + samples.size() * 72);
  for (const HistorySample& s : samples) {
    out += FormatIsoTime(s.wallTime);
    out += ',';
    AppendNumber(out, s.strengthPercent, std::chars_format::fixed, 1);
    out += ',';
    AppendNumber(out, s.vber, std::chars_format::scientific, 2);
    out += ',';
    AppendNumber(out, s.uncorrectables);
    out += s.signalLock ? ",1" : ",0";
    out += s.dataLock ? ",1," : ",0,";
    // Left empty for kinds without a CA module, so every row still has the same number of columns.
    if (s.hasCaModule) AppendNumber(out, s.camState);
    out += s.gapBefore ? ",1\n" : ",0\n";
  }
  return out;
}

bool ExportHistoryCsv(const std::string& path, const std::deque<HistorySample>& samples) {
  return WriteFileAtomically(path, HistoryCsv(samples));
}

}  // namespace kt3console

namespace kt3console {

bool ExportHistoryCommand(Ui& ui, const std::deque<HistorySample>& samples) {
  const std::optional<std::string> path =
      ui.saveFile(kExportCsvTitle, kExportCsvFilter, kExportCsvSuggestion);
  if (!path) return false;
  if (ExportHistoryCsv(*path, samples)) return true;
  // The first snprintf only measures the text. The string is sized to that length, and the second
  // call writes into it, with size plus one leaving room for the terminator that std::string
  // already keeps.
  std::string text(std::snprintf(nullptr, 0, kExportFailedText, path->c_str()), '\0');
  std::snprintf(text.data(), text.size() + 1, kExportFailedText, path->c_str());
  ui.message(text, kExportCsvTitle, MessageIcon::Error);
  return false;
}

}  // namespace kt3console
