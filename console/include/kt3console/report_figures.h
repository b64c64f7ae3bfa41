// SPDX-License-Identifier: Apache-2.0
// The figures of one status report that the exporter serves and the console's
// device list shows, in base units, whatever record layout the receiver's kind
// decodes into. A figure the kind does not report is absent, so that no series
// claims a value nobody measured.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "kt3comm/records.h"

namespace kt3console {

// The counts a report gives since the previous report, in the order of
// kPacketCounters (metrics.h names them).
enum PacketCounter : std::size_t {
  kEthernetSent,
  kEthernetReceived,
  kEthernetDropped,
  kEthernetReceiveErrors,
  kDvbAccepted,
  kDvbDescrambled,
  kDvbNotDescrambled,
  kDvbBadSync,
  kPacketCounterCount
};

struct ReportFigures {
  // As the console's about box shows it.
  std::uint16_t firmwareVersion = 0;    // the DSP firmware version, as the console computes it
  std::uint16_t caFirmwareVersion = 0;  // the CA or micro firmware version; 0 when none
  // Everything below but the packet counts is reported by the kinds with a
  // demodulator state (all but 5 and 8).
  bool hasTuner = false;
  bool carrierLocked = false;
  bool dataLocked = false;
  bool lnbPowered = false;
  bool lnbFault = false;
  double signalStrengthPercent = 0;  // as the console's bar shows it
  double viterbiBitErrorRatio = 0;
  double symbolRateBaud = 0;
  double lbandFrequencyHertz = 0;
  std::uint8_t uncorrectableBlocks = 0;  // since the previous report
  // Only the kinds with a CA module.
  std::optional<std::uint16_t> caModuleState;
  std::array<std::uint16_t, kPacketCounterCount> packets{};  // since the previous report
};

ReportFigures FiguresOfReport(unsigned kind, const kt3::StatusRecord& record);

}  // namespace kt3console
