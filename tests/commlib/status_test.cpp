// SPDX-License-Identifier: Apache-2.0
// Status report decoding of every kind, from hand-made reports.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kt3comm/api.h"
#include "status.h"

namespace kt3 {
namespace {

// Builds a zero-filled report of the given size with the kind identifier at byte 32, so the size
// must exceed 32. Every setter returns *this so that writes chain, and U16 and U32 store the most
// significant byte first.
struct Report {
  std::vector<std::uint8_t> bytes;
  explicit Report(std::size_t size, char identifier) : bytes(size, 0) { bytes[32] = static_cast<std::uint8_t>(identifier); }
  Report& U8(std::size_t at, std::uint8_t v) { bytes[at] = v; return *this; }
  // Example: U16(58, 0x0102) puts 0x01 at byte 58 and 0x02 at byte 59, which the decoder reads
  // back as microVersion 0x0102.
  Report& U16(std::size_t at, std::uint16_t v) {
    bytes[at] = static_cast<std::uint8_t>(v >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(v);
    return *this;
  }
  // Splits the value into two big-endian halves, so 0x01020304 at 144 lays down 01 02 03 04 in
  // bytes 144 to 147.
  Report& U32(std::size_t at, std::uint32_t v) { return U16(at, static_cast<std::uint16_t>(v >> 16)).U16(at + 2, static_cast<std::uint16_t>(v)); }
  Report& Bytes(std::size_t at, std::initializer_list<std::uint8_t> v) {
    for (std::uint8_t b : v) bytes[at++] = b;
    return *this;
  }
  // Every PID entry empty, as receivers report an unused table.
  Report& EmptyPids(std::size_t at, int count, int stride) {
    // The stride covers both table layouts in these tests: 2 when entries are bare PID words, 4
    // when each PID word is followed by a mask word.
    for (int i = 0; i < count; ++i) U16(at + static_cast<std::size_t>(stride * i), kEmptyPid);
    return *this;
  }
};

// Decodes into the variant and takes the expected alternative. std::get throws if the kind decodes
// into another record type, which fails the test. objectIp is the handle's own address, which
// receiverIp takes unless fromRequest is set.
template <typename Record>
Record Decode(unsigned kind, const Report& report, bool fromRequest = false, Ipv4 objectIp = {10, 0, 0, 9}) {
  StatusRecord record;
  DecodeStatus(kind, report.bytes, objectIp, fromRequest, record);
  return std::get<Record>(record);
}

TEST(MainFamilyStatus, DecodesEveryFieldGroup) {
  Report r(426, 'i');
  // Byte 33 holds the version as two nibbles (0x35 gives 3 and 5), the MAC sits at 34, and the
  // report's own address sits at 40. The status destination address and port sit at 52 and 56.
  r.U8(33, 0x35).Bytes(34, {0x02, 0xA7, 0x3C, 1, 2, 3}).Bytes(40, {192, 168, 1, 20}).Bytes(44, {255, 255, 255, 0});
  // 27500 at byte 60 is divided by 1000 for a symbol rate of 27.5. 12346 at byte 62 is divided by
  // 10 for an L-band frequency of 1234.6.
  r.Bytes(48, {192, 168, 1, 1}).Bytes(52, {192, 168, 1, 2}).U16(56, 6516).U16(58, 0x0102).U16(60, 27500).U16(62, 12346);
  // Bytes 68 to 70 hold a 24-bit mantissa (0x000123, which is 291) and byte 71 holds the exponent
  // 9, giving a VBER of 291e-9, or 2.91e-7. Rate byte 2 maps to code rate 3.
  r.U8(64, 0b1000'0101).U8(65, 2).U8(66, 0x11).U8(67, 120).Bytes(68, {0, 0x01, 0x23}).U8(71, 9).U8(72, 7);
  // 0xFFFE at byte 76 is read as signed, giving an offset of -2. 0x2B at byte 80 splits into the
  // nibbles 2 and 0xB.
  r.U8(80, 0x2B).U16(76, 0xFFFE).U16(84, 100).U16(86, 1).U16(88, 50).U16(90, 2).U16(92, 3).U16(94, 400).U16(96, 5).U16(98, 6);
  r.U8(100, 0x04).U8(101, 9).U16(102, 0xAAAA).U16(134, 8309).U16(136, 9750);
  // Entries here are four bytes apart: PID word at +0 and mask at +2. Entry 1 is 0x0100 with mask
  // 0x8000. Entry 3 carries type 2 in the top three bits and PID 0x200 in the low thirteen.
  r.EmptyPids(138, 32, 4).U16(142, 0x0100).U16(144, 0x8000).U16(150, (2 << 13) | 0x0200).U16(152, 0x4000);
  r.Bytes(266, {239, 1, 1, 1}).U16(270, 5000).U16(362, 10).U16(394, 0x33);

  const auto s = Decode<ReceiverStatus>(kKindEpsilon, r);
  EXPECT_EQ(s.versionHigh, 3);
  EXPECT_EQ(s.versionLow, 5);
  EXPECT_EQ(s.microVersion, 0x0102);
  EXPECT_EQ(s.receiverIp, (Ipv4{10, 0, 0, 9}));  // the object's address, not the report's
  EXPECT_EQ(s.subnetMask, (Ipv4{255, 255, 255, 0}));
  EXPECT_EQ(s.statusDestinationIp, (Ipv4{192, 168, 1, 2}));
  EXPECT_EQ(s.statusDestinationPort, 6516);
  EXPECT_EQ(s.mac, (MacAddress{0x02, 0xA7, 0x3C, 1, 2, 3}));
  EXPECT_FLOAT_EQ(s.symbolRate, 27.5f);
  EXPECT_FLOAT_EQ(s.lbandFrequency, 1234.6f);
  EXPECT_EQ(s.lnbPower, 1);
  EXPECT_EQ(s.bandHigh, 1);
  EXPECT_EQ(s.polarizationHorizontal, 0);
  EXPECT_EQ(s.lnbFault, 1);
  EXPECT_EQ(s.codeRate, 3);
  EXPECT_EQ(s.signalLock, 1);
  EXPECT_EQ(s.dataLock, 1);
  EXPECT_EQ(s.agcLevel, 120);
  EXPECT_FLOAT_EQ(s.vber, 2.91e-7f);
  // With code rate 3 the CNR is 4 - 0.625 * log10(vber). Here that gives about 8.09.
  EXPECT_NEAR(s.cnr, 4.0 - 0.625 * std::log10(2.91e-7), 1e-4);
  EXPECT_EQ(s.uncorrectables, 7);
  EXPECT_EQ(s.frequencyOffset, -2);
  EXPECT_EQ(s.tunerByte80High, 2);
  EXPECT_EQ(s.tunerByte80Low, 0xB);
  EXPECT_EQ(s.ethPacketsSent, 100);
  EXPECT_EQ(s.dvbAccepted, 400);
  EXPECT_EQ(s.dvbBadSync, 6);
  EXPECT_EQ(s.igmpFilter, 1);
  EXPECT_EQ(s.camState, 9);
  EXPECT_EQ(s.auxWords[0], 0);  // only a status request fills them
  EXPECT_EQ(s.listenPort, 8309);
  EXPECT_EQ(s.loFrequency, 9750);
  // Entries: empty, 0x100 type 0, empty, 0x200 type 2, rest empty -> compacted.
  EXPECT_EQ(s.pidCount, 2);
  // pids and pidTypes are compacted past the empty entries, while pidEntries keeps each entry at
  // its table position.
  EXPECT_EQ(s.pids[0], 0x100);
  EXPECT_EQ(s.pids[1], 0x200);
  EXPECT_EQ(s.pids[2], kEmptyPid);
  EXPECT_EQ(s.pidTypes[1], 2);
  EXPECT_EQ(s.pidEntries[1].pid, 0x100);
  EXPECT_EQ(s.pidEntries[1].mask, 0x8000);
  EXPECT_EQ(s.pidEntries[3].mask, 0x4000);
  EXPECT_EQ(s.destinations[0].ip, (Ipv4{239, 1, 1, 1}));
  EXPECT_EQ(s.destinations[0].port, 5000);
  EXPECT_EQ(s.camPrograms[0], 10);
  EXPECT_EQ(s.camProgramInfo[0], 0x33);

  // A decode taken from a status request reads the receiver address from bytes 40 to 43 and fills
  // the aux words.
  const auto requested = Decode<ReceiverStatus>(kKindEpsilon, r, true);
  EXPECT_EQ(requested.receiverIp, (Ipv4{192, 168, 1, 20}));
  EXPECT_EQ(requested.auxWords[0], 0xAAAA);
}

// In the cases, rate bytes 3 and 6 give no CNR curve, so the CNR is 100. At code rate 3, a VBER
// below 1e-8 (including zero) gives 50 and one above 0.01 gives 0. At exactly 0.01 the curve gives
// 4 + 1.25 = 5.25.
TEST(MainFamilyStatus, CodeRateVberAndCnrRules) {
  struct Case {
    std::uint8_t rateByte;
    std::uint32_t mantissa;
    std::uint8_t exponent;
    std::uint8_t codeRate;
    float vber;
    float cnr;
  } cases[] = {
      {3, 291, 9, 0, 2.91e-7f, 100.0f},  // unsupported rate: no CNR
      {2, 1, 9, 3, 1e-9f, 50.0f},        // below 1e-8 at 3/4
      {2, 0, 0, 3, 0.0f, 50.0f},         // no errors at all
      {2, 2, 1, 3, 0.2f, 0.0f},          // above 0.01
      {2, 1, 2, 3, 0.01f, 5.25f},        // the upper end of the curve
      {6, 5, 3, 7, 0.005f, 100.0f},
  };
  for (const Case& c : cases) {
    Report r(426, 'h');
    // Writes the mantissa big-endian into bytes 68 to 70, then the exponent at 71.
    r.U8(65, c.rateByte).Bytes(68, {static_cast<std::uint8_t>(c.mantissa >> 16), static_cast<std::uint8_t>(c.mantissa >> 8),
                                    static_cast<std::uint8_t>(c.mantissa)}).U8(71, c.exponent);
    const auto s = Decode<ReceiverStatus>(kKindZeta, r);
    EXPECT_EQ(s.codeRate, c.codeRate) << int(c.rateByte);
    EXPECT_FLOAT_EQ(s.vber, c.vber) << c.mantissa;
    EXPECT_NEAR(s.cnr, c.cnr, 1e-4) << c.mantissa;
  }
}

// Gamma has a 164-byte report and 16 two-byte PID entries at byte 100. Entry 3 at byte 106 holds
// type 1 (0x2000) and PID 0x50, which compacts to pids[0]. The symbol rate 5000 is divided by
// 1000, and mantissa 7 with exponent 4 gives 7e-4.
TEST(OlderKindStatus, FamilyAKinds) {
  Report gamma(164, '3');
  gamma.Bytes(34, {10, 0, 0, 1}).U16(46, 8565).Bytes(48, {0x02, 0xA7, 0x3C, 9, 9, 9}).U16(54, 4).U16(58, 5000);
  gamma.U16(60, 9500).U8(62, 0b0001'1011).U8(63, 4).U8(64, 100).U8(65, 0b110).Bytes(66, {0, 0, 7}).U8(69, 4);
  gamma.U16(90, 11).U16(94, 22).EmptyPids(100, 16, 2).U16(106, 0x2000 | 0x50).Bytes(132, {1, 2, 3, 4, 5, 6});
  const auto g = Decode<GammaStatus>(kKindGamma, gamma);
  EXPECT_EQ(g.statusDestinationIp, (Ipv4{10, 0, 0, 1}));
  EXPECT_EQ(g.statusDestinationPort, 8565);
  EXPECT_EQ(g.mac[5], 9);
  EXPECT_EQ(g.statusWordFlag, 1);
  EXPECT_FLOAT_EQ(g.symbolRate, 5.0f);
  EXPECT_EQ(g.codeRate, 5);
  EXPECT_EQ(g.signalStrength, 90);  // 80 + (100-105)*(100-80)/(95-105)
  EXPECT_EQ(g.signalLock, 0);
  EXPECT_EQ(g.dataLock, 1);
  EXPECT_EQ(g.lnbFault, 1);
  EXPECT_EQ(g.longLineCompensation, 1);
  EXPECT_EQ(g.highVoltage, 1);
  EXPECT_FLOAT_EQ(g.vber, 7e-4f);
  EXPECT_EQ(g.dvbNotDescrambled, 11);
  EXPECT_EQ(g.dvbDescrambled, 22);
  EXPECT_EQ(g.pidCount, 1);
  EXPECT_EQ(g.pids[0], 0x50);
  EXPECT_EQ(g.pidTypes[0], 1);
  EXPECT_EQ(g.pids[1], kEmptyPid);
  EXPECT_EQ(g.rawBlock6[5], 6);

  Report delta(170, '4');
  // Delta uses 32 two-byte entries. Level 255 at byte 64 gives strength 0, and 80 gives 110. Bit 2
  // of byte 98 sets igmpFilter.
  delta.U8(64, 255).U8(98, 0x04).EmptyPids(100, 32, 2).U16(102, (5 << 13) | 0x200);
  auto d = Decode<DeltaStatus>(kKindDelta, delta);
  EXPECT_EQ(d.signalStrength, 0);
  EXPECT_EQ(d.igmpFilter, 1);
  EXPECT_EQ(d.pids[0], 0x200);
  EXPECT_EQ(d.pidTypes[0], 5);
  EXPECT_EQ(d.pids[1], kEmptyPid);
  delta.U8(64, 80);
  d = Decode<DeltaStatus>(kKindDelta, delta);
  EXPECT_EQ(d.signalStrength, 110);

  Report beta(164, '2');
  // Beta applies the exponent upward: mantissa 2 with exponent 3 gives 2000, not 2e-3.
  beta.Bytes(66, {0, 0, 2}).U8(69, 3);
  EXPECT_FLOAT_EQ(Decode<BetaStatus>(kKindBeta, beta).vber, 2000.0f);
  beta.Bytes(66, {0xFF, 0xFF, 0xFF}).U8(69, 255);  // far beyond float: saturates, never undefined
  EXPECT_TRUE(std::isinf(Decode<BetaStatus>(kKindBeta, beta).vber));
}

TEST(OlderKindStatus, TauAndWordTunedKinds) {
  Report tau(180, 'U');
  // Tau reads its level byte (77) directly as the signal strength. Mantissa 1 with exponent 9
  // gives a VBER of 1e-9, which is below 1e-8, so the CNR is 50.
  tau.Bytes(40, {172, 16, 0, 5}).U16(58, 1024).U16(62, 27500).U8(67, 2).U8(68, 77).U8(69, 1).Bytes(70, {0, 0, 1});
  // Writing 0x2100 after clearing the table gives entry 0 type 1 and PID 0x100. The U32 at 144 is
  // the first long counter.
  tau.U8(73, 9).U8(75, 0x5A).U16(102, 0x0004).EmptyPids(104, 16, 2).U16(104, 0x2100).U32(144, 0x01020304);
  tau.U16(176, 0x1111).U16(178, 0x2222);
  const auto t = Decode<TauStatus>(kKindTau, tau);
  EXPECT_EQ(t.statusWordFlag, 1);
  EXPECT_EQ(t.signalStrength, 77);
  EXPECT_FLOAT_EQ(t.cnr, 50.0f);
  EXPECT_EQ(t.igmpFilter, 4);  // the whole low byte of the flags word
  EXPECT_EQ(t.tunerByte75, 0x5A);
  EXPECT_EQ(t.pids[0], 0x100);
  EXPECT_EQ(t.pidTypes[0], 1);
  EXPECT_EQ(t.longCounters[0], 0x01020304u);
  EXPECT_EQ(t.word178, 0x2222);
  EXPECT_EQ(Decode<TauStatus>(kKindTau, tau, true).receiverIp, (Ipv4{172, 16, 0, 5}));

  Report omega(138, 'C');
  // 0xFFF0 at byte 58 is read as signed, giving a tuning word of -16. Byte 60 yields bits 2-3 = 1,
  // bit 4 and bit 7. Mode byte 6 decodes as 8, and 2048 at byte 70 is scaled to 2.0.
  omega.U16(54, 1024).U16(58, 0xFFF0).U8(60, 0b1001'0111).U8(61, 6).U16(64, 0).U16(66, 65535).U16(70, 2048);
  omega.EmptyPids(100, 16, 2);
  const auto o = Decode<WordTunedStatus>(kKindOmega, omega);
  EXPECT_EQ(o.statusWordFlag, 1);
  EXPECT_EQ(o.tuningWord, -16);
  EXPECT_EQ(o.modeCode, 8);
  EXPECT_EQ(o.statusBits2To3, 1);
  EXPECT_EQ(o.statusBit4, 1);
  EXPECT_EQ(o.statusBit7, 1);
  EXPECT_FLOAT_EQ(o.scaledWord70, 2.0f);
  EXPECT_NEAR(o.levelB, 10.0 * std::log10(0.328125 / (3.14 / 2.0)), 1e-4);
  EXPECT_EQ(o.levelA, -3.0f);  // no level word: no level, then the bit-4 correction
  EXPECT_EQ(o.pidCount, 0);
}

// The record a kind's reports decode into, known before any report arrives.
TEST(OlderKindStatus, StatusRecordOfKindMatchesWhatReportsDecodeInto) {
  // StatusRecordOfKind returns a default-filled record of the kind's alternative, so Iota's has no
  // PIDs and an all-zero MAC.
  EXPECT_TRUE(std::holds_alternative<ReceiverStatus>(StatusRecordOfKind(kKindZeta)));
  EXPECT_TRUE(std::holds_alternative<GammaStatus>(StatusRecordOfKind(kKindGamma)));
  EXPECT_TRUE(std::holds_alternative<TauStatus>(StatusRecordOfKind(kKindTau)));
  EXPECT_TRUE(std::holds_alternative<WordTunedStatus>(StatusRecordOfKind(kKindUpsilon)));
  const auto empty = std::get<ReceiverStatus>(StatusRecordOfKind(kKindIota));
  EXPECT_EQ(empty.pidCount, 0);
  EXPECT_EQ(empty.mac, MacAddress{});
}

TEST(SignalStrength, CurvesByKind) {
  struct Case {
    unsigned kind;
    int level, curve;
    bool zeroAt255, floor;
    int expected;
  } cases[] = {
      {kKindEpsilon, 40, 0, true, true, 100},   // 120, clamped
      {kKindEpsilon, 255, 0, true, true, 0},
      {kKindEpsilon, 255, 0, false, true, 12},
      {kKindEpsilon, 100, 0, true, true, 90},
      {kKindUnknown, 250, 1, false, true, 58},  // floor plus the curve-1 offset
      {kKindUnknown, 252, 8, false, false, 0},
      {kKindUnknown, 64, 1, false, true, 100},
      {kKindUnknown, 140, 0, false, true, 40},
      {kKindUnknown, 200, 8, false, true, 25},  // 36.25 * 0.7
      {kKindUnknown, 100, 1, false, true, 100},
      {kKindUnknown, 245, 2, false, true, 35},  // the curve's minimum
  };
  // The cases show clamping to 100 (Epsilon at 40), the zeroAt255 switch (0 versus 12 at level
  // 255) and a floor that can add an offset per curve. Without the floor, curve 8 at 252 gives 0.
  for (const Case& c : cases) {
    EXPECT_EQ(CalcSignalStrengthForKind(c.kind, c.level, c.curve, c.zeroAt255, c.floor), c.expected)
        << c.kind << " " << c.level << " " << c.curve;
  }
  // An unidentified handle counts as kind 1.
  EXPECT_EQ(CalcSignalStrength(nullptr, 140, 0, false, true), 40);
}

TEST(ResultCodes, MeaningsAndFormatting) {
  // Codes in the table families are formatted as hex with 0x, while -1 and 2 stay decimal. An
  // unlisted code such as 0x1049 gets the fallback meaning.
  EXPECT_EQ(FormatResultCode(kPidTableRejected), "0x400C");
  EXPECT_EQ(FormatResultCode(kFailure), "-1");
  EXPECT_EQ(FormatResultCode(kNotImplemented), "2");
  EXPECT_STREQ(ResultCodeMeaning(0x1025), "PAT exchange: receive error or no reply");
  EXPECT_STREQ(ResultCodeMeaning(kPidTableRejected), "PID table rejected or read-back differs");
  EXPECT_STREQ(ResultCodeMeaning(0x1049), "unknown result code");
}

TEST(Kinds, NamesIdentifiersAndSizes) {
  // Kinds past the named range fall back to "UNKNOWN KT3". Matching compares only the identifier's
  // low four bits, so 0x42 and '2' both match Beta, and 'v' matches both Theta and Iota.
  // StatusSizeOfKind gives 0 for a kind with no status report.
  EXPECT_STREQ(KindName(0), "KT3 ANY");
  EXPECT_STREQ(KindName(15), "KT3 Sigma");
  EXPECT_STREQ(KindName(99), "UNKNOWN KT3");
  EXPECT_EQ(KindFromStatusIdentifier('v'), kKindIota);
  EXPECT_EQ(KindFromStatusIdentifier('Z'), kKindUnknown);
  EXPECT_TRUE(IdentifierMatchesKind(kKindBeta, 0x42));  // low four bits only
  EXPECT_TRUE(IdentifierMatchesKind(kKindTheta, 'v'));
  EXPECT_TRUE(IdentifierMatchesKind(kKindIota, 'v'));
  EXPECT_FALSE(IdentifierMatchesKind(kKindIota, 'g'));
  EXPECT_EQ(StatusSizeOfKind(kKindTau), 180);
  EXPECT_EQ(StatusSizeOfKind(kKindAlpha), 0);
}

// A datagram is Short if it ends before byte 32, and UnknownKind for an unrecognised identifier.
// Its length must equal the kind's size exactly. The foreign-MAC case differs from the accepted
// one only in its first three MAC bytes.
TEST(StatusDatagrams, JudgedOnTheirOwn) {
  const MacAddress receiverMac{0x02, 0xA7, 0x3C, 0, 0, 7};
  const Ipv4 sender{127, 0, 0, 5};
  auto delta = [&](std::size_t size, MacAddress mac) {
    Report r(size, '4');
    // The guard keeps the six MAC bytes at 48 to 53 inside short datagrams.
    if (size >= 54) r.Bytes(48, {mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]});
    return r.bytes;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> datagram;
    StatusDatagramVerdict verdict;
  };
  const Case cases[] = {
      {"empty", {}, StatusDatagramVerdict::Short},
      {"no identifier byte", std::vector<std::uint8_t>(32, 0x34), StatusDatagramVerdict::Short},
      {"unknown identifier", Report(426, 'Z').bytes, StatusDatagramVerdict::UnknownKind},
      {"a byte short", delta(169, receiverMac), StatusDatagramVerdict::WrongLength},
      {"a byte long", delta(171, receiverMac), StatusDatagramVerdict::WrongLength},
      {"another kind's size", delta(426, receiverMac), StatusDatagramVerdict::WrongLength},
      {"foreign MAC", delta(170, {0x00, 0x11, 0x22, 0, 0, 7}), StatusDatagramVerdict::ForeignMac},
      {"kind 6 report", delta(170, receiverMac), StatusDatagramVerdict::Report},
  };
  for (const Case& c : cases) {
    // The sentinel values show that a rejected datagram leaves info untouched, while a Report
    // fills it with the sender, the report's MAC, the port and the kind.
    DeviceInfo info{{9, 9, 9, 9}, {}, 1, 1};
    StatusRecord record;
    EXPECT_EQ(DecodeStatusDatagram(c.datagram, sender, 8309, info, record), c.verdict) << c.what;
    if (c.verdict == StatusDatagramVerdict::Report) {
      EXPECT_EQ(info, (DeviceInfo{sender, receiverMac, 8309, kKindDelta}));
      ASSERT_TRUE(std::holds_alternative<DeltaStatus>(record));
      EXPECT_EQ(std::get<DeltaStatus>(record).receiverIp, sender);
    } else {
      EXPECT_EQ(info, (DeviceInfo{{9, 9, 9, 9}, {}, 1, 1})) << c.what;
    }
  }
}

}  // namespace
}  // namespace kt3
