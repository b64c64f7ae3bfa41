// SPDX-License-Identifier: Apache-2.0
// Program tables of the receivers with a PAT or a conditional-access module
// (kt3comm/tables.h names their kinds): the PAT, the CAM program list, the CAM
// watchdog and the CAM reset.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "devices/receiver_device.h"
#include "kt3comm/records.h"
#include "kt3comm/result_codes.h"

namespace kt3 {

inline constexpr std::uint16_t kTableOperationRead = 1;
inline constexpr std::uint16_t kTableOperationWrite = 2;

namespace pat {
inline constexpr std::size_t kSize = 88;
inline constexpr std::size_t kOperation = 0;
inline constexpr std::size_t kEntries = 2;  // 16 x {program number, PMT PID}
inline constexpr std::size_t kEntryStride = 4;
inline constexpr std::size_t kEntryPmtPid = 2;
inline constexpr std::size_t kNonce = 66;
inline constexpr std::size_t kDigest = 68;
}  // namespace pat

namespace camprograms {
inline constexpr std::size_t kSize = 56;
inline constexpr std::size_t kOperation = 0;
inline constexpr std::size_t kPrograms = 2;  // 16 words
inline constexpr std::size_t kNonce = 34;
inline constexpr std::size_t kDigest = 36;
inline constexpr std::size_t kReplySize = 66;
inline constexpr std::size_t kReplyPrograms = 2;
inline constexpr std::size_t kReplyInfo = 34;
}  // namespace camprograms

namespace camwatchdog {
inline constexpr std::size_t kSize = 26;
inline constexpr std::size_t kOperation = 0;
inline constexpr std::size_t kValue = 2;
inline constexpr std::size_t kNonce = 4;
inline constexpr std::size_t kDigest = 6;
}  // namespace camwatchdog

// The reset has no digest, not even on the signing kinds.
inline constexpr std::uint8_t kCamResetCommand[4] = {0x19, 0x65, 0x04, 0x05};

// Commands with nonce and digest zero; the caller signs.
std::vector<std::uint8_t> BuildPatCommand(std::uint16_t operation, const PatTable& table);
bool ParsePat(std::span<const std::uint8_t> data, PatTable& table);

std::vector<std::uint8_t> BuildCamProgramsCommand(std::uint16_t operation, const CamProgramList& list);
// Reads the 66-byte reply: programs and their state.
bool ParseCamProgramsReply(std::span<const std::uint8_t> data, CamProgramList& list);

std::vector<std::uint8_t> BuildCamWatchdogCommand(std::uint16_t operation, std::uint16_t value);
bool ParseCamWatchdog(std::span<const std::uint8_t> data, std::uint16_t& value);

// Device operations.
ResultCode PatWrite(ReceiverDevice& device, const PatTable& table);
ResultCode PatRead(ReceiverDevice& device, PatTable& table);
ResultCode CamProgramsWrite(ReceiverDevice& device, const CamProgramList& list);
ResultCode CamProgramsRead(ReceiverDevice& device, CamProgramList& list);
ResultCode CamWatchdogWrite(ReceiverDevice& device, std::uint16_t value);
ResultCode CamWatchdogRead(ReceiverDevice& device, std::uint16_t& value);
ResultCode CamReset(ReceiverDevice& device);

}  // namespace kt3
