// SPDX-License-Identifier: Apache-2.0
// Status datagrams judged without a receiver object, for listeners that serve
// every receiver on a port.
#include <algorithm>

#include "kt3comm/api.h"
#include "status.h"

namespace kt3 {

StatusDatagramVerdict DecodeStatusDatagram(std::span<const std::uint8_t> datagram, const Ipv4& sender,
                                           std::uint16_t statusPort, DeviceInfo& info, StatusRecord& record) {
  constexpr std::size_t kIdentifierOffset = 32;
  if (datagram.size() <= kIdentifierOffset) return StatusDatagramVerdict::Short;
  const DeviceKind kind = KindFromStatusIdentifier(datagram[kIdentifierOffset]);
  if (kind == kKindUnknown) return StatusDatagramVerdict::UnknownKind;
  // A datagram of another size would leave fields to bytes nobody sent, or
  // carry bytes no field reads: either way it is not this kind's report.
  if (datagram.size() != static_cast<std::size_t>(StatusSizeOfKind(kind)))
    return StatusDatagramVerdict::WrongLength;
  MacAddress mac{};
  const auto macAt = datagram.begin() + MacOffsetOfKind(kind);
  std::copy(macAt, macAt + static_cast<std::ptrdiff_t>(mac.size()), mac.begin());
  if (!IsReceiverMac(mac)) return StatusDatagramVerdict::ForeignMac;
  DecodeStatus(kind, datagram, sender, false, record);
  info.ip = sender;
  info.mac = mac;
  info.statusPort = statusPort;
  info.kind = kind;
  return StatusDatagramVerdict::Report;
}

}  // namespace kt3
