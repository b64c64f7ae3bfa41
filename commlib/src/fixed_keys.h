// SPDX-License-Identifier: Apache-2.0
// The fixed key table (tables::kFixedKeys): the only command whose payload is
// encrypted, with a key schedule that starts from the configured cipher key
// and moves on by the configured increment after every block.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "devices/receiver_device.h"
#include "kt3comm/records.h"
#include "kt3comm/result_codes.h"
#include "kt3comm/settings.h"

namespace kt3 {

namespace fixedkeys {
inline constexpr std::size_t kSize = 664;
inline constexpr std::uint16_t kRead = 1;
inline constexpr std::uint16_t kWrite = 2;
inline constexpr std::size_t kOperation = 0;
inline constexpr std::size_t kEntries = 2;  // 64 x {PID word, 8 key bytes}
inline constexpr std::size_t kEntryStride = 10;
inline constexpr std::size_t kEntryKey = 2;
inline constexpr std::size_t kEntryCount = 64;
inline constexpr std::size_t kPayload = 2;         // encrypted area of a write
inline constexpr std::size_t kPayloadBlocks = 80;  // 640 bytes; blocks ignore entry boundaries
inline constexpr std::size_t kNonce = 642;
inline constexpr std::size_t kDigest = 644;
}  // namespace fixedkeys

inline constexpr std::uint16_t kOddKeyBit = 0x2000;

// Plain command (operation 1 or 2) with nonce and digest zero.
std::vector<std::uint8_t> BuildFixedKeysCommand(std::uint16_t operation, const FixedKeyTable& table);
// Decodes a plain table (a reply, or a write before encryption).
bool ParseFixedKeys(std::span<const std::uint8_t> data, FixedKeyTable& table);

// Encrypts the 640 payload bytes in place, restarting the schedule each time.
void EncryptFixedKeyPayload(std::span<std::uint8_t> command, const CipherSettings& cipher);

// Device operations. The write refuses with 0x4040 when no cipher is
// configured, before anything is sent.
ResultCode FixedKeysWrite(ReceiverDevice& device, const FixedKeyTable& table);
ResultCode FixedKeysRead(ReceiverDevice& device, FixedKeyTable& table);

}  // namespace kt3
