// SPDX-License-Identifier: Apache-2.0
#include "fixed_keys.h"

#include "bytes.h"
#include "command_confirm.h"
#include "kt3comm/crypto.h"
#include "kt3comm/kinds.h"
#include "kt3comm/tables.h"
#include "kt3comm/validators.h"

namespace kt3 {

// Converts between a FixedKeyTable and its fixed-size command buffer, checks a table for duplicate
// keys, and runs the read and write exchanges with a receiver. A write is built plain, has its
// payload encrypted block by block, and is then signed before TableWrite sends it. A read sends an
// operation-only request and parses the reply as plain. Each entry is a 16-bit PID word carrying
// the parity in kOddKeyBit, followed by 8 key bytes.
std::vector<std::uint8_t> BuildFixedKeysCommand(std::uint16_t operation, const FixedKeyTable& t) {
  std::vector<std::uint8_t> p(fixedkeys::kSize, 0);
  putU16be(p, fixedkeys::kOperation, operation);
  if (operation != fixedkeys::kWrite) return p;
  for (std::size_t i = 0; i < fixedkeys::kEntryCount; ++i) {
    const std::size_t at = fixedkeys::kEntries + i * fixedkeys::kEntryStride;
    // E.g. PID 0x0100 with odd parity becomes 0x2100; with even parity it stays 0x0100.
    const auto word = static_cast<std::uint16_t>(t.keyPids[i] | (t.keyParities[i] != 0 ? kOddKeyBit : 0));
    putU16be(p, at, word);
    putBytes(p, at + fixedkeys::kEntryKey, t.keys[i]);
  }
  return p;
}

bool ParseFixedKeys(std::span<const std::uint8_t> d, FixedKeyTable& t) {
  if (d.size() != fixedkeys::kSize) return false;
  for (std::size_t i = 0; i < fixedkeys::kEntryCount; ++i) {
    const std::size_t at = fixedkeys::kEntries + i * fixedkeys::kEntryStride;
    const std::uint16_t word = getU16be(d, at);
    // Without the odd bit the word is kept whole, other high bits included.
    const bool odd = (word & kOddKeyBit) != 0;
    t.keyParities[i] = odd ? 1 : 0;
    // The mask keeps the low 13 bits. E.g. 0x2100 gives odd and PID 0x0100, 0x6100 also gives
    // 0x0100, and 0x4100 has no odd bit and stays 0x4100.
    t.keyPids[i] = odd ? static_cast<std::uint16_t>(word & 0x1FFF) : word;
    getBytes(d, at + fixedkeys::kEntryKey, t.keys[i]);
  }
  return true;
}

void EncryptFixedKeyPayload(std::span<std::uint8_t> command, const CipherSettings& cipher) {
  TeaKey key = cipher.key;
  for (std::size_t n = 0; n < fixedkeys::kPayloadBlocks; ++n) {
    // Each 8-byte block from offset 2 is encrypted with the current key, then every 32-bit key
    // word grows by increment, wrapping modulo 2^32. The 80 blocks cover bytes 2 to 641, so the
    // nonce at 642 stays plain.
    TeaEncryptBlock(command.subspan(fixedkeys::kPayload + 8 * n).first<8>(), key);
    for (std::size_t w = 0; w < 4; ++w) putU32be(key, 4 * w, getU32be(key, 4 * w) + cipher.increment);
  }
}

// Empty PIDs are skipped. Two entries clash only with the same PID and the same parity, so one PID
// may hold both an odd and an even key.
ResultCode ValidateFixedKeys(const FixedKeyTable& t) {
  for (std::size_t i = 0; i < fixedkeys::kEntryCount; ++i) {
    if (t.keyPids[i] == kEmptyPid) continue;
    const bool odd = t.keyParities[i] != 0;
    for (std::size_t j = i + 1; j < fixedkeys::kEntryCount; ++j) {
      if (t.keyPids[j] == t.keyPids[i] && (t.keyParities[j] != 0) == odd) return kFixedKeysDuplicate;
    }
  }
  return kSuccess;
}

ResultCode FixedKeysWrite(ReceiverDevice& device, const FixedKeyTable& table) {
  // Refuses before building anything when no cipher is configured.
  const std::optional<CipherSettings> cipher = CipherFor(device.settings());
  if (!cipher) return kCipherNotConfigured;
  std::vector<std::uint8_t> command = BuildFixedKeysCommand(fixedkeys::kWrite, table);
  // Signing comes after encryption, so SignCommand sees the encrypted payload.
  EncryptFixedKeyPayload(command, *cipher);
  device.SignCommand(command);
  return device.transport().TableWrite(tables::kFixedKeys.port, command, tables::kFixedKeys.family);
}

ResultCode FixedKeysRead(ReceiverDevice& device, FixedKeyTable& table) {
  // Built from an empty table, the request carries only the operation.
  std::vector<std::uint8_t> request = BuildFixedKeysCommand(fixedkeys::kRead, FixedKeyTable{});
  device.SignCommand(request);
  std::vector<std::uint8_t> reply(fixedkeys::kSize);
  const ResultCode r =
      device.transport().TableRead(tables::kFixedKeys.port, request, reply, tables::kFixedKeys.family);
  if (r != kSuccess) return r;
  // The keys of a reply are taken as plain.
  ParseFixedKeys(reply, table);
  return kSuccess;
}

}  // namespace kt3
