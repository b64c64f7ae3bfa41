// SPDX-License-Identifier: Apache-2.0
// A simulated receiver of the tests: kind k at 127.0.0.host, with the MAC
// address the suites expect of that host, reporting to loopback. Tests change
// what their case needs on the returned configuration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kt3sim/simulator.h"

namespace kt3sim::testing {

inline constexpr const char* kTestPassword = "secret";

inline ReceiverConfig LoopbackReceiver(std::uint16_t kind, std::uint8_t host, std::uint16_t statusPort = 6516,
                                       const std::string& password = kTestPassword) {
  ReceiverConfig rx;
  rx.kind = kind;
  rx.ip = {127, 0, 0, host};
  rx.mac = {0x02, 0xA7, 0x3C, 0x00, 0x00, host};
  rx.password = password;
  rx.statusDestinationIp = {127, 0, 0, 1};
  rx.statusDestinationPort = statusPort;
  rx.statusIntervalMs = 200;
  return rx;
}

// The receivers' cipher in the kt3ctl suites, whose processes are given it as
// kCipherKeyHex and kCipherIncrementHex.
inline constexpr const char* kCipherKeyHex = "00112233445566778899AABBCCDDEEFF";
inline constexpr const char* kCipherIncrementHex = "9E3779B9";
inline CipherConfig Kt3ctlCipher() {
  CipherConfig cipher;
  for (std::size_t i = 0; i < 16; ++i) cipher.key[i] = static_cast<std::uint8_t>(0x11 * i);
  cipher.increment = 0x9E3779B9;
  return cipher;
}

}  // namespace kt3sim::testing
