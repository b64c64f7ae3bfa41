// SPDX-License-Identifier: Apache-2.0
#include "program_tables.h"

#include "bytes.h"
#include "command_confirm.h"
#include "kt3comm/kinds.h"
#include "kt3comm/tables.h"
#include "kt3comm/validators.h"

namespace kt3 {

// ---------------------------------------------------------------- PAT

std::vector<std::uint8_t> BuildPatCommand(std::uint16_t operation, const PatTable& t) {
  // The buffer starts zeroed, so the nonce at 66 and the digest at 68 stay zero for SignCommand. A
  // read request carries nothing but its operation word.
  std::vector<std::uint8_t> p(pat::kSize, 0);
  // Every multi-byte field is written big-endian, starting with the operation word at offset 0.
  putU16be(p, pat::kOperation, operation);
  if (operation == kTableOperationWrite) {
    for (std::size_t i = 0; i < 16; ++i) {
      // Entry i starts at 2 + 4i, with the program number first and the PMT PID 2 bytes later. For
      // i = 15 that is 62 and 64, so the last PID ends just before the nonce at 66.
      const std::size_t at = pat::kEntries + i * pat::kEntryStride;
      putU16be(p, at, t.programNumbers[i]);
      putU16be(p, at + pat::kEntryPmtPid, t.pmtPids[i]);
    }
  }
  return p;
}

// The data must be exactly 88 bytes. On any other size it returns false and leaves the table
// untouched.
bool ParsePat(std::span<const std::uint8_t> d, PatTable& t) {
  if (d.size() != pat::kSize) return false;
  for (std::size_t i = 0; i < 16; ++i) {
    const std::size_t at = pat::kEntries + i * pat::kEntryStride;
    t.programNumbers[i] = getU16be(d, at);
    t.pmtPids[i] = getU16be(d, at + pat::kEntryPmtPid);
  }
  return true;
}

ResultCode ValidatePat(const PatTable& t) {
  for (std::size_t i = 0; i < 16; ++i) {
    // A program number of 0 marks an unused slot and is never compared, so any number of zero
    // slots is accepted.
    if (t.programNumbers[i] == 0) continue;
    // Starting at i + 1 checks each pair once. The first duplicate among the nonzero numbers
    // returns kPatRejected.
    for (std::size_t j = i + 1; j < 16; ++j) {
      if (t.programNumbers[j] == t.programNumbers[i]) return kPatRejected;
    }
  }
  return kSuccess;
}

// The table is sent as given, without ValidatePat. SignCommand is handed the finished command
// after every field is written, and only then is it sent on the PAT port and family.
ResultCode PatWrite(ReceiverDevice& device, const PatTable& table) {
  std::vector<std::uint8_t> command = BuildPatCommand(kTableOperationWrite, table);
  device.SignCommand(command);
  return device.transport().TableWrite(tables::kPat.port, command, tables::kPat.family);
}

// The request is built from an empty table, so only its operation word is set. The reply buffer is
// sized to the 88-byte table up front.
ResultCode PatRead(ReceiverDevice& device, PatTable& table) {
  std::vector<std::uint8_t> request = BuildPatCommand(kTableOperationRead, PatTable{});
  device.SignCommand(request);
  std::vector<std::uint8_t> reply(pat::kSize);
  const ResultCode r = device.transport().TableRead(tables::kPat.port, request, reply, tables::kPat.family);
  // On a transport failure the caller's table is left as it was.
  if (r != kSuccess) return r;
  ParsePat(reply, table);
  return kSuccess;
}

// ---------------------------------------------------------------- CAM programs

std::vector<std::uint8_t> BuildCamProgramsCommand(std::uint16_t operation, const CamProgramList& list) {
  // The 56-byte command holds the operation at 0, 16 program words at 2 to 33, the nonce at 34 and
  // the digest at 36.
  std::vector<std::uint8_t> p(camprograms::kSize, 0);
  putU16be(p, camprograms::kOperation, operation);
  if (operation == kTableOperationWrite) {
    // The program states are the receiver's to report, never sent.
    for (std::size_t i = 0; i < 16; ++i) putU16be(p, camprograms::kPrograms + 2 * i, list.camPrograms[i]);
  }
  return p;
}

// The reply is 66 bytes, not the 56 of the command: program words at 2 to 33, then one info word
// per program at 34 to 65.
bool ParseCamProgramsReply(std::span<const std::uint8_t> d, CamProgramList& list) {
  if (d.size() != camprograms::kReplySize) return false;
  for (std::size_t i = 0; i < 16; ++i) {
    list.camPrograms[i] = getU16be(d, camprograms::kReplyPrograms + 2 * i);
    list.camProgramInfo[i] = getU16be(d, camprograms::kReplyInfo + 2 * i);
  }
  return true;
}

ResultCode ValidateCamPrograms(const CamProgramList& list) {
  for (std::size_t i = 0; i < 16; ++i) {
    if (list.camPrograms[i] == 0) continue;
    // The inner loop visits every other slot, so a duplicate pair is found from either side. Zero
    // slots are skipped, as in ValidatePat.
    for (std::size_t j = 0; j < 16; ++j) {
      if (j != i && list.camPrograms[j] == list.camPrograms[i]) return kCamProgramsRejected;
    }
  }
  return kSuccess;
}

// Sends the list, then checks it against the status rather than the echo. The status is polled,
// waiting up to the device's statusWaitMs. Every nonzero program in the list must then appear in
// one of the 16 CAM program slots of the status, or the call returns kCamProgramsRejected. Write
// and poll failures are returned unchanged. For example, a list {0x0101, 0x0202} passes if the
// status slots hold 0x0202 and 0x0101 in any order.
ResultCode CamProgramsWrite(ReceiverDevice& device, const CamProgramList& list) {
  std::vector<std::uint8_t> command = BuildCamProgramsCommand(kTableOperationWrite, list);
  device.SignCommand(command);
  const ResultCode written =
      device.transport().TableWrite(tables::kCamPrograms.port, command, tables::kCamPrograms.family);
  if (written != kSuccess) return written;
  // The echo shows only that the list arrived; the receiver's report shows
  // what it took. The report is asked for in either mode.
  PolledStatus polled(device.kind());
  const ResultCode r = polled.Poll(device, device.settings().timing.statusWaitMs);
  if (r != kSuccess) return r;
  const StatusView status = polled.View();
  // Only presence counts, not position. Zero entries are ignored, so an all-zero list always
  // passes once the poll succeeds.
  for (std::uint16_t program : list.camPrograms) {
    if (program == 0) continue;
    bool shown = false;
    for (int i = 0; i < 16 && !shown; ++i) shown = status.CamProgram(i) == program;
    if (!shown) return kCamProgramsRejected;
  }
  return kSuccess;
}

ResultCode CamProgramsRead(ReceiverDevice& device, CamProgramList& list) {
  std::vector<std::uint8_t> request = BuildCamProgramsCommand(kTableOperationRead, CamProgramList{});
  device.SignCommand(request);
  std::vector<std::uint8_t> reply(camprograms::kReplySize);
  const ResultCode r =
      device.transport().TableRead(tables::kCamPrograms.port, request, reply, tables::kCamPrograms.family);
  if (r != kSuccess) return r;
  ParseCamProgramsReply(reply, list);
  return kSuccess;
}

// ---------------------------------------------------------------- CAM watchdog and reset

std::vector<std::uint8_t> BuildCamWatchdogCommand(std::uint16_t operation, std::uint16_t value) {
  // The value is filled in only for a write. A read request sends 0 in its place.
  std::vector<std::uint8_t> p(camwatchdog::kSize, 0);
  putU16be(p, camwatchdog::kOperation, operation);
  putU16be(p, camwatchdog::kValue, operation == kTableOperationWrite ? value : 0);
  return p;
}

// The data must be exactly 26 bytes. The value word is taken from offset 2.
bool ParseCamWatchdog(std::span<const std::uint8_t> d, std::uint16_t& value) {
  if (d.size() != camwatchdog::kSize) return false;
  value = getU16be(d, camwatchdog::kValue);
  return true;
}

ResultCode CamWatchdogWrite(ReceiverDevice& device, std::uint16_t value) {
  std::vector<std::uint8_t> command = BuildCamWatchdogCommand(kTableOperationWrite, value);
  device.SignCommand(command);
  return device.transport().TableWrite(tables::kCamWatchdog.port, command, tables::kCamWatchdog.family);
}

ResultCode CamWatchdogRead(ReceiverDevice& device, std::uint16_t& value) {
  std::vector<std::uint8_t> request = BuildCamWatchdogCommand(kTableOperationRead, 0);
  device.SignCommand(request);
  std::vector<std::uint8_t> reply(camwatchdog::kSize);
  const ResultCode r =
      device.transport().TableRead(tables::kCamWatchdog.port, request, reply, tables::kCamWatchdog.family);
  if (r != kSuccess) return r;
  ParseCamWatchdog(reply, value);
  return kSuccess;
}

// An unidentified receiver is refused before any I/O. The reset is a fixed command sent through
// the retried echo write, not a table exchange, and it is not signed.
ResultCode CamReset(ReceiverDevice& device) {
  if (!device.identified()) return kRebootNotIdentified;
  return device.transport().RetriedEchoWrite(kPortCamReset, kCamResetCommand);
}

}  // namespace kt3
