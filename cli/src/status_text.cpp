#include "status_text.h"

#include <algorithm>
#include <cstdio>

#include "kt3comm/kinds.h"

namespace kt3::cli {

namespace {

constexpr const char* kNotSupported = "Not Supported";
constexpr const char* kNotLocked = "Not Locked";
constexpr const char* kNotAvailable = "N/A";
constexpr const char* kAboveTen = " > 10dB";

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

double Number(const Json& status, const char* name) {
  const auto it = status.find(name);
  return it != status.end() && it->is_number() ? it->get<double>() : 0.0;
}

std::string CodeRateText(int codeRate) {
  switch (codeRate) {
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
      return kNotSupported;
  }
}

std::string CnrText(double cnr) {
  if (!(cnr > 0)) return kNotLocked;
  if (cnr > 90) return kNotAvailable;
  if (cnr > 10) return kAboveTen;
  return Format("%.1f dB", cnr);
}

// The older kinds report a percentage; the main family an AGC level that
// maps to 140 - level/2, shown as at most 100.
double SignalStrength(const Json& status, bool signalLock) {
  if (!status.contains("agcLevel")) return Number(status, "signalStrength");
  const double agc = Number(status, "agcLevel");
  if (agc == 255 && !signalLock) return 0;
  return std::min(100.0, 140 - agc / 2);
}

}  // namespace

std::string StatusSummaryText(const Json& status) {
  const bool signalLock = Number(status, "signalLock") != 0;
  const bool dataLock = Number(status, "dataLock") != 0;
  std::string text;
  text += std::string("Signal: ") + (signalLock ? "locked" : "not locked") + "\n";
  text += std::string("Data: ") + (dataLock ? "locked" : "not locked") + "\n";
  text += "Signal strength: " + Format("%2.0f %%", SignalStrength(status, signalLock)) + "\n";
  if (status.contains("codeRate")) {
    text += "Viterbi code rate: " + CodeRateText(static_cast<int>(Number(status, "codeRate"))) + "\n";
  }
  // Without data lock the console leaves these figures empty.
  if (dataLock) {
    if (status.contains("vber")) text += "VBER: " + Format("%4.2e", Number(status, "vber")) + "\n";
    if (status.contains("cnr")) text += "CNR: " + CnrText(Number(status, "cnr")) + "\n";
    if (status.contains("lbandFrequency")) {
      const double carrier =
          Number(status, "lbandFrequency") + Number(status, "frequencyOffset") * 1.46484 / 1000 + 0.05;
      text += "Carrier frequency: " + Format("%.1f", carrier) + " MHz\n";
    }
    if (status.contains("symbolRate"))
      text += "Symbol rate: " + Format("%f", Number(status, "symbolRate")) + " Msps\n";
  }
  return text;
}

}  // namespace kt3::cli
