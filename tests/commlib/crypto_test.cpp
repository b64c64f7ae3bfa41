// SPDX-License-Identifier: Apache-2.0
// Known-answer vectors for the command authentication primitives.
#include <gtest/gtest.h>

#include <string>

#include "kt3comm/crypto.h"

namespace kt3 {
namespace {

std::string Hex(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Sha1, Fips180Vectors) {
  // FIPS 180-1, appendix A and B, and the one-million-'a' message of appendix C.
  EXPECT_EQ(Hex(Sha1(Bytes("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Hex(Sha1(Bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(Hex(Sha1(Bytes(std::string(1000000, 'a')))), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Tea, KnownAnswers) {
  // All-zero key and block: the published reference value of the cipher's
  // authors; the second vector comes from tests/commlib/make_vectors.py.
  std::array<std::uint8_t, 8> block{};
  TeaEncryptBlock(block, TeaKey{});
  EXPECT_EQ(Hex(block), "41ea3a0a94baa940");

  block = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  TeaKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  TeaEncryptBlock(block, key);
  EXPECT_EQ(Hex(block), "14f0c75d2bebd98d");
  TeaDecryptBlock(block, key);
  EXPECT_EQ(Hex(block), "0123456789abcdef");
}

TEST(CommandDigest, KeyAndDigestForFixedMacPasswordAndCommand) {
  // Computed by tests/commlib/make_vectors.py with hashlib, independently of this code.
  const std::array<std::uint8_t, 6> mac = {0x02, 0xA7, 0x3C, 0x00, 0x00, 0x01};
  const Password8 password = {'s', 'e', 'c', 'r', 'e', 't', 0, 0};
  const Sha1Digest key = DeriveCommandKey(mac, password);
  EXPECT_EQ(Hex(key), "0caa9b7ab1cf0d6cc0485391e788a5cc459609b9");
  const std::array<std::uint8_t, 6> command = {0x19, 0x75, 0x14, 0x03, 0x34, 0x12};
  EXPECT_EQ(Hex(KeyedDigest(key, command)), "23d562a6e0ee3c0be31340745721357935efcb69");

  // One password byte changes the whole key.
  Password8 other = password;
  other[7] = 1;
  const Sha1Digest otherKey = DeriveCommandKey(mac, other);
  int sameBytes = 0;
  for (std::size_t i = 0; i < key.size(); ++i) sameBytes += key[i] == otherKey[i];
  EXPECT_LT(sameBytes, 4);
}

TEST(Nonce, SameSecondSameNonceOtherSecondOther) {
  EXPECT_EQ(NonceForTime(1700000000), NonceForTime(1700000000));
  EXPECT_NE(NonceForTime(1700000000), NonceForTime(1700000001));
}

}  // namespace
}  // namespace kt3
