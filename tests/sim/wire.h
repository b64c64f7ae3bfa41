// SPDX-License-Identifier: Apache-2.0
// Hand-made packets for the simulator tests: built here from the receivers'
// packet tables with plain big-endian writes, never with the simulator's or
// the library's own packet code.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kt3comm/crypto.h"

namespace simtest {

using Bytes = std::vector<std::uint8_t>;
using Mac = std::array<std::uint8_t, 6>;

inline void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<std::uint8_t>(v >> 8);
  b.at(at + 1) = static_cast<std::uint8_t>(v);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, static_cast<std::uint16_t>(v >> 16));
  Put16(b, at + 2, static_cast<std::uint16_t>(v));
}
inline void PutIp(Bytes& b, std::size_t at, std::array<std::uint8_t, 4> ip) {
  for (std::size_t i = 0; i < 4; ++i) b.at(at + i) = ip[i];
}
inline std::uint16_t Get16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>((b.at(at) << 8) | b.at(at + 1));
}
inline std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{Get16(b, at)} << 16) | Get16(b, at + 2);
}

inline kt3::Password8 Pw(const std::string& text) {
  kt3::Password8 p{};
  for (std::size_t i = 0; i < text.size() && i < 8; ++i) p[i] = static_cast<std::uint8_t>(text[i]);
  return p;
}

// Nonce (low byte first) at `nonceAt`, keyed digest of everything before it
// right after it; the packet must already have room for both.
inline void Sign(Bytes& b, std::size_t nonceAt, const Mac& mac, const std::string& password,
                 std::uint16_t nonce = 0x1234) {
  b.at(nonceAt) = static_cast<std::uint8_t>(nonce);
  b.at(nonceAt + 1) = static_cast<std::uint8_t>(nonce >> 8);
  const auto key = kt3::DeriveCommandKey(mac, Pw(password));
  const auto digest = kt3::KeyedDigest(key, std::span(b).first(nonceAt + 2));
  std::copy(digest.begin(), digest.end(), b.begin() + static_cast<std::ptrdiff_t>(nonceAt + 2));
}

}  // namespace simtest
