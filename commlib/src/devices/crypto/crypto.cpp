// SPDX-License-Identifier: Apache-2.0
#include "kt3comm/crypto.h"

#include <openssl/evp.h>

#include <random>
#include <vector>

namespace kt3 {
namespace {

// Reads four bytes most significant first: {0x01,0x02,0x03,0x04} gives 0x01020304.
std::uint32_t LoadBe32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Inverse of LoadBe32: 0x01020304 is written as 01 02 03 04.
void StoreBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// TEA's round constant; it is added to the running sum once per round.
constexpr std::uint32_t kTeaDelta = 0x9E3779B9u;
// Decryption starts from the sum after this many rounds and walks it back.
constexpr int kTeaRounds = 32;

}  // namespace

Sha1Digest Sha1(std::span<const std::uint8_t> data) {
  Sha1Digest out{};
  // Receives the digest length (20 for SHA-1); it is not used after the call.
  unsigned int length = 0;
  // EVP_Digest cannot fail for SHA-1 on in-memory data short of memory exhaustion.
  EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha1(), nullptr);
  return out;
}

// The key is d1 xor d2 xor ... xor d8: d1 hashes the 14 bytes MAC (6) then password (8), and each
// later digest hashes 28 bytes, the password followed by the previous digest.
Sha1Digest DeriveCommandKey(const std::array<std::uint8_t, 6>& mac, const Password8& password) {
  std::array<std::uint8_t, 14> first{};
  std::copy(mac.begin(), mac.end(), first.begin());
  std::copy(password.begin(), password.end(), first.begin() + 6);
  Sha1Digest d = Sha1(first);
  Sha1Digest key = d;
  std::array<std::uint8_t, 28> next{};
  std::copy(password.begin(), password.end(), next.begin());
  // Runs seven times, for digests 2 through 8; only bytes 8..27 change between rounds.
  for (int i = 2; i <= 8; ++i) {
    std::copy(d.begin(), d.end(), next.begin() + 8);
    d = Sha1(next);
    for (std::size_t b = 0; b < key.size(); ++b) key[b] ^= d[b];
  }
  return key;
}

// The 20-byte key is used unpadded: the inner hash covers (key xor 0x36) then the message, the
// outer hash exactly 40 bytes of (key xor 0x5C) then the inner digest.
Sha1Digest KeyedDigest(const Sha1Digest& commandKey, std::span<const std::uint8_t> message) {
  std::vector<std::uint8_t> inner(commandKey.size() + message.size());
  for (std::size_t i = 0; i < commandKey.size(); ++i) inner[i] = commandKey[i] ^ 0x36;
  std::copy(message.begin(), message.end(), inner.begin() + commandKey.size());
  const Sha1Digest innerDigest = Sha1(inner);
  std::array<std::uint8_t, 40> outer{};
  for (std::size_t i = 0; i < commandKey.size(); ++i) outer[i] = commandKey[i] ^ 0x5C;
  std::copy(innerDigest.begin(), innerDigest.end(), outer.begin() + 20);
  return Sha1(outer);
}

// Key words and the two block halves are read big-endian, and the result is written back into
// `block` in place.
void TeaEncryptBlock(std::span<std::uint8_t, 8> block, const TeaKey& key) {
  const std::uint32_t k0 = LoadBe32(&key[0]), k1 = LoadBe32(&key[4]);
  const std::uint32_t k2 = LoadBe32(&key[8]), k3 = LoadBe32(&key[12]);
  std::uint32_t y = LoadBe32(&block[0]), z = LoadBe32(&block[4]);
  std::uint32_t sum = 0;
  for (int round = 0; round < kTeaRounds; ++round) {
    sum += kTeaDelta;
    y += ((z << 4) + k0) ^ (z + sum) ^ ((z >> 5) + k1);
    z += ((y << 4) + k2) ^ (y + sum) ^ ((y >> 5) + k3);
  }
  StoreBe32(&block[0], y);
  StoreBe32(&block[4], z);
}

void TeaDecryptBlock(std::span<std::uint8_t, 8> block, const TeaKey& key) {
  const std::uint32_t k0 = LoadBe32(&key[0]), k1 = LoadBe32(&key[4]);
  const std::uint32_t k2 = LoadBe32(&key[8]), k3 = LoadBe32(&key[12]);
  std::uint32_t y = LoadBe32(&block[0]), z = LoadBe32(&block[4]);
  // kTeaDelta * 32 wraps modulo 2^32 to the sum encryption ends with; rounds are undone last
  // first, z before y.
  std::uint32_t sum = kTeaDelta * static_cast<std::uint32_t>(kTeaRounds);
  for (int round = 0; round < kTeaRounds; ++round) {
    z -= ((y << 4) + k2) ^ (y + sum) ^ ((y >> 5) + k3);
    y -= ((z << 4) + k0) ^ (z + sum) ^ ((z >> 5) + k1);
    sum -= kTeaDelta;
  }
  StoreBe32(&block[0], y);
  StoreBe32(&block[4], z);
}

// The nonce depends only on `seconds`: two commands signed in the same second get the same nonce.
std::uint16_t NonceForTime(std::uint32_t seconds) {
  // A private generator keeps the nonce off the process-wide rand() state.
  std::minstd_rand generator(seconds == 0 ? 1u : seconds);
  // Only the low 16 bits of the first output are kept.
  return static_cast<std::uint16_t>(generator() & 0xFFFFu);
}

}  // namespace kt3
