// SPDX-License-Identifier: Apache-2.0
// The rules the library applies before it sends a table or a network change,
// as pure functions. The flat functions call these same checks, so an editor
// or a configuration file that asks them first refuses exactly what the
// library would, before anything reaches the receiver. Each returns the
// ResultCode the library would return, 0 when the record may be sent.
#pragma once

#include <cstdint>
#include <optional>

#include "kt3comm/records.h"
#include "kt3comm/result_codes.h"

namespace kt3 {

// The PID table of a kind: 0x5007 when the record has another layout; 0x400C
// when a PID above 8191 or the same PID twice is among the entries the kind
// sends (all 32 in the masks layout, the first pidCount otherwise); 0x500B
// when pidCount exceeds the kind's capacity. The adjustments the write makes
// (types and masks of the MPE-only kinds, the whole-stream mask) never turn a
// refused table into an accepted one, so they are not part of the check.
ResultCode ValidatePidTable(unsigned kind, const PidTable& table);

// A nonzero program number used twice: 0x4021.
ResultCode ValidatePat(const PatTable& table);

// A nonzero program number used twice: 0x4020.
ResultCode ValidateCamPrograms(const CamProgramList& list);

// The same PID twice with the same parity: 0x1048.
ResultCode ValidateFixedKeys(const FixedKeyTable& table);

// -1 for a repeated rule, an address that starts with 0 without being
// 0.0.0.0, a mask that is not contiguous, an action above 3 or an enable flag
// above 1 (the library gives no reason).
ResultCode ValidateIpRemapTable(const IpRemapTable& table);

// 0x2030 for an address the receiver cannot take under its mask: host part all
// zeros, first octet 0 or 224 and above, or the subnet broadcast address.
ResultCode ValidateReceiverAddress(const Ipv4& receiverIp, const Ipv4& subnetMask);

// 0x402F unless the port is one of the ten status ports.
ResultCode ValidateStatusPort(std::uint16_t port);

// The status port to follow a receiver on once it has taken these network
// settings: the port it will send its reports to. The library listens there
// after the change (`listenPort`); nothing when that port is not one of the
// ten, which the library refuses to send anyway.
std::optional<std::uint16_t> StatusPortToFollow(const NetworkSettings& next);

// The network command's checks in the library's order: the receiver address
// (0x2030), then the listen port and the status destination port (0x402F).
// The flat SetNetworkSettings reports any failure, these included, as -1.
ResultCode ValidateNetworkSettings(const NetworkSettings& settings);

}  // namespace kt3
