// SPDX-License-Identifier: Apache-2.0
// Trap settings (of the kinds kt3comm/tables.h gives them), the password
// change of the signing kinds and the reboot of every kind.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "devices/receiver_device.h"
#include "kt3comm/crypto.h"
#include "kt3comm/records.h"
#include "kt3comm/result_codes.h"

namespace kt3 {

namespace traps {
inline constexpr std::size_t kSize = 44;
inline constexpr std::uint16_t kRead = 1;
inline constexpr std::uint16_t kWrite = 2;
inline constexpr std::size_t kOperation = 0;
inline constexpr std::size_t kMonitoringInterval = 2;
inline constexpr std::size_t kTrapIp = 4;
inline constexpr std::size_t kTrapPort = 8;
inline constexpr std::size_t kDataLockWord = 10;  // written, never read back
inline constexpr std::size_t kVberThreshold = 12;
inline constexpr std::size_t kTsUncorrectablesThreshold = 14;
inline constexpr std::size_t kEthTxErrorThreshold = 18;
inline constexpr std::size_t kFlags = 20;
inline constexpr std::size_t kNonce = 22;
inline constexpr std::size_t kDigest = 24;

// One mapping of the flag word for both directions. Bit 0 is the data lock
// trap. Bits 1 to 3 follow the order of the thresholds in the command (VBER
// at 12, TS uncorrectables at 14, Ethernet TX errors at 18): that is the
// mapping the write has always used, so it is what receivers in the field
// were configured with and act on. The old read decoded bits 1 and 3 the
// other way round, which only showed the operator swapped flags; reading
// with the write's mapping shows what the receiver really does.
inline constexpr std::uint16_t kFlagDataLock = 0x0001;
inline constexpr std::uint16_t kFlagVber = 0x0002;
inline constexpr std::uint16_t kFlagTsUncorrectables = 0x0004;
inline constexpr std::uint16_t kFlagEthTxError = 0x0008;
}  // namespace traps

std::vector<std::uint8_t> BuildTrapsCommand(std::uint16_t operation, const TrapSettings& settings);
bool ParseTraps(std::span<const std::uint8_t> data, TrapSettings& settings);

namespace password {
inline constexpr std::size_t kSize = 38;     // kinds 7, 10 to 15
inline constexpr std::size_t kTauSize = 36;  // kind 9: no nonce
inline constexpr std::size_t kMac = 0;
inline constexpr std::size_t kZero = 6;
inline constexpr std::size_t kPassword = 8;
inline constexpr std::size_t kEncryptedBlocks = 2;  // bytes 0-7 and 8-15
inline constexpr std::size_t kNonce = 16;
inline constexpr std::size_t kDigest = 18;
inline constexpr std::size_t kTauDigest = 16;
}  // namespace password

// The plain command of the kind's form (digest and nonce still zero).
std::vector<std::uint8_t> BuildPasswordCommand(unsigned kind, const MacAddress& mac,
                                               const Password8& newPassword);
// Reads MAC and password from a decrypted command.
bool ParsePasswordCommand(std::span<const std::uint8_t> data, MacAddress& mac, Password8& newPassword);
// Encrypts bytes 0 to 15 as two blocks; nonce and digest stay clear.
void EncryptPasswordCommand(std::span<std::uint8_t> command, const TeaKey& key);

inline constexpr std::uint8_t kRebootCode[4] = {0x19, 0x75, 0x14, 0x03};
namespace reboot {
inline constexpr std::size_t kPlainSize = 4;
inline constexpr std::size_t kSignedSize = 26;
inline constexpr std::size_t kCode = 0;
inline constexpr std::size_t kNonce = 4;
inline constexpr std::size_t kDigest = 6;
}  // namespace reboot

// The plain or the signed form (digest zero) of the kind.
std::vector<std::uint8_t> BuildRebootCommand(unsigned kind);
bool ParseRebootCommand(std::span<const std::uint8_t> data);

// Device operations.
ResultCode TrapsWrite(ReceiverDevice& device, const TrapSettings& settings);
ResultCode TrapsRead(ReceiverDevice& device, TrapSettings& settings);
ResultCode PasswordChange(ReceiverDevice& device, const Password8& newPassword, const TeaKey& cipherKey);
ResultCode Reboot(ReceiverDevice& device);

// The flat interface's 8-byte password: the first eight characters, zero padded.
Password8 PasswordFromText(const std::string& text);

}  // namespace kt3
