// SPDX-License-Identifier: Apache-2.0
// Receiver kinds, their display names and status identifiers, and the ten
// console-side status ports.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace kt3 {

using DeviceKind = std::uint16_t;

inline constexpr DeviceKind kKindAny = 0;
inline constexpr DeviceKind kKindUnknown = 1;
inline constexpr DeviceKind kKindAlpha = 2;
inline constexpr DeviceKind kKindBeta = 3;
inline constexpr DeviceKind kKindGamma = 4;
inline constexpr DeviceKind kKindOmega = 5;
inline constexpr DeviceKind kKindDelta = 6;
inline constexpr DeviceKind kKindTheta = 7;
inline constexpr DeviceKind kKindUpsilon = 8;
inline constexpr DeviceKind kKindTau = 9;
inline constexpr DeviceKind kKindKappa = 10;
inline constexpr DeviceKind kKindEpsilon = 11;
inline constexpr DeviceKind kKindIota = 12;
inline constexpr DeviceKind kKindLambda = 13;
inline constexpr DeviceKind kKindZeta = 14;
inline constexpr DeviceKind kKindSigma = 15;

// "KT3 ANY", "UNKNOWN KT3", "KT3 Alpha" ... "KT3 Sigma"; kinds above 15 get
// the name of kind 1.
const char* KindName(unsigned kind);

// Kind named by a status identifier byte (byte 32 of a report), or 1 when the
// byte names no kind.
DeviceKind KindFromStatusIdentifier(std::uint8_t identifier);

// Size of the kind's status report, 0 for kinds that cannot be opened.
int StatusSizeOfKind(unsigned kind);

// Offset of the MAC address in the kind's status report (48 or 34).
int MacOffsetOfKind(unsigned kind);

// Receivers' MAC addresses start 02-A7-3C; the library identifies no other.
bool IsReceiverMac(const std::array<std::uint8_t, 6>& mac);

// Kinds 7 and 9 to 15 sign their commands.
bool IsAuthenticatedKind(unsigned kind);

inline constexpr std::array<std::uint16_t, 10> kStatusPorts = {6516, 8309,  8565,  8821,  9077,
                                                               9333, 13429, 17525, 17781, 18037};
bool IsStatusPort(std::uint16_t port);

// Receiver ports of the commands.
inline constexpr std::uint16_t kPortPat = 6482;
inline constexpr std::uint16_t kPortCamPrograms = 6488;
inline constexpr std::uint16_t kPortNetwork = 6517;
inline constexpr std::uint16_t kPortPidTable = 6519;
inline constexpr std::uint16_t kPortTuning = 6531;
inline constexpr std::uint16_t kPortTraps = 8197;
inline constexpr std::uint16_t kPortPassword = 8208;
inline constexpr std::uint16_t kPortStatusRequest = 8209;
inline constexpr std::uint16_t kPortFixedKeys = 8226;
inline constexpr std::uint16_t kPortIpRemap = 39318;
inline constexpr std::uint16_t kPortCamWatchdog = 39319;
inline constexpr std::uint16_t kPortCamReset = 39320;
inline constexpr std::uint16_t kPortReboot = 39321;

}  // namespace kt3
