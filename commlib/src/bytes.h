// SPDX-License-Identifier: Apache-2.0
// Big-endian field access on wire buffers. Every packet layout goes through
// these; nothing casts a struct over received bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kt3 {

// Writes the high byte first, so 0x1F40 puts 0x1F at offset and 0x40 at offset + 1; the caller
// must leave two bytes from offset.
inline void putU16be(std::span<std::uint8_t> buf, std::size_t offset, std::uint16_t v) {
  buf[offset] = static_cast<std::uint8_t>(v >> 8);
  buf[offset + 1] = static_cast<std::uint8_t>(v);
}

inline void putU32be(std::span<std::uint8_t> buf, std::size_t offset, std::uint32_t v) {
  buf[offset] = static_cast<std::uint8_t>(v >> 24);
  buf[offset + 1] = static_cast<std::uint8_t>(v >> 16);
  buf[offset + 2] = static_cast<std::uint8_t>(v >> 8);
  buf[offset + 3] = static_cast<std::uint8_t>(v);
}

// The nonce is the protocol's one little-endian field.
inline void putU16le(std::span<std::uint8_t> buf, std::size_t offset, std::uint16_t v) {
  buf[offset] = static_cast<std::uint8_t>(v);
  buf[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Each byte is promoted to int before the shift, so the high byte survives; the result is cut back
// to 16 bits.
inline std::uint16_t getU16be(std::span<const std::uint8_t> buf, std::size_t offset) {
  return static_cast<std::uint16_t>((buf[offset] << 8) | buf[offset + 1]);
}

inline std::uint32_t getU32be(std::span<const std::uint8_t> buf, std::size_t offset) {
  return (std::uint32_t{buf[offset]} << 24) | (std::uint32_t{buf[offset + 1]} << 16) |
         (std::uint32_t{buf[offset + 2]} << 8) | std::uint32_t{buf[offset + 3]};
}

// Reads three bytes into the low 24 bits, so the top byte of the result is always zero.
inline std::uint32_t getU24be(std::span<const std::uint8_t> buf, std::size_t offset) {
  return (std::uint32_t{buf[offset]} << 16) | (std::uint32_t{buf[offset + 1]} << 8) | buf[offset + 2];
}

// Copies bytes.size() elements from offset on; any container with size() and indexing works.
template <typename Array>
void putBytes(std::span<std::uint8_t> buf, std::size_t offset, const Array& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) buf[offset + i] = bytes[i];
}

// The reverse of putBytes; ParseAnnouncement fills the MAC and receiver address this way, so the
// span must hold offset plus the array's size.
template <typename Array>
void getBytes(std::span<const std::uint8_t> buf, std::size_t offset, Array& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = buf[offset + i];
}

}  // namespace kt3
