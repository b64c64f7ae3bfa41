// SPDX-License-Identifier: Apache-2.0
// The PID and destination table in its three layouts: the wire forms of each
// group of kinds, the checks the flat write makes before anything is sent,
// and the write that is confirmed by the echo and by reading the table back.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "devices/receiver_device.h"
#include "kt3comm/records.h"
#include "kt3comm/result_codes.h"

namespace kt3 {

// The wire form of a kind's table: masks (7, 10 to 15), per-PID destination
// (6, 8), lists of eight-byte entries (kind 3 with 32, kinds 4 and 5 with 16;
// kind 5 reports the entry types, 3 and 4 only the MPE bit), and kind 9's
// signed list of 16 PID words.
enum class PidForm { Masks, PerPid, ListMpe32, ListMpe16, ListTyped16, Tau };
PidForm PidFormOfKind(unsigned kind);
PidLayout PidLayoutOfForm(PidForm form);
int PidCapacityOfForm(PidForm form);

inline constexpr std::uint16_t kPidOperationRead = 1;
inline constexpr std::uint16_t kPidOperationWrite = 2;
inline constexpr std::uint16_t kPidMask = 0x1FFF;
inline constexpr std::uint16_t kPidTypeMpeBit = 0x2000;
inline constexpr int kPidTypeShift = 13;

namespace pidmasks {
inline constexpr std::size_t kSize = 248;
inline constexpr std::size_t kOperation = 0;
inline constexpr std::size_t kEntries = 2;  // 32 x {PID word, destination mask}
inline constexpr std::size_t kEntryStride = 4;
inline constexpr std::size_t kEntryMask = 2;
inline constexpr std::size_t kDestinations = 130;  // 16 x {ip, port}
inline constexpr std::size_t kDestinationStride = 6;
inline constexpr std::size_t kDestinationPort = 4;
inline constexpr std::size_t kNonce = 226;
inline constexpr std::size_t kDigest = 228;
}  // namespace pidmasks

// Per-PID and list forms share the eight-byte entry {ip, port, PID word}.
namespace pidentries {
inline constexpr std::size_t kOperation = 0;
inline constexpr std::size_t kEntries = 2;
inline constexpr std::size_t kEntryStride = 8;
inline constexpr std::size_t kEntryIp = 0;
inline constexpr std::size_t kEntryPort = 4;
inline constexpr std::size_t kEntryWord = 6;
inline constexpr std::size_t kSize32 = 2 + 32 * kEntryStride;  // 258
inline constexpr std::size_t kSize16 = 2 + 16 * kEntryStride;  // 130
inline constexpr std::size_t kReadRequestSize = 2;
}  // namespace pidentries

namespace pidtau {
inline constexpr std::size_t kSize = 56;
inline constexpr std::size_t kOperation = 0;
inline constexpr std::size_t kWords = 2;  // 16 PID words
inline constexpr std::size_t kNonce = 34;
inline constexpr std::size_t kDigest = 36;
inline constexpr std::size_t kReadRequestSize = 24;
inline constexpr std::size_t kReadNonce = 2;
inline constexpr std::size_t kReadDigest = 4;
}  // namespace pidtau

// Length of the write command and of the reply to a read.
std::size_t PidTableSizeOfForm(PidForm form);

// The read request (nonce and digest zero where the form is signed).
std::vector<std::uint8_t> BuildPidReadRequest(PidForm form);
// The write command (nonce and digest zero where signed). The table must have
// the layout of the form and, outside the masks layout, a count within the
// capacity.
std::vector<std::uint8_t> BuildPidWrite(PidForm form, const PidTable& table);
// Decodes a reply (or a write command: same layout) into the form's layout,
// compacted outside the masks layout. False when the length is not the form's.
bool ParsePidTable(PidForm form, std::span<const std::uint8_t> data, PidTable& table);

// Moves non-empty entries to the front keeping their order (with their
// destinations in the per-PID layout); returns the number kept.
std::uint32_t CompactPidEntries(std::array<std::uint16_t, 32>& pids, std::array<std::uint8_t, 32>& types,
                                std::array<DestinationEntry, 32>* destinations);

// The flat write's step before sending: ValidatePidTable (validators.h), then
// the adjustments the kind requires (MPE types and no masks for kinds 7, 10,
// 11 and 15, the whole-stream mask, empty entries past the count).
ResultCode PreparePidTable(unsigned kind, PidTable& table);

// Whether a table read back shows what a write sent (both decoded with
// ParsePidTable of the same form).
bool PidTableConfirmed(PidForm form, const PidTable& sent, const PidTable& readBack);

// Device operations.
ResultCode PidTableRead(ReceiverDevice& device, PidTable& table);
ResultCode PidTableWrite(ReceiverDevice& device, const PidTable& table);

}  // namespace kt3
