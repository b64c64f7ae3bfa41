// SPDX-License-Identifier: Apache-2.0
#include "status.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bytes.h"
#include "kt3comm/kinds.h"

namespace kt3 {
namespace {

//                                     fam              size id mac rIp mask gw  dIp dPort sym lband lnb flags listen cam tuneW pids n
constexpr StatusLayout kMainLayout   {StatusFamily::Main, 426, 32, 34, 40, 44, 48, 52, 56, 60, 62, 64, 100, 134, 362, -1, 138, 32};
// Beta and Gamma differ only in their PID word count, 32 and 16. For each of them rIp is -1, and
// the family A decoder takes the receiver IP from its caller instead of the report.
constexpr StatusLayout kBetaLayout   {StatusFamily::A,    164, 32, 48, -1, 38, 42, 34, 46, 58, 60, 62, 98,  -1,  -1,  -1, 100, 32};
constexpr StatusLayout kGammaLayout  {StatusFamily::A,    164, 32, 48, -1, 38, 42, 34, 46, 58, 60, 62, 98,  -1,  -1,  -1, 100, 16};
// Delta's 32 PID words run from 100 to 163, so its 6-byte block at 164 ends at the size of 170.
constexpr StatusLayout kDeltaLayout  {StatusFamily::A,    170, 32, 48, -1, 38, 42, 34, 46, 58, 60, 62, 98,  -1,  -1,  -1, 100, 32};
// Kind 9 carries its network flags in the low byte of the word at 102.
constexpr StatusLayout kTauLayout    {StatusFamily::T,    180, 32, 34, 40, 44, 48, 52, 56, 62, 64, 66, 103, -1,  -1,  -1, 104, 16};
// Omega and Upsilon have -1 for sym, lband and lnb; their decoder reads none of these and reads
// the tuning word at 58 instead.
constexpr StatusLayout kOmegaLayout  {StatusFamily::B,    138, 32, 48, -1, 38, 42, 34, 46, -1, -1, -1, 98,  -1,  -1,  58, 100, 16};
constexpr StatusLayout kUpsilonLayout{StatusFamily::B,    170, 32, 48, -1, 38, 42, 34, 46, -1, -1, -1, 98,  -1,  -1,  58, 100, 32};

// Main family report offsets that only decoding reads.
namespace mainf {
// The main layout is packed end to end. The 16 aux words from 102 end at 133, before the listen
// port at 134. The 32 PID entries of 4 bytes from 138 end at 265. The 16 destinations of 6 bytes
// from 266 end at 361, and the 16 program info words from 394 end at the size of 426.
constexpr int kVersion = 33, kMicroVersion = 58, kCodeRate = 65, kLock = 66, kAgc = 67, kVberMantissa = 68,
              kVberExponent = 71, kUncorrectables = 72, kTuner73 = 73, kTuner74 = 74, kTuner75 = 75,
              kFrequencyOffset = 76, kTuner78 = 78, kTuner79 = 79, kTuner80 = 80, kTuner81 = 81, kEthSent = 84,
              kEthDropped = 86, kEthReceived = 88, kEthErrors = 90, kDvbNotDescrambled = 92, kDvbAccepted = 94,
              kDvbDescrambled = 96, kDvbBadSync = 98, kIgmp = 100, kCamState = 101, kAuxWords = 102,
              kLoFrequency = 136, kDestinations = 266, kCamProgramInfo = 394;
}

// Family A (kinds 3, 4, 6) and family B (kinds 5, 8) share the header.
namespace fama {
// Gamma's 16 PID words from 100 end at 131, so its 6-byte block sits at 132. Delta's 32 words push
// its block to 164.
constexpr int kVersion = 33, kStatusWord = 54, kMicroVersion = 56, kCodeRate = 63, kAgc = 64, kLock = 65,
              kVberMantissa = 66, kVberExponent = 69, kUncorrectables = 70, kRawBlock8 = 72, kEthSent = 82,
              kEthDropped = 84, kEthReceived = 86, kEthErrors = 88, kDvbNotDescrambled = 90, kDvbAccepted = 92,
              kDvbDescrambled = 94, kDvbBadSync = 96, kRawBlock6Gamma = 132, kRawBlock6Delta = 164;
}
namespace famb {
// Omega's block at 132 ends at its size of 138; Upsilon's at 164 ends at 170.
constexpr int kTuningWord = 58, kStatusByte = 60, kMode = 61, kByte62 = 62, kByte63 = 63, kLevelA = 64, kLevelB = 66,
              kWord68 = 68, kWord70 = 70, kWord72 = 72, kWord74 = 74, kWord76 = 76, kWord78 = 78,
              kRawBlock6Omega = 132, kRawBlock6Upsilon = 164;
}
namespace famt {
// The 16 PID words from 104 end at 135, before the block at 136. The eight 4-byte counters from
// 144 end at 175, and the words at 176 and 178 end at the size of 180.
constexpr int kVersion = 33, kStatusWord = 58, kMicroVersion = 60, kCodeRate = 67, kAgc = 68, kLock = 69,
              kVberMantissa = 70, kVberExponent = 73, kUncorrectables = 74, kTuner75 = 75, kRawBlock8 = 76,
              kEthSent = 86, kEthDropped = 88, kEthReceived = 90, kEthErrors = 92, kDvbNotDescrambled = 94,
              kDvbAccepted = 96, kDvbDescrambled = 98, kDvbBadSync = 100, kIgmp = 103, kRawBlock6 = 136,
              kLongCounters = 144, kWord176 = 176, kWord178 = 178;
}

// Returns only 0 or 1.
std::uint8_t Bit(std::uint8_t value, int bit) { return static_cast<std::uint8_t>((value >> bit) & 1u); }

template <typename Record>
void DecodeCommonHeader(const StatusView& v, const Record& /*tag*/, Record& r, int versionOffset, int microOffset) {
  // The version byte is split into nibbles, so 0x23 gives versionHigh 2 and versionLow 3.
  r.versionHigh = static_cast<std::uint8_t>(v.Byte(versionOffset) >> 4);
  r.versionLow = static_cast<std::uint8_t>(v.Byte(versionOffset) & 0x0F);
  r.microVersion = v.Word(microOffset);
  r.statusDestinationIp = v.StatusDestinationIp();
  r.subnetMask = v.SubnetMask();
  r.defaultGateway = v.DefaultGateway();
  r.statusDestinationPort = v.StatusDestinationPort();
  r.mac = v.Mac();
  getBytes(v.data(), 0, r.leadingBytes);
}

template <typename Record>
void DecodeCounters(const StatusView& v, Record& r, int sent, int dropped, int received, int errors, int notDesc,
                    int accepted, int desc, int badSync) {
  r.ethPacketsSent = v.Word(sent);
  r.ethPacketsDropped = v.Word(dropped);
  r.ethPacketsReceived = v.Word(received);
  r.ethReceiveErrors = v.Word(errors);
  r.dvbNotDescrambled = v.Word(notDesc);
  r.dvbAccepted = v.Word(accepted);
  r.dvbDescrambled = v.Word(desc);
  r.dvbBadSync = v.Word(badSync);
}

// Tuning step shared by families A and T.
template <typename Record>
void DecodeTuning(const StatusView& v, Record& r, int codeRate, int lock, int uncorrectables) {
  // The raw values are scaled down, so a symbol rate of 27500 becomes 27.5 and an L-band value of
  // 12345 becomes 1234.5.
  r.symbolRate = static_cast<float>(v.SymbolRateKsps()) / 1000.0f;
  r.lbandFrequency = static_cast<float>(v.LbandFrequency100kHz()) / 10.0f;
  const std::uint8_t lnb = v.LnbState();
  r.lnbPower = Bit(lnb, 0);
  r.polarizationHorizontal = Bit(lnb, 1);
  r.bandHigh = Bit(lnb, 2);
  r.codeRate = CodeRateFromByte(v.Byte(codeRate));
  // Families A and T keep data lock in bit 1 and LNB fault in bit 2 of the lock byte. The main
  // family uses bit 4 of that byte for data lock and takes LNB fault from the LNB byte.
  r.signalLock = Bit(v.Byte(lock), 0);
  r.dataLock = Bit(v.Byte(lock), 1);
  r.lnbFault = Bit(v.Byte(lock), 2);
  r.uncorrectables = v.Byte(uncorrectables);
}

// PID words of the older kinds; `typeMask` keeps one bit (0x1) or three (0x7).
template <typename Record>
void DecodePidWords(const StatusView& v, Record& r, unsigned typeMask) {
  const StatusLayout& l = v.layout();
  for (int i = 0; i < 32; ++i) {
    // The low bits, under the kEmptyPid mask, are the PID. The type is taken from bit 13 up and
    // then masked. Slots beyond the layout's word count are set empty, so all 32 slots are defined
    // before compaction.
    if (i < l.pidWordCount) {
      const std::uint16_t w = v.Word(l.pidWords + 2 * i);
      r.pids[static_cast<std::size_t>(i)] = w & kEmptyPid;
      r.pidTypes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((w >> 13) & typeMask);
    } else {
      r.pids[static_cast<std::size_t>(i)] = kEmptyPid;
      r.pidTypes[static_cast<std::size_t>(i)] = 0;
    }
  }
  r.pidCount = CompactPids(r.pids, r.pidTypes, l.pidWordCount);
}

template <typename Record>
Record& Emplace(StatusRecord& record) {
  // An existing record of the same type is reused, so any field this decode does not write keeps
  // its earlier value. The main family's aux words, for example, are kept whenever the report is
  // not from a request. Otherwise a fresh record replaces the variant's content.
  if (auto* existing = std::get_if<Record>(&record)) return *existing;
  return record.emplace<Record>();
}

void DecodeMain(const StatusView& v, const Ipv4& receiverIp, bool fromRequest, ReceiverStatus& r) {
  using namespace mainf;
  getBytes(v.data(), 0, r.leadingBytes);
  r.versionHigh = static_cast<std::uint8_t>(v.Byte(kVersion) >> 4);
  r.versionLow = static_cast<std::uint8_t>(v.Byte(kVersion) & 0x0F);
  r.microVersion = v.Word(kMicroVersion);
  r.statusDestinationIp = v.StatusDestinationIp();
  r.subnetMask = v.SubnetMask();
  r.defaultGateway = v.DefaultGateway();
  r.statusDestinationPort = v.StatusDestinationPort();
  r.mac = v.Mac();
  // The receiver IP is read from the report only when it answers a request. For an unrequested
  // report the caller's address is used.
  r.receiverIp = fromRequest ? v.ReceiverIp() : receiverIp;
  DecodeCounters(v, r, kEthSent, kEthDropped, kEthReceived, kEthErrors, kDvbNotDescrambled, kDvbAccepted,
                 kDvbDescrambled, kDvbBadSync);
  r.symbolRate = static_cast<float>(v.SymbolRateKsps()) / 1000.0f;
  r.lbandFrequency = static_cast<float>(v.LbandFrequency100kHz()) / 10.0f;
  const std::uint8_t lnb = v.LnbState();
  r.lnbPower = Bit(lnb, 0);
  r.polarizationHorizontal = Bit(lnb, 1);
  r.bandHigh = Bit(lnb, 2);
  r.highVoltage = Bit(lnb, 3);
  r.longLineCompensation = Bit(lnb, 4);
  r.lowVoltage = Bit(lnb, 5);
  r.tone44kHz = Bit(lnb, 6);
  r.lnbFault = Bit(lnb, 7);
  r.codeRate = CodeRateFromByte(v.Byte(kCodeRate));
  r.signalLock = Bit(v.Byte(kLock), 0);
  r.dataLock = Bit(v.Byte(kLock), 4);
  r.uncorrectables = v.Byte(kUncorrectables);
  r.igmpFilter = Bit(v.Byte(kIgmp), 2);
  // For the main family the mantissa is divided by the power of ten. Beta alone multiplies.
  r.vber = VberFromReport(getU24be(v.data(), kVberMantissa), v.Byte(kVberExponent));
  r.cnr = CnrFromVber(r.codeRate, r.vber);
  r.agcLevel = v.Byte(kAgc);
  r.tunerByte73 = v.Byte(kTuner73);
  r.tunerByte73Copy = v.Byte(kTuner73);
  r.tunerByte74 = v.Byte(kTuner74);
  r.tunerByte75 = v.Byte(kTuner75);
  r.frequencyOffset = static_cast<std::int16_t>(v.Word(kFrequencyOffset));
  r.tunerByte78 = v.Byte(kTuner78);
  r.tunerByte79 = v.Byte(kTuner79);
  r.tunerByte80 = v.Byte(kTuner80);
  r.tunerByte81 = v.Byte(kTuner81);
  r.tunerByte80High = static_cast<std::uint8_t>((v.Byte(kTuner80) >> 4) & 0x3);
  r.tunerByte80Low = static_cast<std::uint8_t>(v.Byte(kTuner80) & 0xF);
  r.camState = v.Byte(kCamState);
  if (fromRequest) {
    for (int i = 0; i < 16; ++i) r.auxWords[static_cast<std::size_t>(i)] = v.Word(kAuxWords + 2 * i);
  }
  r.listenPort = v.ListenPort();
  r.loFrequency = v.Word(kLoFrequency);
  const StatusLayout& l = v.layout();
  for (int i = 0; i < 32; ++i) {
    const auto idx = static_cast<std::size_t>(i);
    // Main family PID entries are 4 bytes: a PID word, then a mask word, hence the stride of 4
    // where the older kinds use 2. The type keeps all three bits above bit 12 with no mask.
    const std::uint16_t w = v.Word(l.pidWords + 4 * i);
    r.pidEntries[idx].pid = w & kEmptyPid;
    r.pidEntries[idx].mask = v.Word(l.pidWords + 4 * i + 2);
    r.pids[idx] = w & kEmptyPid;
    r.pidTypes[idx] = static_cast<std::uint8_t>(w >> 13);
  }
  // All 32 entries are compacted, unlike the older kinds, which use their layout's word count.
  // pidEntries keeps its original positions.
  r.pidCount = CompactPids(r.pids, r.pidTypes, 32);
  for (int j = 0; j < 16; ++j) {
    auto& d = r.destinations[static_cast<std::size_t>(j)];
    d.ip = v.Address(kDestinations + 6 * j);
    d.port = v.Word(kDestinations + 6 * j + 4);
  }
  for (int i = 0; i < 16; ++i) {
    r.camPrograms[static_cast<std::size_t>(i)] = v.CamProgram(i);
    r.camProgramInfo[static_cast<std::size_t>(i)] = v.Word(kCamProgramInfo + 2 * i);
  }
}

template <typename Record>
void DecodeFamilyA(const StatusView& v, const Ipv4& receiverIp, Record& r) {
  using namespace fama;
  DecodeCommonHeader(v, r, r, kVersion, kMicroVersion);
  r.receiverIp = receiverIp;
  DecodeCounters(v, r, kEthSent, kEthDropped, kEthReceived, kEthErrors, kDvbNotDescrambled, kDvbAccepted,
                 kDvbDescrambled, kDvbBadSync);
  // This family's flag is judged on the word as it came off the wire.
  r.statusWordFlag = v.Word(kStatusWord) == 4 ? 1 : 0;
  DecodeTuning(v, r, kCodeRate, kLock, kUncorrectables);
  getBytes(v.data(), kRawBlock8, r.rawBlock8);
}

// The X thresholds descend, and each pairs with the Y value at the same index in kTableY. The two
// tables differ only in the lowest threshold, 95 or 85.
constexpr int kTableBetaX[4] = {254, 112, 105, 95};
constexpr int kTableDeltaX[4] = {254, 112, 105, 85};
constexpr int kTableY[4] = {10, 65, 80, 100};

void DecodeBeta(const StatusView& v, const Ipv4& ip, BetaStatus& r) {
  DecodeFamilyA(v, ip, r);
  // Beta's strength comes from the AGC byte through the piecewise table. For example, 108 lies
  // between 112 and 105, giving 65 + (-4 × 15) / (-7) = 73 in integer arithmetic.
  r.signalStrength = static_cast<std::uint8_t>(SignalStrengthFromTable(v.Byte(fama::kAgc), kTableBetaX, kTableY));
  r.vber = VberFromReport(getU24be(v.data(), fama::kVberMantissa), v.Byte(fama::kVberExponent), true);
  DecodePidWords(v, r, 0x1);
}

// Kinds 4 and 6: the LNB voltage bits and a 6-byte block on top of the family.
template <typename Record>
void DecodeFamilyAWithLnbDetail(const StatusView& v, const Ipv4& ip, Record& r, const int (&tableX)[4],
                                int rawBlock6, unsigned typeMask) {
  DecodeFamilyA(v, ip, r);
  // Gamma uses Beta's thresholds and Delta its own. typeMask keeps one type bit for Gamma and
  // three for Delta.
  r.signalStrength = static_cast<std::uint8_t>(SignalStrengthFromTable(v.Byte(fama::kAgc), tableX, kTableY));
  r.vber = VberFromReport(getU24be(v.data(), fama::kVberMantissa), v.Byte(fama::kVberExponent));
  r.longLineCompensation = Bit(v.LnbState(), 4);
  r.highVoltage = Bit(v.LnbState(), 3);
  getBytes(v.data(), static_cast<std::size_t>(rawBlock6), r.rawBlock6);
  DecodePidWords(v, r, typeMask);
}

void DecodeGamma(const StatusView& v, const Ipv4& ip, GammaStatus& r) {
  DecodeFamilyAWithLnbDetail(v, ip, r, kTableBetaX, fama::kRawBlock6Gamma, 0x1);
}

void DecodeDelta(const StatusView& v, const Ipv4& ip, DeltaStatus& r) {
  DecodeFamilyAWithLnbDetail(v, ip, r, kTableDeltaX, fama::kRawBlock6Delta, 0x7);
  r.igmpFilter = Bit(v.NetworkFlags(), 2);
}

void DecodeTau(const StatusView& v, const Ipv4& receiverIp, bool fromRequest, TauStatus& r) {
  using namespace famt;
  DecodeCommonHeader(v, r, r, kVersion, kMicroVersion);
  r.receiverIp = fromRequest ? v.ReceiverIp() : receiverIp;
  DecodeCounters(v, r, kEthSent, kEthDropped, kEthReceived, kEthErrors, kDvbNotDescrambled, kDvbAccepted,
                 kDvbDescrambled, kDvbBadSync);
  r.statusWordFlag = v.Word(kStatusWord) == 1024 ? 1 : 0;
  DecodeTuning(v, r, kCodeRate, kLock, kUncorrectables);
  // Tau reports the raw AGC byte as signal strength, with no table.
  r.signalStrength = v.Byte(kAgc);
  r.vber = VberFromReport(getU24be(v.data(), kVberMantissa), v.Byte(kVberExponent));
  r.cnr = CnrFromVber(r.codeRate, r.vber);
  r.longLineCompensation = Bit(v.LnbState(), 4);
  r.highVoltage = Bit(v.LnbState(), 3);
  r.igmpFilter = v.Byte(kIgmp);
  r.tunerByte75 = v.Byte(kTuner75);
  getBytes(v.data(), kRawBlock6, r.rawBlock6);
  getBytes(v.data(), kRawBlock8, r.rawBlock8);
  // Eight 32-bit big-endian counters, 4 bytes apart from offset 144.
  for (int i = 0; i < 8; ++i) r.longCounters[static_cast<std::size_t>(i)] = getU32be(v.data(), kLongCounters + 4 * i);
  r.word176 = v.Word(kWord176);
  r.word178 = v.Word(kWord178);
  DecodePidWords(v, r, 0x1);
}

// The fraction is the level over 65535, and the result is 10·log10(weight / (fraction² · 3.14 /
// 2)). For example, level 65535 with weight 1 gives about -1.96.
float LevelFromWord(std::uint16_t level, double weight) {
  // A level word of 0 would divide by zero; report no level rather than infinity.
  if (level == 0) return 0.0f;
  const double fraction = static_cast<double>(level) / 65535.0;
  return static_cast<float>(10.0 * std::log10(weight / (fraction * fraction * 3.14 / 2.0)));
}

void DecodeWordTuned(const StatusView& v, const Ipv4& receiverIp, unsigned kind, WordTunedStatus& r) {
  using namespace famb;
  DecodeCommonHeader(v, r, r, fama::kVersion, fama::kMicroVersion);
  r.igmpFilter = Bit(v.NetworkFlags(), 2);
  r.receiverIp = receiverIp;
  DecodeCounters(v, r, fama::kEthSent, fama::kEthDropped, fama::kEthReceived, fama::kEthErrors,
                 fama::kDvbNotDescrambled, fama::kDvbAccepted, fama::kDvbDescrambled, fama::kDvbBadSync);
  r.statusWordFlag = v.Word(fama::kStatusWord) == 1024 ? 1 : 0;
  r.tuningWord = static_cast<std::int16_t>(v.Word(kTuningWord));
  const std::uint8_t s = v.Byte(kStatusByte);
  const std::uint8_t m = v.Byte(kMode);
  r.statusByte = s;
  double weight = 1.0;
  // Mode byte 6 selects code 8 and mode byte 5 selects code 16, each with its own weight. Any
  // other mode gives code 0 and weight 1.
  if (m == 6) {
    r.modeCode = 8;
    weight = 0.328125;
  } else if (m == 5) {
    r.modeCode = 16;
    weight = 0.33203125;
  } else {
    r.modeCode = 0;
  }
  r.byte62 = v.Byte(kByte62);
  r.byte63 = v.Byte(kByte63);
  // Level A is lowered by 3 when bit 4 of the status byte is set; level B never is.
  r.levelA = LevelFromWord(v.Word(kLevelA), weight) - (Bit(s, 4) ? 3.0f : 0.0f);
  r.levelB = LevelFromWord(v.Word(kLevelB), weight);
  // Word 68 is scaled linearly, so 65535 maps to 10760000. Words 70 and 72 are divided by 1024, so
  // 2048 gives 2.0.
  r.scaledWord68 = static_cast<float>(static_cast<double>(v.Word(kWord68)) * 10760000.0 / 65535.0);
  r.scaledWord70 = static_cast<float>(v.Word(kWord70)) / 1024.0f;
  r.scaledWord72 = static_cast<float>(v.Word(kWord72)) / 1024.0f;
  r.word74 = static_cast<std::int16_t>(v.Word(kWord74));
  r.word76 = static_cast<std::int16_t>(v.Word(kWord76));
  r.word78 = static_cast<std::int16_t>(v.Word(kWord78));
  r.statusBit0 = Bit(s, 0);
  r.statusBit1 = Bit(s, 1);
  r.statusBits2To3 = static_cast<std::uint8_t>((s >> 2) & 0x3);
  r.statusBit4 = Bit(s, 4);
  r.statusBit7 = Bit(s, 7);
  // The block sits at 132 for Omega, whose 16 PID words end at 131. For Upsilon, with 32 words, it
  // sits at 164.
  getBytes(v.data(), kind == kKindOmega ? kRawBlock6Omega : kRawBlock6Upsilon, r.rawBlock6);
  DecodePidWords(v, r, 0x1);
}

}  // namespace

// Reads a big-endian 16-bit word at a byte offset into the view.
std::uint16_t StatusView::Word(int offset) const { return getU16be(data_, static_cast<std::size_t>(offset)); }

Ipv4 StatusView::Address(int offset) const {
  Ipv4 a{};
  getBytes(data_, static_cast<std::size_t>(offset), a);
  return a;
}

MacAddress StatusView::Mac() const {
  MacAddress m{};
  getBytes(data_, static_cast<std::size_t>(layout_->mac), m);
  return m;
}

// Unknown kinds give nullptr, which makes DecodeStatus return without touching the record. Seven
// kinds share the main layout.
const StatusLayout* StatusLayoutOfKind(unsigned kind) {
  switch (kind) {
    case kKindBeta: return &kBetaLayout;
    case kKindGamma: return &kGammaLayout;
    case kKindOmega: return &kOmegaLayout;
    case kKindDelta: return &kDeltaLayout;
    case kKindUpsilon: return &kUpsilonLayout;
    case kKindTau: return &kTauLayout;
    case kKindTheta:
    case kKindKappa:
    case kKindEpsilon:
    case kKindIota:
    case kKindLambda:
    case kKindZeta:
    case kKindSigma: return &kMainLayout;
    default: return nullptr;
  }
}

bool IdentifierMatchesKind(unsigned kind, std::uint8_t identifier) {
  switch (kind) {
    // Only the low nibble is checked, so both 0x02 and 0x12 match Beta.
    case kKindBeta: return (identifier & 0x0F) == 2;
    case kKindTheta: return identifier == 'g' || identifier == 'v';
    // 'v' is listed as kind 12 by discovery, so the kind-12 object must take it
    // too, or such a receiver could be found but never opened.
    case kKindIota: return identifier == 'f' || identifier == 'v';
    // Every other kind must lie above kKindAlpha and at most kKindSigma, and must be the kind that
    // KindFromStatusIdentifier derives from the identifier.
    default: return kind > kKindAlpha && kind <= kKindSigma && KindFromStatusIdentifier(identifier) == kind;
  }
}

void DecodeStatus(unsigned kind, std::span<const std::uint8_t> report, const Ipv4& receiverIp, bool fromRequest,
                  StatusRecord& record) {
  const StatusLayout* layout = StatusLayoutOfKind(kind);
  // A report shorter than the layout is ignored, and the record keeps its previous content.
  if (layout == nullptr || report.size() < static_cast<std::size_t>(layout->size)) return;
  // The view is cut to the layout size, so bytes beyond it are never read.
  const StatusView v(*layout, report.first(static_cast<std::size_t>(layout->size)));
  switch (kind) {
    case kKindBeta: DecodeBeta(v, receiverIp, Emplace<BetaStatus>(record)); break;
    case kKindGamma: DecodeGamma(v, receiverIp, Emplace<GammaStatus>(record)); break;
    case kKindDelta: DecodeDelta(v, receiverIp, Emplace<DeltaStatus>(record)); break;
    case kKindTau: DecodeTau(v, receiverIp, fromRequest, Emplace<TauStatus>(record)); break;
    case kKindOmega:
    case kKindUpsilon: DecodeWordTuned(v, receiverIp, kind, Emplace<WordTunedStatus>(record)); break;
    // Only main-layout kinds reach the default, because kinds without a layout returned earlier.
    default: DecodeMain(v, receiverIp, fromRequest, Emplace<ReceiverStatus>(record)); break;
  }
}

float VberFromReport(std::uint32_t mantissa, std::uint8_t exponent, bool multiply) {
  const double scale = std::pow(10.0, static_cast<double>(exponent));
  // For example, mantissa 12345 with exponent 7 gives 0.0012345 when dividing. With multiply set,
  // a large exponent can exceed the float range.
  const double value = multiply ? mantissa * scale : mantissa / scale;
  // A finite double beyond the float range has no float value.
  if (value > static_cast<double>(std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

float CnrFromVber(std::uint8_t codeRate, float vber) {
  // Only code rate 3, from code byte 2, is converted. Every other rate reports 100.
  if (codeRate != 3) return 100.0f;
  if (vber < 1e-8f) return 50.0f;
  if (vber > 0.01f) return 0.0f;
  // Between the bounds, 4 − 0.625·log10(vber). For example, 1e-4 gives 6.5 and 0.01 gives 5.25.
  return static_cast<float>(4.0 - 0.625 * std::log10(static_cast<double>(vber)));
}

// Code bytes 0, 1, 2, 4 and 6 map to one more than themselves. Any other byte, 3 and 5 included,
// maps to 0.
std::uint8_t CodeRateFromByte(std::uint8_t code) {
  switch (code) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    case 4: return 5;
    case 6: return 7;
    default: return 0;
  }
}

int SignalStrengthFromTable(int level, const int (&x)[4], const int (&y)[4]) {
  // 255 gives 0, and any level below the lowest threshold gives 110. Otherwise the level is
  // interpolated linearly, in integer arithmetic, within the segment whose upper bound it does not
  // exceed.
  if (level == 255) return 0;
  if (level < x[3]) return 110;
  for (int i = 0; i < 3; ++i) {
    if (x[i + 1] < level && level <= x[i]) {
      return y[i] + (level - x[i]) * (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
    }
  }
  return 0;
}

int CalcSignalStrengthForKind(unsigned kind, int v, int curve, bool zeroAt255, bool floorAbove250) {
  const bool mainFamily = kind == kKindTheta || (kind >= kKindKappa && kind <= kKindSigma);
  double s;
  if (mainFamily) {
    if (v == 255 && zeroAt255) return 0;
    s = 140.0 - v / 2.0;
  } else if (v >= 250) {
    s = floorAbove250 ? 3.0 : 0.0;
    if (curve == 1) s += 55;
    else if (curve == 2) s += 32;
    else if (curve == 4) s += 26;
  } else if (v < 65) {
    s = 100;
  } else {
    static constexpr int kX[] = {250, 220, 140, 120, 105, 80, 65};
    static constexpr int kY[] = {4, 35, 40, 60, 75, 95, 100};
    s = 0;
    // The first segment that holds v is taken, so a boundary value like 220 uses the upper segment
    // and gives 35. For example, v = 130 lies between 140 and 120, giving 40 + (-10 × 20) / (-20)
    // = 50.
    for (int i = 0; i + 1 < 7; ++i) {
      if (kX[i] >= v && kX[i + 1] <= v) {
        s = kY[i] + static_cast<double>(v - kX[i]) * (kY[i + 1] - kY[i]) / (kX[i + 1] - kX[i]);
        break;
      }
    }
    // Curves 1, 2 and 4 rescale with a floor, and curve 8 scales by 0.7. Any other curve leaves
    // the interpolated value as it is; v = 130 with curve 1 gives max(85, 58) = 85.
    switch (curve) {
      case 1: s = std::max(1.2 * s + 25, 58.0); break;
      case 2: s = std::max(1.1 * s + 16, 35.0); break;
      case 4: s = std::max(0.8 * s + 8, 29.0); break;
      case 8: s = 0.7 * s; break;
      default: break;
    }
  }
  // The value is truncated toward zero and capped at 100.
  const int result = static_cast<int>(s);
  return result > 100 ? 100 : result;
}

// Moves the non-empty PIDs among the first count entries, capped at 32, to the front in their
// original order, with their types. Every later slot becomes kEmptyPid with type 0, including
// slots beyond count. For example, {A, empty, B} with count 3 becomes {A, B, empty, …} and returns
// 2.
int CompactPids(std::array<std::uint16_t, 32>& pids, std::array<std::uint8_t, 32>& types, int count) {
  std::size_t next = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(count) && i < pids.size(); ++i) {
    if (pids[i] == kEmptyPid) continue;
    pids[next] = pids[i];
    types[next] = types[i];
    ++next;
  }
  const int kept = static_cast<int>(next);
  for (; next < pids.size(); ++next) {
    pids[next] = kEmptyPid;
    types[next] = 0;
  }
  return kept;
}

}  // namespace kt3
