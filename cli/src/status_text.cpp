// SPDX-License-Identifier: Apache-2.0
#include "status_text.h"

#include <variant>

#include "kt3console/display_text.h"
#include "kt3console/older_status.h"

namespace kt3::cli {

namespace {

void Line(std::string& text, const char* label, const std::string& value, const char* unit = "") {
  // The console leaves figures empty that mean nothing without data lock.
  if (!value.empty()) text += std::string(label) + ": " + value + unit + "\n";
}

std::string LockWord(std::uint8_t lock) { return lock ? "locked" : "not locked"; }

// The kinds the console shows (the main family, 4 and 6) in its own figures.
std::string ConsoleSummary(unsigned kind, const ReceiverStatus& report) {
  const kt3console::ReportTexts texts = kt3console::MakeReportTexts(kind, report);
  std::string text;
  Line(text, "Signal", LockWord(report.signalLock));
  Line(text, "Data", LockWord(report.dataLock));
  Line(text, "Signal strength", texts.strengthText);
  Line(text, "Viterbi code rate", texts.codeRateText);
  Line(text, "VBER", texts.vberText);
  if (report.dataLock != 0)
    Line(text, "Uncorrectables", kt3console::UncorrectablesText(report.uncorrectables));
  Line(text, "CNR", texts.cnrText);
  Line(text, "Carrier frequency", texts.frequencyText, " MHz");
  Line(text, "Symbol rate", texts.symbolRateText, " Msps");
  return text;
}

// The kinds only the library serves: what their records carry, in the same words.
template <typename Record>
std::string RecordSummary(const Record& r) {
  std::string text;
  if constexpr (requires { r.signalLock; }) {
    Line(text, "Signal", LockWord(r.signalLock));
    Line(text, "Data", LockWord(r.dataLock));
    Line(text, "Signal strength", std::to_string(r.signalStrength) + " %");
    Line(text, "Viterbi code rate", kt3console::CodeRateText(r.codeRate));
  }
  if constexpr (requires { r.cnr; }) Line(text, "CNR", kt3console::CnrText(r.cnr));
  // The record keeps the word's bits in a signed field; the word itself is
  // unsigned, as tuning set takes it.
  if constexpr (requires { r.tuningWord; })
    Line(text, "Tuning word", std::to_string(static_cast<std::uint16_t>(r.tuningWord)));
  return text;
}

}  // namespace

std::string StatusSummaryText(unsigned kind, const StatusRecord& record) {
  ReceiverStatus report;
  if (kt3console::ToReceiverStatus(record, report)) return ConsoleSummary(kind, report);
  return std::visit([](const auto& r) { return RecordSummary(r); }, record);
}

}  // namespace kt3::cli
