// SPDX-License-Identifier: Apache-2.0
#include "kt3comm/result_codes.h"

#include <array>
#include <cstdio>

namespace kt3 {
namespace {

// Maps the base code of a table family, with its low four bits clear, to a name. Any other code
// gives nullptr, which the composition below treats as no text.
const char* FamilyName(ResultCode family) {
  switch (family) {
    case kFamilyPidTable:
      return "PID table exchange";
    case kFamilyCamPrograms:
      return "CAM program list exchange";
    case kFamilyPat:
      return "PAT exchange";
    case kFamilyTrapRead:
      return "trap settings read";
    case kFamilyFixedKeys:
      return "fixed key table exchange";
    case kFamilyCamWatchdog:
      return "CAM watchdog exchange";
    case kFamilyIpRemap:
      return "IP remap table exchange";
    default:
      return nullptr;
  }
}

// Maps the low four bits of a family code to one of the five shared cases. Any other offset gives
// nullptr.
const char* FamilyCase(ResultCode offset) {
  switch (offset) {
    case kFamilySocketFailed:
      return "socket creation failed";
    case kFamilyConnectFailed:
      return "connect failed";
    case kFamilySendIncomplete:
      return "request or table not sent completely";
    case kFamilyNoReply:
      return "receive error or no reply";
    case kFamilyReplyMismatch:
      return "reply of the wrong length, or echo differs";
    default:
      return nullptr;
  }
}

}  // namespace

// Every text returned is static storage, including the composed family texts, so the pointer stays
// valid for the life of the program.
const char* ResultCodeMeaning(ResultCode code) {
  switch (code) {
    case kSuccess:
      return "success";
    case kFailure:
      return "not supported by this kind, wait or decode failed, comparison failed, or null handle";
    case kNotImplemented:
      return "the receiver object's kind does not implement this operation";
    case kFixedKeysDuplicate:
      return "fixed key table rejected: a PID occurs twice with the same parity";
    case kEchoSocketFailed:
      return "echo-confirmed write: socket creation failed";
    case kEchoConnectFailed:
      return "echo-confirmed write: connect failed";
    case kEchoSendIncomplete:
      return "echo-confirmed write: datagram not sent completely";
    case kEchoReceiveError:
      return "echo-confirmed write: receive error";
    case kEchoNoReply:
      return "echo-confirmed write: no reply within 1 s, or reply of the wrong length";
    case kEchoDiffers:
      return "echo-confirmed write: echo differs from what was sent";
    case kNetworkNotConvertible:
      return "network settings not convertible into a command";
    case kStatusSocketFailed:
      return "status socket creation or binding failed (also: no free status port)";
    case kStatusReceiveError:
      return "status receive error";
    case kStatusTimeout:
      return "no status datagram within the timeout";
    case kStatusPortZero:
      return "status port is 0";
    case kNotListening:
      return "the receiver object is not listening for status";
    case kNoStatusBuffer:
      return "no status buffer configured";
    case kNetworkNotIdentified:
      return "network settings refused: receiver not identified";
    case kNetworkReadBackDiffers:
      return "network settings: read-back differs";
    case kPidTableRejected:
      return "PID table rejected or read-back differs";
    case kTuningNotIdentified:
      return "tuning refused: receiver not identified";
    case kTuningReadBackDiffers:
      return "tuning or trap settings: read-back differs";
    case kRebootNotIdentified:
      return "reboot or CAM reset refused: receiver not identified";
    case kCamProgramsRejected:
      return "CAM program list rejected: a program number twice, or not confirmed by the status";
    case kPatRejected:
      return "PAT rejected: a program number twice";
    case kNotAStatusPort:
      return "status port is not one of the ten status ports";
    case kTrapsNotIdentified:
      return "trap settings refused: receiver not identified";
    case kStatusRequestSocketFailed:
      return "status request: socket creation failed";
    case kStatusRequestConnectFailed:
      return "status request: connect failed";
    case kStatusRequestSendIncomplete:
      return "status request: request not sent completely";
    case kStatusRequestNoReply:
      return "status request: receive error or no reply";
    case kStatusRequestWrongLength:
      return "status request: reply of the wrong length";
    case kStatusRequestOtherReceiver:
      return "status request: reply from another receiver (MAC address or model letter differs)";
    case kCipherNotConfigured:
      return "cipher key not configured: set KT3_CIPHER_KEY and KT3_CIPHER_INCREMENT, or KT3_KEY_FILE";
    case kIdentityAlreadySet:
      return "identity already set";
    case kMacRejected:
      return "MAC address rejected (not a receiver MAC address)";
    case kIdentityAccepted:
      return "identity accepted";
    case kRecordOfOtherKind:
      return "record describes another kind than the receiver object";
    case kKindMismatch:
      return "the receiver object's kind does not match the operation or status";
    case kKindCannotBeOpened:
      return "kind cannot be opened";
    case kStatusTooLong:
      return "status datagram longer than the buffer";
    case kPidTableTooLarge:
      return "PID table has more entries than the kind supports";
    case kListenerNoDestination:
      return "status listener has no destination buffer";
    case kListenerBound:
      return "status listener bound";
    case kListenerNotOpen:
      return "status listener not open";
    default:
      break;
  }
  // The bounds leave out 0x1000 itself, so only indices 1 to 0x6F of the table are ever read.
  if (code > 0x1000 && code < 0x1070) {
    // The table families share five cases; their texts are composed once.
    static const std::array<std::string, 0x70> familyTexts = [] {
      std::array<std::string, 0x70> texts;
      for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto c = static_cast<ResultCode>(0x1000 + i);
        // The code is split into a family part, its low four bits cleared, and a case part, its
        // low four bits. For example, a code equal to kFamilyPat plus kFamilyNoReply becomes "PAT
        // exchange: receive error or no reply".
        const char* family = FamilyName(c & ~0xF);
        const char* which = FamilyCase(c & 0xF);
        // If either part is unknown the entry stays empty, and that code falls through to "unknown
        // result code".
        if (family && which) texts[i] = std::string(family) + ": " + which;
      }
      return texts;
    }();
    const std::string& text = familyTexts[static_cast<std::size_t>(code - 0x1000)];
    if (!text.empty()) return text.c_str();
  }
  return "unknown result code";
}

// Counts as no reply in two cases. One is the no-reply case of any table family from
// kFamilyPidTable through the last code of kFamilyIpRemap; the other is the echo-confirmed write's
// kEchoNoReply.
bool IsNoReply(ResultCode code) {
  const bool tableNoReply =
      code >= kFamilyPidTable && code <= kFamilyIpRemap + 0xF && (code & 0xF) == kFamilyNoReply;
  return tableNoReply || code == kEchoNoReply;
}

std::string FormatResultCode(ResultCode code) {
  // Codes from -1 to 9 print in decimal. Any other code prints as hexadecimal with at least four
  // digits, for example 0x1034 as "0x1034". The 16-byte buffer holds the prefix and eight digits.
  if (code >= -1 && code <= 9) return std::to_string(code);
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(code));
  return text;
}

}  // namespace kt3
