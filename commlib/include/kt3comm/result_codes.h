// SPDX-License-Identifier: Apache-2.0
// Result codes of every library call. 0 is success; the high nibble of the
// hexadecimal codes groups them (0x1xxx table exchanges, 0x2xxx echo writes,
// 0x3xxx status socket, 0x4xxx preconditions and verification, 0x5xxx identity
// and opening, 0x6xxx status listener).
#pragma once

#include <cstdint>
#include <string>

namespace kt3 {

using ResultCode = std::int32_t;

inline constexpr ResultCode kSuccess = 0;
inline constexpr ResultCode kFailure = -1;        // unsupported by kind, failed wait, decode or comparison
inline constexpr ResultCode kNotImplemented = 2;  // device default for operations a kind lacks

// Table exchange families; a family's codes are base + one of the offsets below.
inline constexpr ResultCode kFamilyPidTable = 0x1000;
inline constexpr ResultCode kFamilyCamPrograms = 0x1010;
inline constexpr ResultCode kFamilyPat = 0x1020;
inline constexpr ResultCode kFamilyTrapRead = 0x1030;
inline constexpr ResultCode kFamilyFixedKeys = 0x1040;
inline constexpr ResultCode kFamilyCamWatchdog = 0x1050;
inline constexpr ResultCode kFamilyIpRemap = 0x1060;

inline constexpr ResultCode kFamilySocketFailed = 1;
inline constexpr ResultCode kFamilyConnectFailed = 2;
inline constexpr ResultCode kFamilySendIncomplete = 3;
inline constexpr ResultCode kFamilyNoReply = 5;
inline constexpr ResultCode kFamilyReplyMismatch = 7;

inline constexpr ResultCode kFixedKeysDuplicate = 0x1048;

inline constexpr ResultCode kEchoSocketFailed = 0x2001;
inline constexpr ResultCode kEchoConnectFailed = 0x2002;
inline constexpr ResultCode kEchoSendIncomplete = 0x2003;
inline constexpr ResultCode kEchoReceiveError = 0x2005;
inline constexpr ResultCode kEchoNoReply = 0x2006;
inline constexpr ResultCode kEchoDiffers = 0x2007;
inline constexpr ResultCode kNetworkNotConvertible = 0x2030;

inline constexpr ResultCode kStatusSocketFailed = 0x3001;
inline constexpr ResultCode kStatusReceiveError = 0x3005;
inline constexpr ResultCode kStatusTimeout = 0x3006;

inline constexpr ResultCode kStatusPortZero = 0x4001;
inline constexpr ResultCode kNotListening = 0x4002;
inline constexpr ResultCode kNoStatusBuffer = 0x4005;
inline constexpr ResultCode kNetworkNotIdentified = 0x4006;
inline constexpr ResultCode kNetworkReadBackDiffers = 0x4007;
inline constexpr ResultCode kPidTableRejected = 0x400C;
inline constexpr ResultCode kTuningNotIdentified = 0x400D;
inline constexpr ResultCode kTuningReadBackDiffers = 0x400F;
inline constexpr ResultCode kRebootNotIdentified = 0x4012;
inline constexpr ResultCode kCamProgramsRejected = 0x4020;
inline constexpr ResultCode kPatRejected = 0x4021;
inline constexpr ResultCode kNotAStatusPort = 0x402F;
inline constexpr ResultCode kTrapsNotIdentified = 0x4030;
inline constexpr ResultCode kStatusRequestSocketFailed = 0x4031;
inline constexpr ResultCode kStatusRequestConnectFailed = 0x4032;
inline constexpr ResultCode kStatusRequestSendIncomplete = 0x4033;
inline constexpr ResultCode kStatusRequestNoReply = 0x4034;
inline constexpr ResultCode kStatusRequestWrongLength = 0x4035;
inline constexpr ResultCode kStatusRequestOtherReceiver = 0x4036;
// Not a receiver code: the cipher settings the password change and the fixed
// key write need are missing or malformed, so nothing was sent.
inline constexpr ResultCode kCipherNotConfigured = 0x4040;

inline constexpr ResultCode kIdentityAlreadySet = 0x5000;
inline constexpr ResultCode kMacRejected = 0x5001;
inline constexpr ResultCode kIdentityAccepted = 0x5004;
inline constexpr ResultCode kRecordOfOtherKind = 0x5007;
inline constexpr ResultCode kKindMismatch = 0x5008;
inline constexpr ResultCode kKindCannotBeOpened = 0x5009;
inline constexpr ResultCode kStatusTooLong = 0x500A;
inline constexpr ResultCode kPidTableTooLarge = 0x500B;

inline constexpr ResultCode kListenerNoDestination = 0x6000;
inline constexpr ResultCode kListenerBound = 0x6001;
inline constexpr ResultCode kListenerNotOpen = 0x6002;

// The meaning of a code as operators read it ("PID table rejected or read-back
// differs"); unknown codes get a generic text.
const char* ResultCodeMeaning(ResultCode code);

// An exchange the receiver never answered (a table read or write, an
// echo-confirmed write): it is out of reach, or it ignored a command signed
// with a wrong password.
bool IsNoReply(ResultCode code);

// "0x400C" for the hexadecimal codes, "-1", "0" and "2" as themselves.
std::string FormatResultCode(ResultCode code);

}  // namespace kt3
