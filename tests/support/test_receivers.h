// SPDX-License-Identifier: Apache-2.0
// Receivers of the tests, one per kind, on loopback addresses.
#pragma once

#include <cstdint>

#include "kt3comm/records.h"

namespace kt3console::testing {

inline kt3::DeviceInfo Receiver(std::uint16_t kind, std::uint8_t host = 2) {
  kt3::DeviceInfo info;
  info.ip = {127, 0, 0, host};
  info.mac = {0x02, 0xA7, 0x3C, 0x00, 0x01, host};
  info.statusPort = 6516;
  info.kind = kind;
  return info;
}

}  // namespace kt3console::testing
