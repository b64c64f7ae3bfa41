// SPDX-License-Identifier: Apache-2.0
// The status report of every kind, built from a receiver's state. Three older
// families (A: kinds 3, 4, 6; T: kind 9; B: kinds 5, 8) and the main family
// (kinds 7, 10 to 15) place the same facts at different offsets.
#include <algorithm>

#include "be.h"
#include "kt3sim/simulator.h"

namespace kt3sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A nonzero statusIdentifier in the state overrides the kind's own identifier; zero falls back to
// StatusIdentifierOfKind.
std::uint8_t Identifier(const ReceiverState& s) {
  return s.statusIdentifier != 0 ? s.statusIdentifier : StatusIdentifierOfKind(s.kind);
}

// Writes four bytes: the low 24 bits of the mantissa, high byte first, then the exponent byte. A
// mantissa of 0x123456 becomes 12 34 56 at at..at+2, and any bits above bit 23 are dropped by the
// casts.
void PutVber(Bytes& r, std::size_t at, const TuningState& t) {
  r[at] = static_cast<std::uint8_t>(t.vberMantissa >> 16);
  r[at + 1] = static_cast<std::uint8_t>(t.vberMantissa >> 8);
  r[at + 2] = static_cast<std::uint8_t>(t.vberMantissa);
  r[at + 3] = t.vberExponent;
}

// Fills 16 bytes from `at`, two per counter, in the order of the array. Ethernet counts come
// first, then the DVB counts.
void PutCounters(Bytes& r, std::size_t at, const PacketCounts& p) {
  const std::uint16_t words[8] = {p.ethSent,           p.ethDropped,  p.ethReceived,    p.ethReceiveErrors,
                                  p.dvbNotDescrambled, p.dvbAccepted, p.dvbDescrambled, p.dvbBadSync};
  for (std::size_t i = 0; i < 8; ++i) be::PutU16(r, at + 2 * i, words[i]);
}

// Lock byte of the older families: bit 0 signal, bit 1 data, bit 2 LNB fault.
std::uint8_t OlderLockByte(const TuningState& t) {
  // With signal and data locked and bit 7 of lnbFlags set, the result is 1 | 2 | 4 = 7. The other
  // LNB bits never reach this byte.
  return static_cast<std::uint8_t>((t.signalLock ? 1 : 0) | (t.dataLock ? 2 : 0) |
                                   ((t.lnbFlags & 0x80) ? 4 : 0));
}

Bytes MainFamily(const ReceiverState& s) {
  // All 426 bytes start at zero, so every offset not written below stays zero, for example 82..83
  // and 102..133. The leading bytes are copied from offset 0 and end before the identifier at 32.
  Bytes r(426, 0);
  const auto& n = s.network;
  const auto& t = s.tuning;
  std::copy(s.leadingBytes.begin(), s.leadingBytes.end(), r.begin());
  r[32] = Identifier(s);
  r[33] = s.versionByte;
  be::PutBytes(r, 34, s.mac);
  be::PutBytes(r, 40, n.ip);
  be::PutBytes(r, 44, n.subnetMask);
  be::PutBytes(r, 48, n.defaultGateway);
  be::PutBytes(r, 52, n.statusDestinationIp);
  be::PutU16(r, 56, n.statusDestinationPort);
  be::PutU16(r, 58, s.microVersion);
  be::PutU16(r, 60, t.symbolRateKsps);
  be::PutU16(r, 62, t.lbandFrequency);
  r[64] = t.lnbFlags;
  r[65] = t.codeRateCode;
  // Unlike the older families, signal lock is 0x01 and data lock is 0x10. There is no LNB fault
  // bit, because lnbFlags is written whole at 64.
  r[66] = static_cast<std::uint8_t>((t.signalLock ? 0x01 : 0) | (t.dataLock ? 0x10 : 0));
  r[67] = t.agcLevel;
  PutVber(r, 68, t);
  r[72] = t.uncorrectables;
  r[73] = t.tunerBytes[0];
  r[74] = t.tunerBytes[1];
  r[75] = t.tunerBytes[2];
  // The cast keeps the low 16 bits, so a negative offset of -5 would appear as 0xFFFB.
  be::PutU16(r, 76, static_cast<std::uint16_t>(t.frequencyOffset));
  // Tuner bytes 3..6 go to 78..81. Bytes 0..2 went to 73..75, before the offset word.
  for (std::size_t i = 0; i < 4; ++i) r[78 + i] = t.tunerBytes[3 + i];
  PutCounters(r, 84, s.packets);
  r[100] = n.networkFlags;
  r[101] = t.camState;
  be::PutU16(r, 134, n.listenPort);
  be::PutU16(r, 136, t.loFrequencyMhz);
  // Each of the 32 entries takes four bytes: the PID word, then its destination mask. Entry 31
  // lands at 262 and 264, ending at 265, just before the destinations.
  for (std::size_t i = 0; i < 32; ++i) {
    be::PutU16(r, 138 + 4 * i, s.pidTable.pidWords[i]);
    be::PutU16(r, 140 + 4 * i, s.pidTable.destinationMasks[i]);
  }
  // Each of the 16 destinations takes six bytes, four of address and two of port. Destination 15
  // occupies 356..361.
  for (std::size_t j = 0; j < 16; ++j) {
    be::PutBytes(r, 266 + 6 * j, s.pidTable.destinations[j].ip);
    be::PutU16(r, 270 + 6 * j, s.pidTable.destinations[j].port);
  }
  // The two 16-word CAM arrays fill 362..393 and 394..425, and 425 is the report's last byte.
  for (std::size_t i = 0; i < 16; ++i) {
    be::PutU16(r, 362 + 2 * i, s.cam.programs[i]);
    be::PutU16(r, 394 + 2 * i, s.cam.programInfo[i]);
  }
  return r;
}

// Family A and family B share the header up to offset 57 and the counters.
void OlderHeader(Bytes& r, const ReceiverState& s) {
  // The header leaves offset 54 and everything from 58 on to the caller. Unlike the main family,
  // it carries no receiver IP; the MAC fills 48..53.
  const auto& n = s.network;
  std::copy(s.leadingBytes.begin(), s.leadingBytes.end(), r.begin());
  r[32] = Identifier(s);
  r[33] = s.versionByte;
  be::PutBytes(r, 34, n.statusDestinationIp);
  be::PutBytes(r, 38, n.subnetMask);
  be::PutBytes(r, 42, n.defaultGateway);
  be::PutU16(r, 46, n.statusDestinationPort);
  be::PutBytes(r, 48, s.mac);
  be::PutU16(r, 56, s.microVersion);
  PutCounters(r, 82, s.packets);
  r[98] = n.networkFlags;
}

// Kinds 4, 5 and 9 carry 16 PID words and every other kind 32. Family T ignores this and always
// writes 16.
std::size_t PidWordsOfKind(unsigned kind) { return (kind == 4 || kind == 5 || kind == 9) ? 16 : 32; }

Bytes FamilyA(const ReceiverState& s) {
  // The size comes from the kind, not a constant, because the PID words from offset 100 number 16
  // or 32.
  Bytes r(StatusReportSize(s.kind), 0);
  const auto& t = s.tuning;
  OlderHeader(r, s);
  be::PutU16(r, 54, 4);  // the status word the console shows as a flag
  be::PutU16(r, 58, t.symbolRateKsps);
  be::PutU16(r, 60, t.lbandFrequency);
  // Only the low five LNB bits are kept here; bit 7 is reported through the lock byte.
  r[62] = static_cast<std::uint8_t>(t.lnbFlags & 0x1F);
  r[63] = t.codeRateCode;
  r[64] = t.agcLevel;
  r[65] = OlderLockByte(t);
  PutVber(r, 66, t);
  r[70] = t.uncorrectables;
  // All seven tuner bytes sit together at 72..78, unlike the main family's split.
  for (std::size_t i = 0; i < 7; ++i) r[72 + i] = t.tunerBytes[i];
  for (std::size_t i = 0; i < PidWordsOfKind(s.kind); ++i) be::PutU16(r, 100 + 2 * i, s.pidTable.pidWords[i]);
  return r;
}

Bytes FamilyT(const ReceiverState& s) {
  // This family has a fixed size of 180 and keeps the receiver IP like the main family. Its fields
  // after 56 are shifted by the extra word at 58.
  Bytes r(180, 0);
  const auto& n = s.network;
  const auto& t = s.tuning;
  std::copy(s.leadingBytes.begin(), s.leadingBytes.end(), r.begin());
  r[32] = Identifier(s);
  r[33] = s.versionByte;
  be::PutBytes(r, 34, s.mac);
  be::PutBytes(r, 40, n.ip);
  be::PutBytes(r, 44, n.subnetMask);
  be::PutBytes(r, 48, n.defaultGateway);
  be::PutBytes(r, 52, n.statusDestinationIp);
  be::PutU16(r, 56, n.statusDestinationPort);
  be::PutU16(r, 58, 1024);
  be::PutU16(r, 60, s.microVersion);
  be::PutU16(r, 62, t.symbolRateKsps);
  be::PutU16(r, 64, t.lbandFrequency);
  r[66] = static_cast<std::uint8_t>(t.lnbFlags & 0x1F);
  r[67] = t.codeRateCode;
  r[68] = t.agcLevel;
  r[69] = OlderLockByte(t);
  PutVber(r, 70, t);
  r[74] = t.uncorrectables;
  r[75] = t.tunerBytes[2];
  PutCounters(r, 86, s.packets);
  be::PutU16(r, 102, n.networkFlags);  // flags in the low byte (103) of a word
  for (std::size_t i = 0; i < 16; ++i) be::PutU16(r, 104 + 2 * i, s.pidTable.pidWords[i]);
  return r;
}

Bytes FamilyB(const ReceiverState& s) {
  Bytes r(StatusReportSize(s.kind), 0);
  const auto& t = s.tuning;
  OlderHeader(r, s);
  be::PutU16(r, 54, 1024);
  be::PutU16(r, 58, t.tuningWord);
  // This lock byte has no LNB fault bit, unlike OlderLockByte.
  r[60] = static_cast<std::uint8_t>((t.signalLock ? 1 : 0) | (t.dataLock ? 2 : 0));
  r[61] = 6;
  // Level words that give a plausible level of about 10 dB, lower with the AGC.
  const auto level = static_cast<std::uint16_t>(4000 + 50 * t.agcLevel);
  be::PutU16(r, 64, level);
  be::PutU16(r, 66, level);
  // A symbol rate of 27500 ksps gives 27500 / 27 = 1018, with the remainder dropped.
  be::PutU16(r, 70, static_cast<std::uint16_t>(t.symbolRateKsps / 27));
  for (std::size_t i = 0; i < PidWordsOfKind(s.kind); ++i) be::PutU16(r, 100 + 2 * i, s.pidTable.pidWords[i]);
  return r;
}

}  // namespace

// Kinds not matched by a case go to the main family only if KindSupported accepts them; otherwise
// the caller gets an empty vector.
std::vector<std::uint8_t> EncodeStatusReport(const ReceiverState& state) {
  switch (state.kind) {
    case 3:
    case 4:
    case 6:
      return FamilyA(state);
    case 5:
    case 8:
      return FamilyB(state);
    case 9:
      return FamilyT(state);
    default:
      return KindSupported(state.kind) ? MainFamily(state) : std::vector<std::uint8_t>{};
  }
}

}  // namespace kt3sim
