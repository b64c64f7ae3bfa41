// SPDX-License-Identifier: Apache-2.0
// Every text the console derives from receiver data, in one place: the device
// lines of the selection list and the main window, numbers in the "%u (0x%x)"
// form, and a status report turned into the figures the main window shows.
// kt3ctl prints its status summary with the same functions, so the two tools
// never disagree about what a report says.
#pragma once

#include <cstdint>
#include <string>

#include "kt3comm/records.h"

namespace kt3console {

// A line of "Found Multiple Devices": "%s -> IP: %s:%d  MAC: %s".
std::string SelectionLine(const kt3::DeviceInfo& info);
// The selected-device field of the main window: "%s -> IP: %s  MAC: %s".
std::string SelectedDeviceLine(unsigned kind, const kt3::Ipv4& ip, const kt3::MacAddress& mac);
// A PID or other table number as the editors show it: "%u (0x%x)".
std::string PidText(std::uint32_t value);

// One report's figures as the main window prints them. The figures that mean
// nothing without data lock are empty then.
struct ReportTexts {
  int barValue = 0;        // 0..100
  bool overRange = false;  // strength above 100 before clamping
  std::string strengthText;
  std::string codeRateText;
  std::string vberText;
  std::string cnrText;
  std::string frequencyText;   // MHz
  std::string symbolRateText;  // Msps
};
ReportTexts MakeReportTexts(unsigned kind, const kt3::ReceiverStatus& report);
// The uncorrectables figure ("%u").
std::string UncorrectablesText(std::uint32_t total);

double SignalStrength(unsigned kind, const kt3::ReceiverStatus& report);  // before clamping to 100
// The strength the bar shows: SignalStrength clamped to 100 %.
double ShownSignalStrength(unsigned kind, const kt3::ReceiverStatus& report);
std::string CodeRateText(std::uint8_t codeRateIndex);
std::string CnrText(float cnr);

}  // namespace kt3console
