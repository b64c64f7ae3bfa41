// SPDX-License-Identifier: Apache-2.0
// The flat interface of the receiver communication library: the only header
// an application needs. Every call is synchronous, runs on the caller's thread
// and returns a ResultCode; nothing is thrown. Calls on one handle must not
// overlap; calls on different handles are independent.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "kt3comm/kinds.h"
#include "kt3comm/records.h"
#include "kt3comm/result_codes.h"
#include "kt3comm/settings.h"
#include "kt3comm/tables.h"

namespace kt3 {

// Opaque; valid from opening to CloseReceiver.
struct ReceiverObject;
using ReceiverHandle = ReceiverObject*;

// ---------------------------------------------------------------- library and discovery
// 2, 32, 12, 11, 2009: printed as "Communication Library version %d.%d %02d/%02d/%4d".
void GetLibraryVersion(int& major, int& minor, int& month, int& day, int& year);

// Listens on the ten status ports for about 12 to 15 s and fills the list,
// sorted by address. Always returns true; an empty list is a valid result.
bool DiscoverReceivers(DeviceList& list, const LibrarySettings* settings = nullptr);

// 0 with the first status port that can be bound, -1 when all ten are taken,
// 0x3001 when no socket can be made.
ResultCode FindFreeStatusPort(std::uint16_t& port, const LibrarySettings* settings = nullptr);

ReceiverHandle OpenReceiver(const DeviceInfo& info, int timeoutMs, ResultCode& error,
                            const LibrarySettings* settings = nullptr);
ReceiverHandle OpenReceiverByAddress(const Ipv4& ip, const MacAddress& mac, std::uint16_t& statusPort,
                                     int& timeoutMs, const LibrarySettings* settings = nullptr);
// "a.b.c.d" and "xx-xx-xx-xx-xx-xx"; texts that do not parse give no handle.
ReceiverHandle OpenReceiverByText(const std::string& ipText, const std::string& macText,
                                  std::uint16_t& statusPort, int& timeoutMs,
                                  const LibrarySettings* settings = nullptr);
// Opens a receiver of the kinds that answer the status request (7, 9 to 15)
// from one answer: a single "GGHHII" to ip:8209, waiting up to `timeoutMs`
// from the send. The handle works in direct mode (it asks for reports and
// binds no status port) and holds the answer as its latest report. A MAC
// address of a receiver (02-A7-3C-...) must match; zeros match any. `error`:
// 0, 0x4034 no answer, 0x4035 not a report, 0x4036 another receiver's, 0x5009
// a kind that cannot work this way, -1 a report its kind refuses.
ReceiverHandle OpenReceiverByRequest(const Ipv4& ip, const MacAddress& mac, int timeoutMs, ResultCode& error,
                                     const LibrarySettings* settings = nullptr);
ReceiverHandle ProbeReceiver(const Ipv4& ip, int timeoutSeconds, const LibrarySettings* settings = nullptr);
ReceiverHandle OpenReceiverDirect(const DeviceInfo& info, int timeoutMs, ResultCode& error,
                                  const LibrarySettings* settings = nullptr);

void CloseReceiver(ReceiverHandle handle);

// Writes the kind (1 while not identified); -1 when that is 1.
ResultCode GetDeviceKind(ReceiverHandle handle, std::uint16_t& kind);
// Identity of the open receiver (address, MAC, status port, kind).
ResultCode GetDeviceInfo(ReceiverHandle handle, DeviceInfo& info);

int CalcSignalStrength(ReceiverHandle handle, int agcLevel, int curve, bool zeroAt255, bool floorAbove250);

// ---------------------------------------------------------------- status
// An empty record of the type the kind's reports decode into, for callers
// that lay out a report's fields before one has arrived.
StatusRecord StatusRecordOfKind(unsigned kind);
// Waits up to about 2 s for a report sent after the call; 0 or -1. A handle
// in direct mode asks the receiver for one instead.
ResultCode GetStatus(ReceiverHandle handle, StatusRecord& record);
// The latest report the handle holds (the one that opened it, say) when it
// is fresh, without waiting; 0 or -1.
ResultCode GetLatestStatus(ReceiverHandle handle, StatusRecord& record);
// Main family only; -1 for the older kinds.
ResultCode GetStatus(ReceiverHandle handle, ReceiverStatus& record);
ResultCode RequestStatus(ReceiverHandle handle, ReceiverStatus& record, int timeoutMs);
// Kind 9, whose reply decodes into its own record.
ResultCode RequestStatus(ReceiverHandle handle, TauStatus& record, int timeoutMs);

// One datagram heard on a status port, judged on its own the way discovery
// judges it, for programs that listen to many receivers at once: a report is
// a datagram of exactly the size of the kind its identifier byte names,
// carrying a receiver's MAC address.
enum class StatusDatagramVerdict {
  Report,        // `info` (sender, MAC, port, kind) and `record` are filled
  Short,         // too short to name a kind
  UnknownKind,   // the identifier byte names no kind
  WrongLength,   // not the size of the kind it names
  ForeignMac,    // a MAC address no receiver has
};
// On anything but Report, `info` and `record` are left as they were.
StatusDatagramVerdict DecodeStatusDatagram(std::span<const std::uint8_t> datagram, const Ipv4& sender,
                                           std::uint16_t statusPort, DeviceInfo& info, StatusRecord& record);

// ---------------------------------------------------------------- configuration
ResultCode SetNetworkSettings(ReceiverHandle handle, const NetworkSettings& settings);
ResultCode SetTuning(ReceiverHandle handle, const TuningSettings& settings);
// Kinds 5 and 8 tune with one word.
ResultCode SetTuning(ReceiverHandle handle, std::uint16_t tuningWord);

// The layout of the kind's PID table (masks, per-PID destination or list).
PidLayout PidLayoutOfKind(unsigned kind);
int PidCapacityOfKind(unsigned kind);
ResultCode GetPidTable(ReceiverHandle handle, PidTable& table);
// Validates (and may adjust) the table before anything is sent.
ResultCode SetPidTable(ReceiverHandle handle, PidTable& table);

ResultCode GetPat(ReceiverHandle handle, PatTable& table);
ResultCode SetPat(ReceiverHandle handle, const PatTable& table);
ResultCode GetCamPrograms(ReceiverHandle handle, CamProgramList& list);
ResultCode SetCamPrograms(ReceiverHandle handle, const CamProgramList& list);
ResultCode GetCamWatchdog(ReceiverHandle handle, std::uint16_t& value);
ResultCode SetCamWatchdog(ReceiverHandle handle, std::int16_t value);
ResultCode ResetCam(ReceiverHandle handle);

ResultCode GetFixedKeys(ReceiverHandle handle, FixedKeyTable& table);
ResultCode SetFixedKeys(ReceiverHandle handle, const FixedKeyTable& table);

ResultCode GetIpRemapTable(ReceiverHandle handle, IpRemapTable& table);
ResultCode SetIpRemapTable(ReceiverHandle handle, const IpRemapTable& table);

ResultCode GetTraps(ReceiverHandle handle, TrapSettings& settings);
ResultCode SetTraps(ReceiverHandle handle, const TrapSettings& settings);

// Keeps the first 8 characters, zero padded; always 0 for a valid handle.
ResultCode SetPassword(ReceiverHandle handle, const std::string& password);
ResultCode ChangePassword(ReceiverHandle handle, const std::string& newPassword,
                          const std::array<std::uint8_t, 16>& cipherKey);
ResultCode RebootReceiver(ReceiverHandle handle);

}  // namespace kt3
