// SPDX-License-Identifier: Apache-2.0
// The receiver's command decoding, fed with packets built here from the
// packet tables: answer, verdict and change of state per command family.
#include "kt3sim/commands.h"

#include <gtest/gtest.h>

#include "wire.h"

namespace {

using kt3sim::CommandContext;
using kt3sim::ReceiverState;
using kt3sim::Verdict;
using simtest::Bytes;
using simtest::Get16;
using simtest::Put16;
using simtest::PutIp;
using simtest::Sign;

const simtest::Mac kMac = {0x02, 0xA7, 0x3C, 0x00, 0x00, 0x07};
constexpr const char* kPassword = "secret";

// Key byte i is 0x10 + 7*i, so key[0] is 0x10, key[1] is 0x17 and key[15] is 0x79. The increment
// 0x01020304 is added to each key word after each block of a fixed-key write, as the encryption
// loop below repeats.
kt3sim::CipherConfig TestCipher() {
  kt3sim::CipherConfig c;
  for (std::size_t i = 0; i < 16; ++i) c.key[i] = static_cast<std::uint8_t>(0x10 + 7 * i);
  c.increment = 0x01020304;
  return c;
}

// One receiver under test. context.cipher points at this object's own cipher member, so the
// pointer stays valid only while this Receiver lives where it was built.
struct Receiver {
  ReceiverState state;
  kt3sim::CipherConfig cipher = TestCipher();
  CommandContext context;
  // kind is cast to 16 bits. Every receiver shares the same MAC and password, which is why tests
  // sign with kMac and kPassword.
  explicit Receiver(unsigned kind) {
    state.kind = static_cast<std::uint16_t>(kind);
    state.mac = kMac;
    state.password = simtest::Pw(kPassword);
    state.network.ip = {127, 0, 0, 2};
    context.cipher = &cipher;
  }
  // HandleCommand changes state in place; tests read rx.state afterwards to see what a command
  // did.
  kt3sim::CommandOutcome Send(std::uint16_t port, const Bytes& d) {
    return kt3sim::HandleCommand(state, port, d, context);
  }
};

// Every write: an exact echo, and the state shows the change.
void ExpectEcho(const kt3sim::CommandOutcome& out, const Bytes& sent) {
  // ASSERT stops before the reply comparison when the verdict is wrong, and prints out.what to say
  // why.
  ASSERT_EQ(out.verdict, Verdict::Echo) << out.what;
  EXPECT_EQ(out.reply, sent);
}

// ------------------------------------------------------------------ network and tuning

TEST(SimCommands, NetworkCommandOfEachFormMovesTheReceiver) {
  // kind, size, offsets: receiver ip, status ip, status port, digest nonce (0 = unsigned)
  struct Form {
    unsigned kind;
    // nonceAt == 0 marks the unsigned form. An offset of 0 in ipAt or statusIpAt still gets
    // written, at the start of the packet.
    std::size_t size, ipAt, statusIpAt, statusPortAt, maskAt, gwAt, listenAt, nonceAt;
  };
  // Kind 4 is the 22-byte unsigned form; kinds 12 and 9 are signed and place the status fields
  // differently. Only the receiver ip, mask, ports and flags are asserted.
  const Form forms[] = {
      {4, 22, 14, 0, 12, 4, 8, 18, 0},
      {12, 46, 0, 12, 16, 4, 8, 18, 24},
      {9, 48, 0, 14, 12, 4, 8, 18, 26},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.kind);
    Receiver rx(f.kind);
    Bytes d(f.size, 0);
    PutIp(d, f.ipAt, {127, 0, 0, 9});
    PutIp(d, f.maskAt, {255, 0, 0, 0});
    PutIp(d, f.gwAt, {127, 0, 0, 1});
    PutIp(d, f.statusIpAt, {127, 0, 0, 1});
    Put16(d, f.statusPortAt, 8309);
    Put16(d, f.listenAt, 8565);
    // The byte at 21 is checked below as networkFlags for every form.
    d[21] = 4;  // IGMP filter
    // The unsigned form carries 5 in byte 20 instead of a digest.
    if (f.nonceAt == 0) d[20] = 5;
    // Signed with the receiver's own MAC and password, so the digest must pass.
    if (f.nonceAt != 0) Sign(d, f.nonceAt, kMac, kPassword);
    const auto out = rx.Send(kt3sim::kPortNetwork, d);
    ExpectEcho(out, d);
    // A network write must also report networkChanged, besides the echo.
    EXPECT_TRUE(out.networkChanged);
    const auto& n = rx.state.network;
    EXPECT_EQ(n.ip, (kt3sim::Ipv4{127, 0, 0, 9}));
    EXPECT_EQ(n.subnetMask, (kt3sim::Ipv4{255, 0, 0, 0}));
    EXPECT_EQ(n.statusDestinationPort, 8309);
    EXPECT_EQ(n.listenPort, 8565);
    EXPECT_EQ(n.networkFlags, 4);
  }
}

// Three rejection paths are checked in turn: a wrong password, another MAC and a refusal of
// authenticated commands. The last step shows that padding the password with zeros does not change
// it.
TEST(SimCommands, WrongDigestOrRefusalIsIgnoredAndChangesNothing) {
  Receiver rx(12);
  Bytes d(46, 0);
  PutIp(d, 0, {127, 0, 0, 9});
  Put16(d, 16, 8309);
  Sign(d, 24, kMac, "other");
  // Captured before any send so the refusal can be shown to leave the ip alone.
  const auto before = rx.state.network.ip;
  EXPECT_EQ(rx.Send(kt3sim::kPortNetwork, d).verdict, Verdict::DigestFailure);
  // Signed for another receiver's MAC address.
  Sign(d, 24, {0x02, 0xA7, 0x3C, 0, 0, 8}, kPassword);
  EXPECT_EQ(rx.Send(kt3sim::kPortNetwork, d).verdict, Verdict::DigestFailure);
  // Right digest but every authenticated command refused.
  Sign(d, 24, kMac, kPassword);
  // The digest is now right, so Refused comes from this flag and not from the digest check.
  rx.context.refuseAuthenticated = true;
  EXPECT_EQ(rx.Send(kt3sim::kPortNetwork, d).verdict, Verdict::Refused);
  EXPECT_EQ(rx.state.network.ip, before);
  // A password shorter than 8 bytes is the same password padded with zeros.
  rx.context.refuseAuthenticated = false;
  // Pw("secret") is 6 bytes padded to 8 with zeros. This gives the same password, so the earlier
  // digest still passes and the write finally echoes.
  rx.state.password = simtest::Pw(std::string("secret\0\0", 8));
  EXPECT_EQ(rx.Send(kt3sim::kPortNetwork, d).verdict, Verdict::Echo);
}

TEST(SimCommands, TuningFormsSetFrequencySymbolRateAndLnb) {
  {
    // Kind 12 form: 30 bytes, with symbol rate, L-band frequency, LNB flags and LO frequency as
    // big-endian words at 0, 2, 4 and 6, and the signature from 8.
    Receiver rx(12);
    Bytes d(30, 0);
    Put16(d, 0, 27500);
    Put16(d, 2, 12346);
    d[4] = 0x47;  // power, horizontal, high band, 44 kHz
    Put16(d, 6, 10600);
    Sign(d, 8, kMac, kPassword);
    ExpectEcho(rx.Send(kt3sim::kPortTuning, d), d);
    EXPECT_EQ(rx.state.tuning.symbolRateKsps, 27500);
    EXPECT_EQ(rx.state.tuning.lbandFrequency, 12346);
    EXPECT_EQ(rx.state.tuning.lnbFlags, 0x47);
    EXPECT_EQ(rx.state.tuning.loFrequencyMhz, 10600);
  }
  {
    // Kind 6 form: 6 unsigned bytes. Bytes 0 and 1 give the symbol rate 0x6B6C and byte 4 the LNB
    // flags 0x1F.
    Receiver rx(6);
    const Bytes d = {0x6B, 0x6C, 0x2F, 0x44, 0x1F, 8};
    ExpectEcho(rx.Send(kt3sim::kPortTuning, d), d);
    EXPECT_EQ(rx.state.tuning.symbolRateKsps, 0x6B6C);
    EXPECT_EQ(rx.state.tuning.lnbFlags, 0x1F);
  }
  {
    // Kind 8 form: only a tuning word, taken from the first two bytes.
    Receiver rx(8);
    const Bytes d = {0x12, 0x34, 0, 0, 0, 0};
    ExpectEcho(rx.Send(kt3sim::kPortTuning, d), d);
    EXPECT_EQ(rx.state.tuning.tuningWord, 0x1234);
  }
}

// ------------------------------------------------------------------ PID table

TEST(SimCommands, MasksPidTableWriteThenReadGivesTheSameTable) {
  // Kind 13 layout: an operation word at 0 (2 = write, 1 = read), 32 entries of 4 bytes from 2,
  // and 16 destinations of 6 bytes from 130 (2 + 32*4). The signature starts at 226 (130 + 16*6).
  Receiver rx(13);
  Bytes w(248, 0);
  Put16(w, 0, 2);
  // Every entry starts with PID 0x1FFF so only entries 0 and 1 are in use.
  for (std::size_t i = 0; i < 32; ++i) Put16(w, 2 + 4 * i, 0x1FFF);
  // The type sits in the bits above 13 bits of PID; the entry's second word selects destinations
  // as bits.
  Put16(w, 2, (1 << 13) | 0x100);  // entry 0: MPE PID 0x100
  Put16(w, 4, 0xC000);             // destinations 0 and 1
  Put16(w, 6, (2 << 13) | 0x200);  // entry 1: PES PID 0x200
  // Destination 0 is at 130 and destination 1 at 136, each an ip followed by a port.
  PutIp(w, 130, {239, 1, 1, 1});
  Put16(w, 134, 5000);
  PutIp(w, 136, {239, 1, 1, 2});
  Put16(w, 140, 5001);
  Sign(w, 226, kMac, kPassword);
  ExpectEcho(rx.Send(kt3sim::kPortPidTable, w), w);
  EXPECT_EQ(rx.state.pidTable.pidWords[1], (2 << 13) | 0x200);
  EXPECT_EQ(rx.state.pidTable.destinations[1].port, 5001);

  Bytes r(248, 0);
  Put16(r, 0, 1);
  // This read passes an explicit nonce 0x4321 so the reply can be seen to carry it.
  Sign(r, 226, kMac, kPassword, 0x4321);
  const auto out = rx.Send(kt3sim::kPortPidTable, r);
  ASSERT_EQ(out.verdict, Verdict::Answer);
  ASSERT_EQ(out.reply.size(), 248u);
  // The table area of the reply is the table written.
  EXPECT_TRUE(std::equal(w.begin() + 2, w.begin() + 226, out.reply.begin() + 2));
  // The byte at 226 is checked against 0x21, the low byte of the nonce given to Sign.
  EXPECT_EQ(out.reply[226], 0x21);  // the request's nonce comes back
}

TEST(SimCommands, OlderPidLayouts) {
  {  // kind 4: 16 entries of 8 bytes, unsigned two-byte read
    // 130 bytes = 2 + 16*8; entry i's PID word is at 8 + 8*i, so entry 3's word 0x2300 is at 32.
    // The read request is just the two-byte operation word.
    Receiver rx(4);
    Bytes w(130, 0);
    Put16(w, 0, 2);
    for (std::size_t i = 0; i < 16; ++i) Put16(w, 8 + 8 * i, i == 3 ? 0x2000 | 0x300 : 0x1FFF);
    ExpectEcho(rx.Send(kt3sim::kPortPidTable, w), w);
    const auto out = rx.Send(kt3sim::kPortPidTable, Bytes{0, 1});
    ASSERT_EQ(out.verdict, Verdict::Answer);
    ASSERT_EQ(out.reply.size(), 130u);
    EXPECT_EQ(Get16(out.reply, 8 + 8 * 3), 0x2300);
  }
  {  // kind 6: per-PID destination
    Receiver rx(6);
    // Kind 6 entries are 8 bytes: ip at 2+8i, port at 6+8i and PID at 8+8i. 32 of them fill up to
    // 258.
    Bytes w(258, 0);
    Put16(w, 0, 2);
    for (std::size_t i = 0; i < 32; ++i) Put16(w, 8 + 8 * i, 0x1FFF);
    PutIp(w, 2, {239, 2, 2, 2});
    Put16(w, 6, 6000);
    Put16(w, 8, 0x0444);
    ExpectEcho(rx.Send(kt3sim::kPortPidTable, w), w);
    EXPECT_EQ(rx.state.pidTable.pidDestinations[0].port, 6000);
    const auto out = rx.Send(kt3sim::kPortPidTable, Bytes{0, 1});
    ASSERT_EQ(out.reply.size(), 258u);
    // Kind 6 has no signature, so the whole body after the operation word must come back.
    EXPECT_TRUE(std::equal(w.begin() + 2, w.end(), out.reply.begin() + 2));
  }
  {  // kind 9: 56-byte write, 24-byte signed read
    Receiver rx(9);
    // Kind 9: 16 PID words at 2..33, then a signature from 34 to 56. The read is 24 bytes, the
    // operation word plus the same signature area.
    Bytes w(56, 0);
    Put16(w, 0, 2);
    for (std::size_t i = 0; i < 16; ++i) Put16(w, 2 + 2 * i, i == 0 ? 0x2100 : 0x1FFF);
    Sign(w, 34, kMac, kPassword);
    ExpectEcho(rx.Send(kt3sim::kPortPidTable, w), w);
    Bytes r(24, 0);
    Put16(r, 0, 1);
    Sign(r, 2, kMac, kPassword);
    const auto out = rx.Send(kt3sim::kPortPidTable, r);
    ASSERT_EQ(out.reply.size(), 56u);
    EXPECT_EQ(Get16(out.reply, 2), 0x2100);
    // A read with a wrong digest gets no table.
    Sign(r, 2, kMac, "wrong");
    EXPECT_EQ(rx.Send(kt3sim::kPortPidTable, r).verdict, Verdict::DigestFailure);
  }
}

// ------------------------------------------------------------------ PAT, CAM

TEST(SimCommands, PatAndCamTables) {
  Receiver rx(12);
  // 88 bytes: 16 pairs of words at 2+4i and 4+4i (pair 15 at 62 and 64), then the signature from
  // 66.
  Bytes pat(88, 0);
  Put16(pat, 0, 2);
  Put16(pat, 2, 5);
  Put16(pat, 4, 0x100);
  Put16(pat, 2 + 4 * 15, 77);
  Put16(pat, 4 + 4 * 15, 0x1FF);
  Sign(pat, 66, kMac, kPassword);
  ExpectEcho(rx.Send(kt3sim::kPortPat, pat), pat);
  Bytes patRead(88, 0);
  Put16(patRead, 0, 1);
  Sign(patRead, 66, kMac, kPassword);
  auto out = rx.Send(kt3sim::kPortPat, patRead);
  ASSERT_EQ(out.reply.size(), 88u);
  EXPECT_TRUE(std::equal(pat.begin() + 2, pat.begin() + 66, out.reply.begin() + 2));

  // The CAM program list is 16 words at 2..33 with its signature at 34. A read returns 66 bytes:
  // the words written, newProgramInfo at 34 and a zero word at 38.
  Bytes cam(56, 0);
  Put16(cam, 0, 2);
  Put16(cam, 2, 10);
  Put16(cam, 4, 20);
  Sign(cam, 34, kMac, kPassword);
  ExpectEcho(rx.Send(kt3sim::kPortCamPrograms, cam), cam);
  Bytes camRead(56, 0);
  Put16(camRead, 0, 1);
  Sign(camRead, 34, kMac, kPassword);
  out = rx.Send(kt3sim::kPortCamPrograms, camRead);
  ASSERT_EQ(out.reply.size(), 66u);  // longer than the request: programs and their state
  EXPECT_EQ(Get16(out.reply, 2), 10);
  EXPECT_EQ(Get16(out.reply, 4), 20);
  EXPECT_EQ(Get16(out.reply, 34), rx.state.cam.newProgramInfo);
  EXPECT_EQ(Get16(out.reply, 38), 0);

  // The watchdog packet is one word at 2 and a signature from 4. The read clears the word so the
  // 300 in the reply comes from state.
  Bytes dog(26, 0);
  Put16(dog, 0, 2);
  Put16(dog, 2, 300);
  Sign(dog, 4, kMac, kPassword);
  ExpectEcho(rx.Send(kt3sim::kPortCamWatchdog, dog), dog);
  Put16(dog, 0, 1);
  Put16(dog, 2, 0);
  Sign(dog, 4, kMac, kPassword);
  out = rx.Send(kt3sim::kPortCamWatchdog, dog);
  ASSERT_EQ(out.reply.size(), 26u);
  EXPECT_EQ(Get16(out.reply, 2), 300);

  // The reset carries no digest, even on an authenticated kind.
  const Bytes reset = {0x19, 0x65, 0x04, 0x05};
  ExpectEcho(rx.Send(kt3sim::kPortCamReset, reset), reset);
  EXPECT_EQ(rx.state.cam.resets, 1u);
  EXPECT_EQ(rx.Send(kt3sim::kPortCamReset, Bytes{0x19, 0x65, 0x04, 0x06}).verdict, Verdict::Bad);
}

TEST(SimCommands, KindsWithoutATableDoNotServeItsPort) {
  // Kind 11 rejects a correctly signed PAT read and the CAM reset as Bad, since its port is not
  // served.
  Receiver rx(11);
  Bytes pat(88, 0);
  Put16(pat, 0, 1);
  Sign(pat, 66, kMac, kPassword);
  EXPECT_EQ(rx.Send(kt3sim::kPortPat, pat).verdict, Verdict::Bad);
  EXPECT_EQ(rx.Send(kt3sim::kPortCamReset, Bytes{0x19, 0x65, 0x04, 0x05}).verdict, Verdict::Bad);
}

// ------------------------------------------------------------------ fixed keys

TEST(SimCommands, FixedKeysAreDecryptedWithTheEvolvingKey) {
  Receiver rx(10);
  // 664 bytes: 64 entries of 10 bytes (PID word plus 8 key bytes) at 2..641, then the signature
  // from 642. The 640 bytes of entries make 80 TEA blocks.
  Bytes w(664, 0);
  Put16(w, 0, 2);
  for (std::size_t i = 0; i < 64; ++i) Put16(w, 2 + 10 * i, 0x1FFF);
  Put16(w, 2, 0x2000 | 100);  // odd key of PID 100
  for (std::size_t k = 0; k < 8; ++k) w[4 + k] = static_cast<std::uint8_t>(0xA0 + k);
  Put16(w, 12, 100);  // even key of PID 100
  for (std::size_t k = 0; k < 8; ++k) w[14 + k] = static_cast<std::uint8_t>(0xB0 + k);
  Put16(w, 2 + 10 * 63, 0x1FFF);
  // Entry 63's key ends at 4 + 630 + 7 = 641, the last byte of block 79 (634..641).
  w[4 + 10 * 63 + 7] = 0x5A;  // the last key byte crosses the last block
  // A copy of the plain form, kept to compare against the read reply.
  const Bytes plain = w;
  // Encrypt bytes 2..641 block by block, the key growing by the increment per block.
  auto key = rx.cipher.key;
  // After each block, each of the four 32-bit key words gains the increment. Block n is therefore
  // encrypted with the key advanced n times, and the receiver must follow the same schedule to
  // decrypt.
  for (std::size_t n = 0; n < 80; ++n) {
    kt3::TeaEncryptBlock(std::span<std::uint8_t, 8>(w.data() + 2 + 8 * n, 8), key);
    for (std::size_t j = 0; j < 4; ++j) {
      Bytes word(key.begin() + 4 * j, key.begin() + 4 * j + 4);
      simtest::Put32(word, 0, simtest::Get32(word, 0) + rx.cipher.increment);
      std::copy(word.begin(), word.end(), key.begin() + 4 * j);
    }
  }
  // Signing comes after encryption, so the digest is made over the bytes as sent.
  Sign(w, 642, kMac, kPassword);
  // The echo is of the encrypted packet, while state holds the decrypted keys.
  ExpectEcho(rx.Send(kt3sim::kPortFixedKeys, w), w);
  EXPECT_EQ(rx.state.fixedKeys[0].pidWord, 0x2000 | 100);
  EXPECT_EQ(rx.state.fixedKeys[1].key[0], 0xB0);
  // This holds only if block 79 was decrypted with the key advanced 79 times.
  EXPECT_EQ(rx.state.fixedKeys[63].key[7], 0x5A);

  // Reads come back in plain form.
  Bytes r(664, 0);
  Put16(r, 0, 1);
  Sign(r, 642, kMac, kPassword);
  const auto out = rx.Send(kt3sim::kPortFixedKeys, r);
  ASSERT_EQ(out.reply.size(), 664u);
  EXPECT_TRUE(std::equal(plain.begin() + 2, plain.begin() + 642, out.reply.begin() + 2));

  // Without the cipher key the write cannot be understood and is ignored.
  rx.context.cipher = nullptr;
  // With no cipher configured the verdict is NoCipher, not Bad or DigestFailure.
  EXPECT_EQ(rx.Send(kt3sim::kPortFixedKeys, w).verdict, Verdict::NoCipher);
}

// ------------------------------------------------------------------ IP remap, traps

TEST(SimCommands, IpRemapAndTrapTablesRoundTrip) {
  Receiver rx(15);
  // 282 bytes: a word at 2, 16 rules of 16 bytes from 4 (4 + 16*16 = 260), then the signature from
  // 260. Rule 2 starts at 36 with its type, TTL, two addresses and a mask.
  Bytes remap(282, 0);
  Put16(remap, 0, 2);
  Put16(remap, 2, 1);
  Put16(remap, 4 + 16 * 2, 2);  // rule 2: forward
  Put16(remap, 6 + 16 * 2, 64);
  PutIp(remap, 8 + 16 * 2, {10, 0, 0, 1});
  PutIp(remap, 12 + 16 * 2, {192, 168, 0, 1});
  PutIp(remap, 16 + 16 * 2, {255, 255, 255, 255});
  Sign(remap, 260, kMac, kPassword);
  ExpectEcho(rx.Send(kt3sim::kPortIpRemap, remap), remap);
  EXPECT_EQ(rx.state.ipRemap.rules[2].ttl, 64);
  Bytes read(282, 0);
  Put16(read, 0, 1);
  Sign(read, 260, kMac, kPassword);
  auto out = rx.Send(kt3sim::kPortIpRemap, read);
  ASSERT_EQ(out.reply.size(), 282u);
  EXPECT_TRUE(std::equal(remap.begin() + 2, remap.begin() + 260, out.reply.begin() + 2));

  Receiver trx(14);
  // Trap settings fill 2..21, including a 32-bit value at 14, and the signature is at 22..43.
  Bytes traps(44, 0);
  Put16(traps, 0, 2);
  Put16(traps, 2, 30);
  PutIp(traps, 4, {127, 0, 0, 1});
  Put16(traps, 8, 162);
  Put16(traps, 10, 1);
  Put16(traps, 12, 7);
  simtest::Put32(traps, 14, 100000);
  Put16(traps, 18, 9);
  Put16(traps, 20, 0x000B);
  Sign(traps, 22, kMac, kPassword);
  ExpectEcho(trx.Send(kt3sim::kPortTraps, traps), traps);
  Bytes trapRead(44, 0);
  Put16(trapRead, 0, 1);
  Sign(trapRead, 22, kMac, kPassword);
  out = trx.Send(kt3sim::kPortTraps, trapRead);
  ASSERT_EQ(out.reply.size(), 44u);
  // Whatever the flag bits mean, a read gives back exactly what was written.
  EXPECT_TRUE(std::equal(traps.begin() + 2, traps.begin() + 22, out.reply.begin() + 2));
}

// ------------------------------------------------------------------ password, reboot, status

Bytes PasswordChange(unsigned kind, const std::string& newPassword, const kt3sim::CipherConfig& cipher,
                     const simtest::Mac& mac = kMac) {
  // Kind 9 uses 36 bytes and its own digest; the other kinds use 38 bytes. The MAC is at 0 and the
  // zero-padded new password at 8.
  const bool tau = kind == 9;
  Bytes d(tau ? 36 : 38, 0);
  std::copy(mac.begin(), mac.end(), d.begin());
  const auto pw = simtest::Pw(newPassword);
  std::copy(pw.begin(), pw.end(), d.begin() + 8);
  if (tau) {
    // The digest is made over the plain 16 bytes, keyed from the MAC and the new password, before
    // anything is encrypted.
    const auto digest = kt3::KeyedDigest(kt3::DeriveCommandKey(mac, pw), std::span(d).first(16));
    std::copy(digest.begin(), digest.end(), d.begin() + 16);
  } else {
    // Other kinds sign at 16 with the new password, not the current one.
    Sign(d, 16, mac, newPassword);
  }
  // Only the MAC and password blocks are encrypted, both with the unadvanced cipher key, unlike
  // the evolving key of fixed-key writes.
  kt3::TeaEncryptBlock(std::span<std::uint8_t, 8>(d.data(), 8), cipher.key);
  kt3::TeaEncryptBlock(std::span<std::uint8_t, 8>(d.data() + 8, 8), cipher.key);
  return d;
}

TEST(SimCommands, PasswordChangeTakesTheNewPasswordForLaterCommands) {
  for (unsigned kind : {12u, 9u}) {
    SCOPED_TRACE(kind);
    Receiver rx(kind);
    const auto change = PasswordChange(kind, "n3w", rx.cipher);
    ExpectEcho(rx.Send(kt3sim::kPortPassword, change), change);
    EXPECT_EQ(rx.state.password, simtest::Pw("n3w"));
    // The 4-byte header is padded to the 26-byte signed form, with the signature from 4.
    Bytes reboot = {0x19, 0x75, 0x14, 0x03, 0, 0};
    reboot.resize(26);
    Sign(reboot, 4, kMac, kPassword);
    // The old password no longer signs commands after the change.
    EXPECT_EQ(rx.Send(kt3sim::kPortReboot, reboot).verdict, Verdict::DigestFailure);
    Sign(reboot, 4, kMac, "n3w");
    const auto out = rx.Send(kt3sim::kPortReboot, reboot);
    ExpectEcho(out, reboot);
    EXPECT_TRUE(out.reboot);
  }
}

TEST(SimCommands, PasswordChangeForAnotherReceiverOrUnderAnotherKeyIsIgnored) {
  Receiver rx(13);
  // A key differing in one bit decrypts the MAC and password wrongly, so the digest fails.
  auto other = rx.cipher;
  other.key[0] ^= 1;
  EXPECT_EQ(rx.Send(kt3sim::kPortPassword, PasswordChange(13, "x", other)).verdict, Verdict::DigestFailure);
  EXPECT_EQ(
      rx.Send(kt3sim::kPortPassword, PasswordChange(13, "x", rx.cipher, {0x02, 0xA7, 0x3C, 1, 1, 1})).verdict,
      Verdict::DigestFailure);
  // PasswordChange still uses rx.cipher; only the receiver's context loses the key.
  rx.context.cipher = nullptr;
  EXPECT_EQ(rx.Send(kt3sim::kPortPassword, PasswordChange(13, "x", rx.cipher)).verdict, Verdict::NoCipher);
  // None of the three attempts changed the password.
  EXPECT_EQ(rx.state.password, simtest::Pw(kPassword));
}

TEST(SimCommands, PlainRebootAndStatusRequest) {
  // Kind 4 takes the bare 4-byte reboot with no digest.
  Receiver rx(4);
  const Bytes reboot = {0x19, 0x75, 0x14, 0x03};
  const auto out = rx.Send(kt3sim::kPortReboot, reboot);
  ExpectEcho(out, reboot);
  EXPECT_TRUE(out.reboot);
  // A 6-byte request gets a 164-byte status answer; the same request one byte short is Bad.
  const auto status = rx.Send(kt3sim::kPortStatusRequest, Bytes{'G', 'G', 'H', 'H', 'I', 'I'});
  ASSERT_EQ(status.verdict, Verdict::Answer);
  EXPECT_EQ(status.reply.size(), 164u);
  EXPECT_EQ(rx.Send(kt3sim::kPortStatusRequest, Bytes{'G', 'G', 'H', 'H', 'I'}).verdict, Verdict::Bad);
}

TEST(SimCommands, WrongSizesAndUnknownOperationsAreBad) {
  struct Case {
    unsigned kind;
    std::uint16_t port;
    std::size_t size;
  };
  // Each size is one off from its form, or is the size another kind or form uses: the 46-byte
  // network form on kind 4, the 36-byte kind 9 password form on kind 12, the unsigned reboot on
  // kind 12 and the signed reboot on kind 4.
  const Case cases[] = {
      {12, kt3sim::kPortNetwork, 45},  {12, kt3sim::kPortNetwork, 0},      {4, kt3sim::kPortNetwork, 46},
      {12, kt3sim::kPortTuning, 6},    {12, kt3sim::kPortPidTable, 247},   {4, kt3sim::kPortPidTable, 3},
      {12, kt3sim::kPortPat, 89},      {12, kt3sim::kPortCamPrograms, 66}, {10, kt3sim::kPortFixedKeys, 663},
      {15, kt3sim::kPortIpRemap, 281}, {12, kt3sim::kPortTraps, 43},       {12, kt3sim::kPortPassword, 36},
      {12, kt3sim::kPortReboot, 4},    {4, kt3sim::kPortReboot, 26}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " port " << c.port << " size " << c.size);
    Receiver rx(c.kind);
    // Filled with 0x19 so the operation word is 0x1919, neither read nor write.
    Bytes d(c.size, 0x19);
    EXPECT_EQ(rx.Send(c.port, d).verdict, Verdict::Bad);
  }
  // Right size, signed, but operation 3.
  Receiver rx(12);
  // Only the operation word is wrong here; the size and digest are right.
  Bytes pat(88, 0);
  Put16(pat, 0, 3);
  Sign(pat, 66, kMac, kPassword);
  EXPECT_EQ(rx.Send(kt3sim::kPortPat, pat).verdict, Verdict::Bad);
}

}  // namespace
