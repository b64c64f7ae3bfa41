// SPDX-License-Identifier: Apache-2.0
// Network settings and tuning: the command forms of every kind, the address
// checks made before anything is sent, and the writes that are confirmed only
// when the receiver's own status report shows the new values.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "devices/receiver_device.h"
#include "kt3comm/records.h"
#include "kt3comm/result_codes.h"
#include "status.h"

namespace kt3 {

// ---------------------------------------------------------------- network command forms

enum class NetworkForm {
  Plain22,   // kinds 3, 4, 5, 6, 8: no digest
  Signed46,  // kinds 7, 10 to 15
  Tau48,     // kind 9
};
NetworkForm NetworkFormOfKind(unsigned kind);

// Byte 21 of every form: the IGMP filter in bit 2.
std::uint8_t NetworkFlagsByte(const NetworkSettings& settings);

namespace net22 {
inline constexpr std::size_t kSize = 22;
inline constexpr std::size_t kStatusDestinationIp = 0;
inline constexpr std::size_t kSubnetMask = 4;
inline constexpr std::size_t kDefaultGateway = 8;
inline constexpr std::size_t kStatusDestinationPort = 12;
inline constexpr std::size_t kReceiverIp = 14;
inline constexpr std::size_t kListenPort = 18;
inline constexpr std::size_t kMarker = 20;  // always 5
inline constexpr std::size_t kFlags = 21;
inline constexpr std::uint8_t kMarkerValue = 5;
}  // namespace net22

namespace net46 {
inline constexpr std::size_t kSize = 46;
inline constexpr std::size_t kReceiverIp = 0;
inline constexpr std::size_t kSubnetMask = 4;
inline constexpr std::size_t kDefaultGateway = 8;
inline constexpr std::size_t kStatusDestinationIp = 12;
inline constexpr std::size_t kStatusDestinationPort = 16;
inline constexpr std::size_t kListenPort = 18;
inline constexpr std::size_t kFlagsWord = 20;  // high byte 0, low byte the flags
inline constexpr std::size_t kReserved = 22;   // 2 bytes, left zero
inline constexpr std::size_t kNonce = 24;
inline constexpr std::size_t kDigest = 26;
}  // namespace net46

namespace net48 {
inline constexpr std::size_t kSize = 48;
inline constexpr std::size_t kReceiverIp = 0;
inline constexpr std::size_t kSubnetMask = 4;
inline constexpr std::size_t kDefaultGateway = 8;
inline constexpr std::size_t kStatusDestinationPort = 12;
inline constexpr std::size_t kStatusDestinationIp = 14;
inline constexpr std::size_t kListenPort = 18;
inline constexpr std::size_t kFlagsWord = 20;
inline constexpr std::size_t kReserved = 22;  // 4 bytes, left zero
inline constexpr std::size_t kNonce = 26;
inline constexpr std::size_t kDigest = 28;
}  // namespace net48

// The command of a form with nonce and digest still zero (the caller signs).
std::vector<std::uint8_t> BuildNetworkCommand(NetworkForm form, const NetworkSettings& settings);
// The settings a command of that form carries (flags byte into igmpFilter as
// the raw byte). False when the length does not fit the form.
bool ParseNetworkCommand(NetworkForm form, std::span<const std::uint8_t> packet, NetworkSettings& settings,
                         std::uint8_t& flags);

// The model-specific part of the network confirmation.
bool MatchNetworkStatusOfKind(unsigned kind, const StatusView& status, std::span<const std::uint8_t> packet);

// The device operation: 0x4006, 0x2030, 0x402F before sending; echo codes;
// status and listener codes of the confirmation; 0x4007.
ResultCode NetworkWrite(ReceiverDevice& device, const NetworkSettings& settings);

// ---------------------------------------------------------------- tuning command forms

enum class TuningForm {
  Plain6,    // kinds 3, 4, 6
  Signed30,  // kinds 7, 9 to 15
  Word6,     // kinds 5, 8
};
TuningForm TuningFormOfKind(unsigned kind);

// The LNB fields in the status bit order; kind 3 carries bits 0 to 2, kinds
// 4, 6 and 9 bits 0 to 4, the main family bits 0 to 6.
std::uint8_t TuningFlagsByte(unsigned kind, const TuningSettings& settings);
// x * scale rounded half up, kept within 16 bits.
std::uint16_t ScaledTuningValue(float value, float scale);

namespace tune6 {
inline constexpr std::size_t kSize = 6;
inline constexpr std::size_t kSymbolRateKsps = 0;
inline constexpr std::size_t kLband100kHz = 2;
inline constexpr std::size_t kFlags = 4;
inline constexpr std::size_t kMarker = 5;  // always 8
inline constexpr std::uint8_t kMarkerValue = 8;
}  // namespace tune6

namespace tune30 {
inline constexpr std::size_t kSize = 30;
inline constexpr std::size_t kLoFrequency = 6;
inline constexpr std::size_t kNonce = 8;
inline constexpr std::size_t kDigest = 10;
}  // namespace tune30

namespace tuneword {
inline constexpr std::size_t kSize = 6;
inline constexpr std::size_t kWord = 0;
// Bytes 2 to 5 stay zero; byte 5 is not defined for these receivers.
}  // namespace tuneword

struct TuningValues {
  std::uint16_t symbolRateKsps = 0;
  std::uint16_t lband100kHz = 0;
  std::uint8_t flags = 0;
  std::uint16_t loFrequency = 0;
};

// Plain6 and Signed30 (nonce and digest zero).
std::vector<std::uint8_t> BuildTuningCommand(TuningForm form, unsigned kind, const TuningSettings& settings);
bool ParseTuningCommand(TuningForm form, std::span<const std::uint8_t> packet, TuningValues& values);
std::vector<std::uint8_t> BuildTuningWordCommand(std::uint16_t word);

// Symbol rate within 10 ksps and frequency within 100 x 100 kHz of the command.
bool TuningShownByStatus(const StatusView& status, const TuningValues& sent);

// The device operation for every kind (the word for kinds 5 and 8).
ResultCode TuningWrite(ReceiverDevice& device, const TuningRequest& request);

}  // namespace kt3
