// SPDX-License-Identifier: Apache-2.0
// The IP remap rule table of kind 15.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "devices/receiver_device.h"
#include "kt3comm/records.h"
#include "kt3comm/result_codes.h"

namespace kt3 {

namespace ipremap {
inline constexpr std::size_t kSize = 282;
inline constexpr std::uint16_t kRead = 1;
inline constexpr std::uint16_t kWrite = 2;
inline constexpr std::size_t kOperation = 0;
inline constexpr std::size_t kEnabled = 2;
inline constexpr std::size_t kRules = 4;  // 16 x 16 bytes
inline constexpr std::size_t kRuleStride = 16;
inline constexpr std::size_t kRuleAction = 0;
inline constexpr std::size_t kRuleTtl = 2;
inline constexpr std::size_t kRuleOriginalIp = 4;
inline constexpr std::size_t kRuleNewIp = 8;
inline constexpr std::size_t kRuleMask = 12;
inline constexpr std::size_t kNonce = 260;
inline constexpr std::size_t kDigest = 262;
inline constexpr std::uint8_t kMaxAction = 3;
}  // namespace ipremap

// Nonce and digest zero; a read request carries only the operation.
std::vector<std::uint8_t> BuildIpRemapCommand(std::uint16_t operation, const IpRemapTable& table);
bool ParseIpRemap(std::span<const std::uint8_t> data, IpRemapTable& table);

// The read and write of the kind-15 object.
ResultCode IpRemapWrite(ReceiverDevice& device, const IpRemapTable& table);
ResultCode IpRemapRead(ReceiverDevice& device, IpRemapTable& table);

}  // namespace kt3
