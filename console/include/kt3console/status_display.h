// SPDX-License-Identifier: Apache-2.0
// The live indicators of the main window as plain data. Every 400 ms the
// window thread turns the latest report into an IndicatorState with a pure
// function; the GUI only paints what the state says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kt3comm/kinds.h"
#include "kt3comm/records.h"
#include "kt3comm/settings.h"
#include "kt3console/display_text.h"
#include "kt3console/kind_rules.h"

namespace kt3console {

class ConsoleSession;
class PollerBlock;

enum class Led { Grey, Red, Yellow, Green };
enum class TrayIcon { Grey, Red, Yellow, Green };

inline constexpr int kTickIntervalMs = 400;
// A report older than this many whole seconds means the receiver fell silent.
inline constexpr std::uint32_t kStaleAfterSeconds = 2;
// Every 20th tick the tray icon is set again even if the lock state is
// unchanged, so it recovers from the grey no-report icon.
inline constexpr std::uint32_t kTrayRefreshTicks = 20;

// trayState values.
inline constexpr int kTrayNotSet = 0;
inline constexpr int kTrayRed = 1;
inline constexpr int kTrayYellow = 2;
inline constexpr int kTrayGreen = 3;
inline constexpr int kTrayForceRefresh = 4;

// The counters of the extended status pane; they exist only while the pane does.
struct ExtendedCounters {
  std::uint32_t ethPacketsSent = 0;
  std::uint32_t ethPacketsReceived = 0;
  std::uint32_t ethReceiveErrors = 0;
  std::uint32_t ethPacketsDropped = 0;
  std::uint32_t dvbAccepted = 0;
  std::uint32_t dvbDescrambled = 0;
  std::uint32_t dvbNotDescrambled = 0;
  std::uint32_t dvbBadSync = 0;

  void add(const kt3::ReceiverStatus& report);
  void resetEthernet();
  void resetDvb();
};

// Labels of the extended status pane, in display order.
inline constexpr const char* kEthernetGroup = "Ethernet";
inline constexpr const char* kDvbGroup = "DVB";
inline constexpr const char* kEthSentLabel = "Total Ethernet Packets Sent";
inline constexpr const char* kEthReceivedLabel = "Total Ethernet Packets Received";
inline constexpr const char* kEthErrorsLabel = "Ethernet Receive Errors";
inline constexpr const char* kEthDroppedLabel = "Ethernet Packets Dropped";
inline constexpr const char* kDvbAcceptedLabel = "DVB Packets Accepted";
inline constexpr const char* kDvbDescrambledLabel = "DVB Packets Descrambled";
inline constexpr const char* kDvbNotDescrambledLabel = "DVB Packets Not Descrambled";
inline constexpr const char* kDvbBadSyncLabel = "DVB Packets with Bad Sync";
inline constexpr const char* kCounterResetLabel = "Reset";

struct IndicatorState {
  Led statusLed = Led::Grey;
  Led signalLed = Led::Grey;
  Led dataLed = Led::Grey;
  Led caModuleLed = Led::Grey;
  Led lnbLed = Led::Grey;

  int barValue = 0;        // 0..100
  bool overRange = false;  // the red picture over the bar's left end
  std::string strengthText;

  std::string codeRateText;
  std::string vberText;
  std::string uncorrectablesText;
  std::string cnrText;
  std::string frequencyText;   // MHz
  std::string symbolRateText;  // Msps

  int trayState = kTrayNotSet;
  TrayIcon trayIcon = TrayIcon::Grey;
  bool trayIconChanged = false;  // this tick set the icon (the tooltip stays)

  std::uint16_t dspFirmwareVersion = 0;  // 0 = none reported
  std::uint16_t caFirmwareVersion = 0;

  bool newReport = false;  // this tick consumed a report
  bool stale = false;      // more than 2 s without a report
  std::uint32_t tickCount = 0;
  std::uint32_t uncorrectablesTotal = 0;
  std::optional<ExtendedCounters> extended;  // present while the pane exists
};

struct TickInput {
  std::optional<kt3::ReceiverStatus> report;  // a report arrived since the last tick
  kt3::DeviceKind kind = kt3::kKindUnknown;   // read when a report arrived
  std::uint32_t now = 0;                      // wall clock seconds
  std::uint32_t lastReportTime = 0;
};

// One 400 ms tick. Pure: the result depends on the previous state and the input only.
IndicatorState StatusTick(const IndicatorState& previous, const TickInput& input);

// Pieces of the tick, for reuse and tests.
std::uint16_t DspFirmwareVersion(unsigned kind, std::uint8_t versionByte0, std::uint8_t versionByte1);
std::uint16_t FirmwareBase(unsigned kind);

// The receiver's firmware versions in the one form the about box writes
// them, which kt3ctl and kt3-exporter show too: the DSP version as four hex
// digits ("0x6623"), the CA or micro version as "%d.%d%d" of bits 8-11, 4-7
// and 0-3 ("1.23").
std::string DspFirmwareText(std::uint16_t dspFirmwareVersion);
std::string CaFirmwareText(std::uint16_t caFirmwareVersion);

}  // namespace kt3console
