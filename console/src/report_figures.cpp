// SPDX-License-Identifier: Apache-2.0
#include "kt3console/report_figures.h"

#include <algorithm>
#include <charconv>
#include <variant>

#include "kt3console/display_text.h"
#include "kt3console/older_status.h"
#include "kt3console/status_display.h"

namespace kt3console {
namespace {

constexpr double kHertzPerMegahertz = 1e6;
constexpr double kBaudPerMegabaud = 1e6;
constexpr double kFullScalePercent = 100.0;

// The figures come as floats; as doubles they would show digits the receiver
// never sent (2.91e-7 as 2.9100000162e-07). The float's shortest decimal form
// read as a double is the value the receiver meant.
double AsDecimal(float value) {
  // Thirty-two characters hold the shortest form of any float, which to_chars writes without a
  // terminator, so from_chars reads only up to written.ptr.
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value);
  // If the text cannot be read back, from_chars leaves decimal untouched and the plainly widened
  // value is returned.
  double decimal = value;
  std::from_chars(text, written.ptr, decimal);
  return decimal;
}

// Works for any record alternative that has these member names. The eight counters go into the
// slots named by the k indices, which the receiver table adds into each receiver's running totals.
template <typename Record>
void TakePackets(const Record& r, ReportFigures& f) {
  f.packets[kEthernetSent] = r.ethPacketsSent;
  f.packets[kEthernetReceived] = r.ethPacketsReceived;
  f.packets[kEthernetDropped] = r.ethPacketsDropped;
  f.packets[kEthernetReceiveErrors] = r.ethReceiveErrors;
  f.packets[kDvbAccepted] = r.dvbAccepted;
  f.packets[kDvbDescrambled] = r.dvbDescrambled;
  f.packets[kDvbNotDescrambled] = r.dvbNotDescrambled;
  f.packets[kDvbBadSync] = r.dvbBadSync;
}

// Any nonzero lock or LNB byte counts as true. The bit error ratio keeps its scale, while symbol
// rate and L-band frequency come in mega-units and are scaled up; for example, 27.5 becomes
// 27,500,000 baud.
template <typename Record>
void TakeTuner(const Record& r, ReportFigures& f) {
  f.hasTuner = true;
  f.carrierLocked = r.signalLock != 0;
  f.dataLocked = r.dataLock != 0;
  f.lnbPowered = r.lnbPower != 0;
  f.lnbFault = r.lnbFault != 0;
  f.viterbiBitErrorRatio = AsDecimal(r.vber);
  f.symbolRateBaud = AsDecimal(r.symbolRate) * kBaudPerMegabaud;
  f.lbandFrequencyHertz = AsDecimal(r.lbandFrequency) * kHertzPerMegahertz;
  f.uncorrectableBlocks = r.uncorrectables;
}

}  // namespace

// The visit takes the fields that every record alternative shares. Tuner figures then come from
// the converted ReceiverStatus when ToReceiverStatus succeeds, or else straight from a BetaStatus
// or TauStatus. Any other record leaves the tuner figures as a fresh ReportFigures has them.
ReportFigures FiguresOfReport(unsigned kind, const kt3::StatusRecord& record) {
  ReportFigures f;
  std::visit(
      [&](const auto& r) {
        f.firmwareVersion = DspFirmwareVersion(kind, r.versionHigh, r.versionLow);
        f.caFirmwareVersion = r.microVersion;
        TakePackets(r, f);
      },
      record);
  kt3::ReceiverStatus shown;
  if (ToReceiverStatus(record, shown)) {
    // The kinds the console shows: the very figures its window shows.
    TakeTuner(shown, f);
    f.signalStrengthPercent = ShownSignalStrength(kind, shown);
    if (HasCaModule(kind)) f.caModuleState = shown.camState;
  } else if (const auto* beta = std::get_if<kt3::BetaStatus>(&record)) {
    TakeTuner(*beta, f);
    // Capped so that an over-range strength reads as full scale; for example, 130 becomes 100.
    f.signalStrengthPercent = std::min<double>(beta->signalStrength, kFullScalePercent);
  } else if (const auto* tau = std::get_if<kt3::TauStatus>(&record)) {
    TakeTuner(*tau, f);
    f.signalStrengthPercent = std::min<double>(tau->signalStrength, kFullScalePercent);
  }
  return f;
}

}  // namespace kt3console
