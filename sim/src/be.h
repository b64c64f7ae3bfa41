// SPDX-License-Identifier: Apache-2.0
// Big-endian field access over a byte span with bounds checks: every packet of
// the simulator is read and written through these, never by casting structs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace kt3sim::be {

// A field that would run past the end reads as 0: with six bytes, a read at 5 needs 7 and gives 0,
// so a short datagram is never read out of bounds.
inline std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
  if (at + 2 > b.size()) return 0;
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

inline std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
  if (at + 4 > b.size()) return 0;
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         std::uint32_t{b[at + 3]};
}

// A write that would not fit is skipped as a whole, leaving the buffer unchanged.
inline void PutU16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
  if (at + 2 > b.size()) return;
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

inline void PutU32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  if (at + 4 > b.size()) return;
  b[at] = static_cast<std::uint8_t>(v >> 24);
  b[at + 1] = static_cast<std::uint8_t>(v >> 16);
  b[at + 2] = static_cast<std::uint8_t>(v >> 8);
  b[at + 3] = static_cast<std::uint8_t>(v);
}

// A range that does not fit gives an all-zero array, never a partly copied one.
template <std::size_t N>
std::array<std::uint8_t, N> Bytes(std::span<const std::uint8_t> b, std::size_t at) {
  std::array<std::uint8_t, N> out{};
  if (at + N <= b.size()) std::memcpy(out.data(), b.data() + at, N);
  return out;
}

// Like PutU16, the bytes go in only when all N of them fit.
template <std::size_t N>
void PutBytes(std::span<std::uint8_t> b, std::size_t at, const std::array<std::uint8_t, N>& v) {
  if (at + N <= b.size()) std::memcpy(b.data() + at, v.data(), N);
}

}  // namespace kt3sim::be
