// SPDX-License-Identifier: Apache-2.0
// Cryptographic primitives of the command authentication: SHA-1, the command
// key derivation, the keyed digest and the TEA block cipher. The simulator
// shares these (and only these) with the library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kt3 {

using Sha1Digest = std::array<std::uint8_t, 20>;
using Password8 = std::array<std::uint8_t, 8>;
using TeaKey = std::array<std::uint8_t, 16>;

Sha1Digest Sha1(std::span<const std::uint8_t> data);

// D1 = SHA-1(mac | password); Di = SHA-1(password | D(i-1)) for i = 2..8;
// the key is D1 xor ... xor D8.
Sha1Digest DeriveCommandKey(const std::array<std::uint8_t, 6>& mac, const Password8& password);

// SHA-1((key ^ 0x5C) | SHA-1((key ^ 0x36) | message)) with the 20-byte key
// unpadded: deliberately not RFC 2104 HMAC, which is what the receivers check.
Sha1Digest KeyedDigest(const Sha1Digest& commandKey, std::span<const std::uint8_t> message);

// 32 rounds, delta 0x9E3779B9, big-endian key words and block halves, in place.
void TeaEncryptBlock(std::span<std::uint8_t, 8> block, const TeaKey& key);
void TeaDecryptBlock(std::span<std::uint8_t, 8> block, const TeaKey& key);

// Low 16 bits of the first draw of a generator seeded with the time in whole
// seconds: commands built within one second share their nonce.
std::uint16_t NonceForTime(std::uint32_t seconds);

}  // namespace kt3
