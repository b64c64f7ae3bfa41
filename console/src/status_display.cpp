// The 400 ms tick: the latest report turned into what the main window shows.
#include "kt3console/status_display.h"

#include <cstdint>
#include <cstdio>

#include "kt3console/session.h"

namespace kt3console {
namespace {

constexpr const char* kStrengthFormat = "%2.0f %%";
constexpr const char* kUnknownStrength = "???";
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
constexpr std::uint8_t kAgcNoSignal = 255;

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

bool HasCamLed(unsigned kind) { return kind == kt3::kKindTheta || kind == kt3::kKindIota; }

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

double CarrierFrequency(unsigned kind, const kt3::ReceiverStatus& report) {
  double mhz = report.lbandFrequency;
  if (!IsOlderKind(kind)) mhz += report.frequencyOffset * kOffsetStepKhz / 1000.0;
  return mhz + kFrequencyDisplayRounding;
}

void ShowReport(IndicatorState& s, unsigned kind, const kt3::ReceiverStatus& report) {
  double strength = SignalStrength(kind, report);
  s.overRange = strength > 100.0;
  if (s.overRange) strength = 100.0;
  s.barValue = static_cast<int>(strength);
  s.strengthText = Print(kStrengthFormat, strength);

  s.signalLed = report.signalLock != 0 ? Led::Green : Led::Red;
  s.dataLed = report.dataLock != 0 ? Led::Green : Led::Red;
  s.caModuleLed = HasCamLed(kind) ? CamLed(report.camState, s.caModuleLed) : Led::Grey;
  if (report.lnbPower == 0) {
    s.lnbLed = Led::Grey;
  } else {
    s.lnbLed = report.lnbFault != 0 ? Led::Red : Led::Green;
  }
  s.codeRateText = CodeRateText(report.codeRate);

  if (report.dataLock != 0) {
    s.vberText = Print(kVberFormat, report.vber);
    s.uncorrectablesTotal += report.uncorrectables;
    s.uncorrectablesText = PrintUnsigned(s.uncorrectablesTotal);
    s.cnrText = CnrText(report.cnr);
    s.frequencyText = Print(kFrequencyFormat, CarrierFrequency(kind, report));
    s.symbolRateText = Print(kSymbolRateFormat, report.symbolRate);
  } else {
    s.vberText.clear();
    s.uncorrectablesText.clear();
    s.cnrText.clear();
    s.frequencyText.clear();
    s.symbolRateText.clear();
  }
  if (s.extended) s.extended->add(report);
}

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

void SetTray(IndicatorState& s, int state, TrayIcon icon) {
  s.trayState = state;
  s.trayIcon = icon;
  s.trayIconChanged = true;
}

void UpdateTray(IndicatorState& s, const kt3::ReceiverStatus* report, bool stale) {
  if (s.tickCount % kTrayRefreshTicks == 1) s.trayState = kTrayForceRefresh;
  if (report != nullptr) {
    const bool signal = report->signalLock != 0;
    const bool data = report->dataLock != 0;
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

double SignalStrength(unsigned kind, const kt3::ReceiverStatus& report) {
  if (IsOlderKind(kind)) return report.signalStrength;
  if (report.agcLevel == kAgcNoSignal && report.signalLock == 0) return 0.0;
  return kAgcFullScale - report.agcLevel / 2.0;
}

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

std::string CnrText(float cnr) {
  if (!(cnr > 0.0f)) return kCnrNotLocked;
  if (cnr > 90.0f) return kCnrNotAvailable;
  if (cnr > 10.0f) return kCnrAboveTen;
  return Print(kCnrFormat, cnr);
}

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

std::uint16_t DspFirmwareVersion(unsigned kind, std::uint8_t versionByte0, std::uint8_t versionByte1) {
  return static_cast<std::uint16_t>((FirmwareBase(kind) + versionByte0) * 16 + versionByte1);
}

IndicatorState StatusTick(const IndicatorState& previous, const TickInput& input) {
  IndicatorState s = previous;
  const kt3::ReceiverStatus* report = input.report ? &*input.report : nullptr;
  // Signed, so that a wall clock set back does not look like a long silence.
  const std::int64_t age =
      static_cast<std::int64_t>(input.now) - static_cast<std::int64_t>(input.lastReportTime);
  const bool staleTime = age > static_cast<std::int64_t>(kStaleAfterSeconds);

  s.newReport = report != nullptr;
  s.stale = report == nullptr && staleTime;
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
