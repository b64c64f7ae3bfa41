// SPDX-License-Identifier: Apache-2.0
// Receiver data as the console prints it.
#include "kt3console/display_text.h"

#include <algorithm>
#include <cstdio>

#include "kt3comm/address_text.h"
#include "kt3comm/kinds.h"
#include "kt3console/session.h"

namespace kt3console {
namespace {

// Takes the kind name, IP, status port cast to int, and MAC, in that order.
constexpr const char* kSelectionFormat = "%s -> IP: %s:%d  MAC: %s";
constexpr const char* kSelectedDeviceFormat = "%s -> IP: %s  MAC: %s";
constexpr const char* kPidFormat = "%u (0x%x)";
constexpr const char* kStrengthFormat = "%2.0f %%";
constexpr const char* kVberFormat = "%4.2e";
constexpr const char* kUncorrectablesFormat = "%u";
constexpr const char* kFrequencyFormat = "%.0001f";  // one decimal
constexpr const char* kSymbolRateFormat = "%f";
constexpr const char* kCodeRateNotSupported = "Not Supported";
constexpr const char* kCnrNotLocked = "Not Locked";
constexpr const char* kCnrNotAvailable = "N/A";
constexpr const char* kCnrAboveTen = " > 10dB";
constexpr const char* kCnrFormat = "%.1f dB";

// Each step of the tuner's frequency offset is 1.46484 kHz.
constexpr double kOffsetStepKhz = 1.46484;
// The report's frequency is truncated; half a step of the shown decimal
// rounds it for display.
constexpr double kFrequencyDisplayRounding = 0.05;
// The main family reports an AGC level rather than a percentage.
constexpr double kAgcFullScale = 140.0;
// An AGC of 255 means no signal only while the signal is not locked.
constexpr std::uint8_t kAgcNoSignal = 255;
constexpr double kFullBar = 100.0;

// Formats one double into 64 bytes; snprintf truncates anything longer.
std::string Print(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string PrintUnsigned(std::uint32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, kUncorrectablesFormat, value);
  return text;
}

// Adds the offset only for kinds not counted as older: 1200 MHz with an offset of 100 steps gives
// 1200 + 0.146484 + 0.05 = 1200.196484, shown as 1200.2.
double CarrierFrequency(unsigned kind, const kt3::ReceiverStatus& report) {
  double mhz = report.lbandFrequency;
  if (!IsOlderKind(kind)) mhz += report.frequencyOffset * kOffsetStepKhz / 1000.0;
  return mhz + kFrequencyDisplayRounding;
}

}  // namespace

std::string SelectionLine(const kt3::DeviceInfo& info) {
  char text[160];
  std::snprintf(text, sizeof text, kSelectionFormat, kt3::KindName(info.kind),
                kt3::FormatIpv4(info.ip).c_str(), static_cast<int>(info.statusPort),
                kt3::FormatMac(info.mac).c_str());
  return text;
}

std::string SelectedDeviceLine(unsigned kind, const kt3::Ipv4& ip, const kt3::MacAddress& mac) {
  char text[160];
  std::snprintf(text, sizeof text, kSelectedDeviceFormat, kt3::KindName(kind), kt3::FormatIpv4(ip).c_str(),
                kt3::FormatMac(mac).c_str());
  return text;
}

// Shows the value in decimal and hex, e.g. 256 as "256 (0x100)".
std::string PidText(std::uint32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, kPidFormat, value, value);
  return text;
}

// overRange compares the uncapped strength with 100, while the bar and text use the capped value;
// the VBER, CNR, frequency and symbol-rate texts stay empty without data lock.
ReportTexts MakeReportTexts(unsigned kind, const kt3::ReceiverStatus& report) {
  ReportTexts t;
  t.overRange = SignalStrength(kind, report) > kFullBar;
  const double strength = ShownSignalStrength(kind, report);
  t.barValue = static_cast<int>(strength);
  t.strengthText = Print(kStrengthFormat, strength);
  t.codeRateText = CodeRateText(report.codeRate);
  if (report.dataLock != 0) {
    t.vberText = Print(kVberFormat, report.vber);
    t.cnrText = CnrText(report.cnr);
    t.frequencyText = Print(kFrequencyFormat, CarrierFrequency(kind, report));
    t.symbolRateText = Print(kSymbolRateFormat, report.symbolRate);
  }
  return t;
}

std::string UncorrectablesText(std::uint32_t total) { return PrintUnsigned(total); }

// Older kinds report a percentage; the rest map AGC as 140 minus half the level. AGC 100 gives 90,
// AGC 60 gives 110, which MakeReportTexts flags as over range and shows as 100, and AGC 255 with
// lock gives 12.5.
double SignalStrength(unsigned kind, const kt3::ReceiverStatus& report) {
  if (IsOlderKind(kind)) return report.signalStrength;
  if (report.agcLevel == kAgcNoSignal && report.signalLock == 0) return 0.0;
  return kAgcFullScale - report.agcLevel / 2.0;
}

double ShownSignalStrength(unsigned kind, const kt3::ReceiverStatus& report) {
  return std::min(SignalStrength(kind, report), kFullBar);
}

// Indices 0, 4, 6 and anything above 7 read as not supported.
std::string CodeRateText(std::uint8_t codeRateIndex) {
  switch (codeRateIndex) {
    case 1:
      return "1/2";
    case 2:
      return "2/3";
    case 3:
      return "3/4";
    case 5:
      return "5/6";
    case 7:
      return "7/8";
    default:
      return kCodeRateNotSupported;
  }
}

// The negated test also catches NaN. Tests run from the top, so 95 shows N/A, 15 shows > 10dB and
// 7.5 shows 7.5 dB.
std::string CnrText(float cnr) {
  if (!(cnr > 0.0f)) return kCnrNotLocked;
  if (cnr > 90.0f) return kCnrNotAvailable;
  if (cnr > 10.0f) return kCnrAboveTen;
  return Print(kCnrFormat, cnr);
}

}  // namespace kt3console
