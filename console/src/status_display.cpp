// SPDX-License-Identifier: Apache-2.0
// The 400 ms tick: the latest report turned into what the main window shows.
#include "kt3console/status_display.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "kt3console/display_text.h"
#include "kt3console/session.h"

namespace kt3console {
namespace {

// Shown in place of the strength once reports have gone stale.
constexpr const char* kUnknownStrength = "???";

// States other than 0, 1, 3 and 7 leave the LED as it was last shown.
Led CamLed(std::uint16_t camState, Led previous) {
  switch (camState) {
    case 0:
      return Led::Red;
    case 1:
    case 3:
      return Led::Yellow;
    case 7:
      return Led::Green;
    default:
      return previous;  // a transitional state keeps what was shown
  }
}

// Copies the formatted texts and sets the LEDs from the lock and LNB flags. Uncorrectables are
// added to the running total only while data is locked; without the lock the text is cleared but
// the total is kept.
void ShowReport(IndicatorState& s, unsigned kind, const kt3::ReceiverStatus& report) {
  ReportTexts texts = MakeReportTexts(kind, report);
  s.barValue = texts.barValue;
  s.overRange = texts.overRange;
  s.strengthText = std::move(texts.strengthText);
  s.codeRateText = std::move(texts.codeRateText);
  s.vberText = std::move(texts.vberText);
  s.cnrText = std::move(texts.cnrText);
  s.frequencyText = std::move(texts.frequencyText);
  s.symbolRateText = std::move(texts.symbolRateText);

  s.signalLed = report.signalLock != 0 ? Led::Green : Led::Red;
  s.dataLed = report.dataLock != 0 ? Led::Green : Led::Red;
  // Kinds without a CA module always show grey here.
  s.caModuleLed = HasCaModule(kind) ? CamLed(report.camState, s.caModuleLed) : Led::Grey;
  // An unpowered LNB shows grey whatever the fault flag says.
  if (report.lnbPower == 0) {
    s.lnbLed = Led::Grey;
  } else {
    s.lnbLed = report.lnbFault != 0 ? Led::Red : Led::Green;
  }
  if (report.dataLock != 0) {
    s.uncorrectablesTotal += report.uncorrectables;
    s.uncorrectablesText = UncorrectablesText(s.uncorrectablesTotal);
  } else {
    s.uncorrectablesText.clear();
  }
  // The extended counters only accumulate while that object exists.
  if (s.extended) s.extended->add(report);
}

// Tray state, firmware fields and the uncorrectables total are left alone; only the shown figures
// and the four LEDs are reset.
void ShowNoReport(IndicatorState& s) {
  s.signalLed = s.dataLed = s.caModuleLed = s.lnbLed = Led::Grey;
  s.barValue = 0;
  s.strengthText = kUnknownStrength;
  s.overRange = false;
  s.codeRateText.clear();
  s.vberText.clear();
  s.uncorrectablesText.clear();
  s.cnrText.clear();
  s.frequencyText.clear();
  s.symbolRateText.clear();
}

// Every change of tray colour goes through this function, so trayIconChanged is raised along with
// it.
void SetTray(IndicatorState& s, int state, TrayIcon icon) {
  s.trayState = state;
  s.trayIcon = icon;
  s.trayIconChanged = true;
}

void UpdateTray(IndicatorState& s, const kt3::ReceiverStatus* report, bool stale) {
  // Every kTrayRefreshTicks ticks the state becomes kTrayForceRefresh, which matches no colour, so
  // the next report sets the icon again even when it is unchanged. tickCount is still the value
  // from before this tick's increment.
  if (s.tickCount % kTrayRefreshTicks == 1) s.trayState = kTrayForceRefresh;
  if (report != nullptr) {
    const bool signal = report->signalLock != 0;
    const bool data = report->dataLock != 0;
    // Signal without data shows yellow. Data without signal matches no branch and leaves the tray
    // as it was.
    if (s.trayState != kTrayRed && !signal && !data) {
      SetTray(s, kTrayRed, TrayIcon::Red);
    } else if (s.trayState != kTrayYellow && signal && !data) {
      SetTray(s, kTrayYellow, TrayIcon::Yellow);
    } else if (s.trayState != kTrayGreen && signal && data) {
      SetTray(s, kTrayGreen, TrayIcon::Green);
    }
  } else if (stale) {
    // trayState is kept, so the lock colour only returns with the periodic refresh.
    s.trayIconChanged = s.trayIcon != TrayIcon::Grey;
    s.trayIcon = TrayIcon::Grey;
  }
}

}  // namespace

// Adds each report's per-report counts. The two reset functions zero the Ethernet and DVB groups
// independently.
void ExtendedCounters::add(const kt3::ReceiverStatus& report) {
  ethPacketsSent += report.ethPacketsSent;
  ethPacketsReceived += report.ethPacketsReceived;
  ethReceiveErrors += report.ethReceiveErrors;
  ethPacketsDropped += report.ethPacketsDropped;
  dvbAccepted += report.dvbAccepted;
  dvbDescrambled += report.dvbDescrambled;
  dvbNotDescrambled += report.dvbNotDescrambled;
  dvbBadSync += report.dvbBadSync;
}

void ExtendedCounters::resetEthernet() {
  ethPacketsSent = ethPacketsReceived = ethReceiveErrors = ethPacketsDropped = 0;
}

void ExtendedCounters::resetDvb() { dvbAccepted = dvbDescrambled = dvbNotDescrambled = dvbBadSync = 0; }

// Kinds not listed give 0, so their version is built from the two bytes alone.
std::uint16_t FirmwareBase(unsigned kind) {
  switch (kind) {
    case kt3::kKindGamma:
      return 0x330;
    case kt3::kKindDelta:
      return 0x340;
    case kt3::kKindTheta:
      return 0x670;
    case kt3::kKindKappa:
      return 0x6B0;
    case kt3::kKindEpsilon:
      return 0x690;
    case kt3::kKindIota:
      return 0x660;
    case kt3::kKindLambda:
      return 0x6A0;
    case kt3::kKindZeta:
      return 0x680;
    case kt3::kKindSigma:
      return 0x6C0;
    default:
      return 0;
  }
}

std::string DspFirmwareText(std::uint16_t dspFirmwareVersion) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(dspFirmwareVersion));
  return text;
}

// The low three nibbles become digits, so 0x123 shows as 1.23; the top nibble is not shown.
std::string CaFirmwareText(std::uint16_t caFirmwareVersion) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d%d", (caFirmwareVersion >> 8) & 0xF, (caFirmwareVersion >> 4) & 0xF,
                caFirmwareVersion & 0xF);
  return text;
}

std::uint16_t DspFirmwareVersion(unsigned kind, std::uint8_t versionByte0, std::uint8_t versionByte1) {
  // For example, base 0x330 with bytes 2 and 5 gives (0x330 + 2) * 16 + 5 = 0x3325.
  return static_cast<std::uint16_t>((FirmwareBase(kind) + versionByte0) * 16 + versionByte1);
}

// Works on a copy and returns the new state. A report refreshes everything; with no report, the
// display is only cleared once the last report is older than kStaleAfterSeconds, and until then
// the previous figures stay.
IndicatorState StatusTick(const IndicatorState& previous, const TickInput& input) {
  IndicatorState s = previous;
  const kt3::ReceiverStatus* report = input.report ? &*input.report : nullptr;
  // Signed, so that a wall clock set back does not look like a long silence.
  const std::int64_t age =
      static_cast<std::int64_t>(input.now) - static_cast<std::int64_t>(input.lastReportTime);
  // With lastReportTime at 100 and now at 95, the age is -5, which never counts as stale.
  const bool staleTime = age > static_cast<std::int64_t>(kStaleAfterSeconds);

  s.newReport = report != nullptr;
  // Stale applies only to ticks without a report.
  s.stale = report == nullptr && staleTime;
  // Reset on every tick; SetTray or the stale branch in UpdateTray raises it again.
  s.trayIconChanged = false;

  if (report != nullptr) {
    s.dspFirmwareVersion = DspFirmwareVersion(input.kind, report->versionHigh, report->versionLow);
    s.caFirmwareVersion = report->microVersion;
    s.statusLed = Led::Green;
    ShowReport(s, input.kind, *report);
  } else if (staleTime) {
    s.dspFirmwareVersion = 0;
    s.caFirmwareVersion = 0;
    s.statusLed = Led::Red;
    ShowNoReport(s);
  }
  UpdateTray(s, report, staleTime);
  ++s.tickCount;
  return s;
}

}  // namespace kt3console
