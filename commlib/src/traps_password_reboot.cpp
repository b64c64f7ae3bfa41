// SPDX-License-Identifier: Apache-2.0
#include "traps_password_reboot.h"

#include <string>

#include "bytes.h"
#include "kt3comm/kinds.h"
#include "kt3comm/tables.h"

namespace kt3 {

// ---------------------------------------------------------------- traps

std::vector<std::uint8_t> BuildTrapsCommand(std::uint16_t operation, const TrapSettings& s) {
  // The command is always the full 44 bytes, zero filled, so every field a given operation does
  // not set goes out as zero.
  std::vector<std::uint8_t> p(traps::kSize, 0);
  putU16be(p, traps::kOperation, operation);
  // A read request carries only its operation word; every settings field stays zero.
  if (operation != traps::kWrite) return p;
  putU16be(p, traps::kMonitoringInterval, s.monitoringInterval);
  putBytes(p, traps::kTrapIp, s.trapIp);
  putU16be(p, traps::kTrapPort, s.trapPort);
  // The data lock setting is written as a whole word here as well as a flag bit; ParseTraps reads
  // back only the bit.
  putU16be(p, traps::kDataLockWord, s.dataLockTrap);
  putU16be(p, traps::kVberThreshold, s.vberThreshold);
  putU32be(p, traps::kTsUncorrectablesThreshold, s.tsUncorrectablesThreshold);
  putU16be(p, traps::kEthTxErrorThreshold, s.ethTxErrorThreshold);
  // Each non-zero trap setting sets its bit. For example, vberTrap 1 and ethTxErrorTrap 5 give
  // 0x0002 | 0x0008 = 0x000A.
  std::uint16_t flags = 0;
  if (s.dataLockTrap != 0) flags |= traps::kFlagDataLock;
  if (s.vberTrap != 0) flags |= traps::kFlagVber;
  if (s.tsUncorrectablesTrap != 0) flags |= traps::kFlagTsUncorrectables;
  if (s.ethTxErrorTrap != 0) flags |= traps::kFlagEthTxError;
  putU16be(p, traps::kFlags, flags);
  return p;
}

// Anything but exactly 44 bytes is refused and `s` is left untouched. Each trap comes back as 0 or
// 1 from its bit, so a trap written as 5 reads back as 1.
bool ParseTraps(std::span<const std::uint8_t> d, TrapSettings& s) {
  if (d.size() != traps::kSize) return false;
  s.monitoringInterval = getU16be(d, traps::kMonitoringInterval);
  getBytes(d, traps::kTrapIp, s.trapIp);
  s.trapPort = getU16be(d, traps::kTrapPort);
  s.vberThreshold = getU16be(d, traps::kVberThreshold);
  s.tsUncorrectablesThreshold = getU32be(d, traps::kTsUncorrectablesThreshold);
  s.ethTxErrorThreshold = getU16be(d, traps::kEthTxErrorThreshold);
  const std::uint16_t flags = getU16be(d, traps::kFlags);
  s.dataLockTrap = (flags & traps::kFlagDataLock) ? 1 : 0;
  s.vberTrap = (flags & traps::kFlagVber) ? 1 : 0;
  s.tsUncorrectablesTrap = (flags & traps::kFlagTsUncorrectables) ? 1 : 0;
  s.ethTxErrorTrap = (flags & traps::kFlagEthTxError) ? 1 : 0;
  return true;
}

// An unidentified device is refused before anything is built or sent. The command is signed before
// the retried echo write sends it.
ResultCode TrapsWrite(ReceiverDevice& device, const TrapSettings& settings) {
  if (!device.identified()) return kTrapsNotIdentified;
  std::vector<std::uint8_t> command = BuildTrapsCommand(traps::kWrite, settings);
  device.SignCommand(command);
  return device.transport().RetriedEchoWrite(tables::kTraps.port, command);
}

ResultCode TrapsRead(ReceiverDevice& device, TrapSettings& settings) {
  // A read needs no settings: the request is the read operation word plus whatever signing adds.
  std::vector<std::uint8_t> request = BuildTrapsCommand(traps::kRead, TrapSettings{});
  device.SignCommand(request);
  std::vector<std::uint8_t> reply(traps::kSize);
  const ResultCode r =
      device.transport().TableRead(tables::kTraps.port, request, reply, tables::kTraps.family);
  if (r != kSuccess) return r;
  // The reply vector is always 44 bytes, so ParseTraps's size check passes and its result needs no
  // test.
  ParseTraps(reply, settings);
  return kSuccess;
}

// ---------------------------------------------------------------- password

std::vector<std::uint8_t> BuildPasswordCommand(unsigned kind, const MacAddress& mac,
                                               const Password8& newPassword) {
  // Kind 9 takes the 36-byte form without a nonce; all other kinds take 38 bytes. Bytes 6 and 7
  // stay zero between the MAC and the password.
  std::vector<std::uint8_t> p(kind == kKindTau ? password::kTauSize : password::kSize, 0);
  putBytes(p, password::kMac, mac);
  putBytes(p, password::kPassword, newPassword);
  return p;
}

bool ParsePasswordCommand(std::span<const std::uint8_t> d, MacAddress& mac, Password8& newPassword) {
  // Either form's size is accepted; the zero bytes are not checked.
  if (d.size() != password::kSize && d.size() != password::kTauSize) return false;
  getBytes(d, password::kMac, mac);
  getBytes(d, password::kPassword, newPassword);
  return true;
}

// Encrypts in place bytes 0-7 (MAC and zero word) and 8-15 (password), so the command must be at
// least 16 bytes long.
void EncryptPasswordCommand(std::span<std::uint8_t> command, const TeaKey& key) {
  for (std::size_t b = 0; b < password::kEncryptedBlocks; ++b)
    TeaEncryptBlock(command.subspan(8 * b).first<8>(), key);
}

ResultCode PasswordChange(ReceiverDevice& device, const Password8& newPassword, const TeaKey& cipherKey) {
  const unsigned kind = device.kind();
  DigestContext& context = device.digestContext();
  // Kept so that a failed kind 9 change can restore it.
  const Password8 oldPassword = context.password;
  // The digest is keyed with the new password: the receiver checks it with
  // the password it is about to take.
  context.password = newPassword;
  std::vector<std::uint8_t> command = BuildPasswordCommand(kind, device.mac(), newPassword);
  if (kind == kKindTau) {
    // Kind 9's form has no nonce field, so it is signed without one.
    device.SignCommandWithoutNonce(command);
  } else {
    device.SignCommand(command);
  }
  // Encryption comes after signing, and the nonce and digest bytes beyond 15 stay as signed.
  EncryptPasswordCommand(command, cipherKey);
  const ResultCode r = device.transport().RetriedEchoWrite(kPortPassword, command);
  // Kind 9 goes back to the old password when the change was not confirmed;
  // the other kinds keep signing with the new one, as their receivers expect.
  if (r != kSuccess && kind == kKindTau) context.password = oldPassword;
  return r;
}

Password8 PasswordFromText(const std::string& text) {
  Password8 p{};
  // Text bytes are copied as they are, up to eight. For example, "secret" gives six bytes and two
  // zeros, and a longer text is cut after the eighth byte.
  for (std::size_t i = 0; i < p.size() && i < text.size(); ++i) p[i] = static_cast<std::uint8_t>(text[i]);
  return p;
}

// ---------------------------------------------------------------- reboot

std::vector<std::uint8_t> BuildRebootCommand(unsigned kind) {
  // Authenticated kinds get the 26-byte form with nonce at 4 and digest at 6; the others get only
  // the 4-byte code.
  std::vector<std::uint8_t> p(IsAuthenticatedKind(kind) ? reboot::kSignedSize : reboot::kPlainSize, 0);
  for (std::size_t i = 0; i < sizeof kRebootCode; ++i) p[reboot::kCode + i] = kRebootCode[i];
  return p;
}

bool ParseRebootCommand(std::span<const std::uint8_t> d) {
  // Either size is accepted; only the code bytes at the start are compared.
  if (d.size() != reboot::kPlainSize && d.size() != reboot::kSignedSize) return false;
  for (std::size_t i = 0; i < sizeof kRebootCode; ++i) {
    if (d[reboot::kCode + i] != kRebootCode[i]) return false;
  }
  return true;
}

ResultCode Reboot(ReceiverDevice& device) {
  if (!device.identified()) return kRebootNotIdentified;
  std::vector<std::uint8_t> command = BuildRebootCommand(device.kind());
  // Only authenticated kinds are signed; the plain 4-byte form is sent as built.
  if (IsAuthenticatedKind(device.kind())) device.SignCommand(command);
  return device.transport().RetriedEchoWrite(kPortReboot, command);
}

}  // namespace kt3
