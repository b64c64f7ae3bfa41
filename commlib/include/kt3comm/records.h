// SPDX-License-Identifier: Apache-2.0
// Plain records that cross the flat interface, in the receiver system's field
// order. Addresses are four octets, first octet first; numbers in host order.
#pragma once

#include <array>
#include <cstdint>
#include <variant>

namespace kt3 {

using Ipv4 = std::array<std::uint8_t, 4>;
using MacAddress = std::array<std::uint8_t, 6>;

// All 13 bits of a PID set: 0x1FFF is the largest value a 13-bit PID field can hold.
inline constexpr std::uint16_t kEmptyPid = 0x1FFF;
// Caps DeviceList::devices; 256 does not fit in a byte, which is why the list's count is 16 bits
// wide.
inline constexpr int kMaxDevices = 256;

// ---------------------------------------------------------------- identity
struct DeviceInfo {
  // The defaulted equality compares all four fields, so the same address and MAC heard on another
  // status port or with another kind counts as a different device.
  Ipv4 ip{};
  MacAddress mac{};
  std::uint16_t statusPort = 0;
  std::uint16_t kind = 0;

  bool operator==(const DeviceInfo&) const = default;
};

// The array always holds kMaxDevices entries, value-initialised to zeros, whatever count says.
struct DeviceList {
  std::uint16_t count = 0;
  std::array<DeviceInfo, kMaxDevices> devices{};
};

// ---------------------------------------------------------------- status
struct PidEntry {
  // Pairs a PID with its mask; ReceiverStatus keeps 32 of these in pidEntries, beside its plain
  // pids array.
  std::uint16_t pid = 0;
  std::uint16_t mask = 0;

  bool operator==(const PidEntry&) const = default;
};

// An address and port pair; the friend defaulted equality lets arrays of these compare element by
// element inside the enclosing records' own defaulted equality, as in PidTableMasks.
struct DestinationEntry {
  Ipv4 ip{};
  std::uint16_t port = 0;
  friend bool operator==(const DestinationEntry&, const DestinationEntry&) = default;
};

// Decoded status report of the main family (kinds 7 and 10 to 15).
struct ReceiverStatus {
  std::uint8_t versionHigh = 0;
  std::uint8_t versionLow = 0;
  std::uint16_t microVersion = 0;
  std::uint8_t igmpFilter = 0;
  Ipv4 receiverIp{};
  Ipv4 statusDestinationIp{};
  Ipv4 subnetMask{};
  Ipv4 defaultGateway{};
  std::uint16_t statusDestinationPort = 0;
  MacAddress mac{};
  float symbolRate = 0;      // Msps
  float lbandFrequency = 0;  // MHz
  std::uint8_t polarizationHorizontal = 0;
  std::uint8_t bandHigh = 0;
  std::uint8_t lnbPower = 0;
  // Because the five rates are n/(n+1), the numerator alone names the rate: 5 means 5/6, 7 means
  // 7/8.
  std::uint8_t codeRate = 0;  // numerator of 1/2, 2/3, 3/4, 5/6, 7/8; 0 = unsupported
  std::uint8_t longLineCompensation = 0;
  std::uint8_t highVoltage = 0;
  std::uint8_t lowVoltage = 0;
  std::uint8_t tone44kHz = 0;
  std::uint8_t signalStrength = 0;  // %; derived by the console for this family
  std::uint8_t signalLock = 0;
  std::uint8_t dataLock = 0;
  std::uint8_t lnbFault = 0;
  float vber = 0;
  std::uint8_t agcLevel = 0;
  std::uint8_t tunerByte73 = 0;
  std::uint8_t tunerByte80High = 0;
  std::uint8_t tunerByte80Low = 0;
  std::uint8_t tunerByte74 = 0;
  std::uint8_t tunerByte75 = 0;
  // Signed, unlike the tuner bytes around it, so negative offsets can be held.
  std::int16_t frequencyOffset = 0;
  std::uint8_t tunerByte78 = 0;
  std::uint8_t tunerByte79 = 0;
  std::uint8_t tunerByte80 = 0;
  std::uint8_t tunerByte81 = 0;
  // Test for exactly 100.0 before showing or averaging this value, or the placeholder passes for a
  // real reading.
  float cnr = 0;  // dB; 100.0 = not available
  std::uint8_t uncorrectables = 0;
  std::uint8_t tunerByte73Copy = 0;
  std::uint16_t camState = 0;
  std::array<std::uint8_t, 32> leadingBytes{};
  std::uint16_t ethPacketsSent = 0;
  std::uint16_t ethPacketsReceived = 0;
  std::uint16_t dvbNotDescrambled = 0;
  std::uint16_t ethPacketsDropped = 0;
  std::uint16_t ethReceiveErrors = 0;
  std::uint16_t dvbDescrambled = 0;
  std::uint16_t dvbBadSync = 0;
  std::uint16_t dvbAccepted = 0;
  std::array<std::uint16_t, 16> auxWords{};
  std::uint16_t listenPort = 0;
  std::uint16_t loFrequency = 0;  // MHz
  // The 32 PID slots run in parallel with pidTypes by index; pidCount is a signed 32-bit number
  // here, while the PID table records hold an unsigned one.
  std::array<std::uint16_t, 32> pids{};
  std::array<std::uint8_t, 32> pidTypes{};
  std::int32_t pidCount = 0;
  std::array<PidEntry, 32> pidEntries{};
  // Sixteen destinations, as many as the bits in each 16-bit destinationMasks word of
  // PidTableMasks.
  std::array<DestinationEntry, 16> destinations{};
  // Parallel by index with camProgramInfo, 16 each, the same shape as CamProgramList.
  std::array<std::uint16_t, 16> camPrograms{};
  std::array<std::uint16_t, 16> camProgramInfo{};
};

// The older kinds decode into records of their own layout. Kinds 4 and 6 are
// the ones the console shows; 3, 5, 8 and 9 are served by the library only.
struct BetaStatus {  // kind 3
  std::uint8_t versionHigh = 0, versionLow = 0;
  std::uint16_t microVersion = 0;
  Ipv4 receiverIp{}, statusDestinationIp{}, subnetMask{}, defaultGateway{};
  std::uint16_t statusDestinationPort = 0;
  MacAddress mac{};
  // Each of the older records has statusWordFlag, which ReceiverStatus lacks; of them only
  // TauStatus carries a CNR.
  std::uint8_t statusWordFlag = 0;
  float symbolRate = 0, lbandFrequency = 0;
  std::uint8_t polarizationHorizontal = 0, bandHigh = 0, lnbPower = 0, codeRate = 0;
  std::uint8_t signalStrength = 0, signalLock = 0, dataLock = 0, lnbFault = 0;
  float vber = 0;
  std::uint8_t uncorrectables = 0;
  std::array<std::uint16_t, 32> pids{};
  std::array<std::uint8_t, 32> pidTypes{};
  std::int32_t pidCount = 0;
  std::array<std::uint8_t, 8> rawBlock8{};
  std::array<std::uint8_t, 32> leadingBytes{};
  std::uint16_t ethPacketsSent = 0, ethPacketsReceived = 0, dvbNotDescrambled = 0, ethPacketsDropped = 0;
  std::uint16_t ethReceiveErrors = 0, dvbDescrambled = 0, dvbBadSync = 0, dvbAccepted = 0;
};

// Beta's fields plus longLineCompensation and highVoltage, and a rawBlock6 ahead of rawBlock8.
struct GammaStatus {  // kind 4
  std::uint8_t versionHigh = 0, versionLow = 0;
  std::uint16_t microVersion = 0;
  Ipv4 receiverIp{}, statusDestinationIp{}, subnetMask{}, defaultGateway{};
  std::uint16_t statusDestinationPort = 0;
  MacAddress mac{};
  std::uint8_t statusWordFlag = 0;
  float symbolRate = 0, lbandFrequency = 0;
  std::uint8_t polarizationHorizontal = 0, bandHigh = 0, lnbPower = 0, codeRate = 0;
  std::uint8_t longLineCompensation = 0, highVoltage = 0;
  std::uint8_t signalStrength = 0, signalLock = 0, dataLock = 0, lnbFault = 0;
  float vber = 0;
  std::uint8_t uncorrectables = 0;
  std::array<std::uint16_t, 32> pids{};
  std::array<std::uint8_t, 32> pidTypes{};
  std::int32_t pidCount = 0;
  std::array<std::uint8_t, 6> rawBlock6{};
  std::array<std::uint8_t, 8> rawBlock8{};
  std::array<std::uint8_t, 32> leadingBytes{};
  std::uint16_t ethPacketsSent = 0, ethPacketsReceived = 0, dvbNotDescrambled = 0, ethPacketsDropped = 0;
  std::uint16_t ethReceiveErrors = 0, dvbDescrambled = 0, dvbBadSync = 0, dvbAccepted = 0;
};

// Adds igmpFilter to Gamma's fields, moves codeRate after highVoltage and places rawBlock8 before
// rawBlock6; member order differs from GammaStatus although the field set is nearly the same.
struct DeltaStatus {  // kind 6
  std::uint8_t versionHigh = 0, versionLow = 0;
  std::uint16_t microVersion = 0;
  std::uint8_t igmpFilter = 0;
  Ipv4 receiverIp{}, statusDestinationIp{}, subnetMask{}, defaultGateway{};
  std::uint16_t statusDestinationPort = 0;
  MacAddress mac{};
  std::uint8_t statusWordFlag = 0;
  float symbolRate = 0, lbandFrequency = 0;
  std::uint8_t polarizationHorizontal = 0, bandHigh = 0, lnbPower = 0;
  std::uint8_t longLineCompensation = 0, highVoltage = 0;
  std::uint8_t codeRate = 0;
  std::uint8_t signalStrength = 0, signalLock = 0, dataLock = 0, lnbFault = 0;
  float vber = 0;
  std::uint8_t uncorrectables = 0;
  std::array<std::uint16_t, 32> pids{};
  std::array<std::uint8_t, 32> pidTypes{};
  std::int32_t pidCount = 0;
  std::array<std::uint8_t, 8> rawBlock8{};
  std::array<std::uint8_t, 6> rawBlock6{};
  std::array<std::uint8_t, 32> leadingBytes{};
  std::uint16_t ethPacketsSent = 0, ethPacketsReceived = 0, dvbNotDescrambled = 0, ethPacketsDropped = 0;
  std::uint16_t ethReceiveErrors = 0, dvbDescrambled = 0, dvbBadSync = 0, dvbAccepted = 0;
};

// Kind 9 decodes into this record; RequestStatus has an overload taking it, and it alone of the
// older records has cnr, tunerByte75, 32-bit longCounters and two trailing words.
struct TauStatus {  // kind 9
  std::uint8_t versionHigh = 0, versionLow = 0;
  std::uint16_t microVersion = 0;
  std::uint8_t igmpFilter = 0;
  Ipv4 receiverIp{}, statusDestinationIp{}, subnetMask{}, defaultGateway{};
  std::uint16_t statusDestinationPort = 0;
  MacAddress mac{};
  std::uint8_t statusWordFlag = 0;
  float symbolRate = 0, lbandFrequency = 0;
  std::uint8_t polarizationHorizontal = 0, bandHigh = 0, lnbPower = 0, codeRate = 0;
  std::uint8_t longLineCompensation = 0, highVoltage = 0;
  std::uint8_t signalStrength = 0, signalLock = 0, dataLock = 0, lnbFault = 0;
  float vber = 0;
  float cnr = 0;
  std::uint8_t uncorrectables = 0;
  std::uint8_t tunerByte75 = 0;
  std::array<std::uint16_t, 32> pids{};
  std::array<std::uint8_t, 32> pidTypes{};
  std::int32_t pidCount = 0;
  std::array<std::uint8_t, 6> rawBlock6{};
  std::array<std::uint8_t, 8> rawBlock8{};
  std::array<std::uint8_t, 32> leadingBytes{};
  std::uint16_t ethPacketsSent = 0, ethPacketsReceived = 0, dvbNotDescrambled = 0, ethPacketsDropped = 0;
  std::uint16_t ethReceiveErrors = 0, dvbDescrambled = 0, dvbBadSync = 0, dvbAccepted = 0;
  // Eight 32-bit counters, wider than the 16-bit Ethernet and DVB counters above them.
  std::array<std::uint32_t, 8> longCounters{};
  std::uint16_t word176 = 0, word178 = 0;
};

// Kinds 5 and 8 report a tuning word and levels instead of symbol rate and L-band frequency.
struct WordTunedStatus {  // kinds 5 and 8
  std::uint8_t versionHigh = 0, versionLow = 0;
  std::uint16_t microVersion = 0;
  std::uint8_t igmpFilter = 0;
  Ipv4 receiverIp{}, statusDestinationIp{}, subnetMask{}, defaultGateway{};
  std::uint16_t statusDestinationPort = 0;
  MacAddress mac{};
  std::uint8_t statusWordFlag = 0;
  // Signed here, while SetTuning takes the word as std::uint16_t, so a negative value passed on
  // converts modulo 65536: -1 becomes 65535.
  std::int16_t tuningWord = 0;
  std::uint8_t statusByte = 0, modeCode = 0, byte62 = 0, byte63 = 0;
  float levelB = 0, levelA = 0, scaledWord68 = 0, scaledWord70 = 0, scaledWord72 = 0;
  std::int16_t word74 = 0, word76 = 0, word78 = 0;
  std::uint8_t statusBit0 = 0, statusBit1 = 0, statusBits2To3 = 0, statusBit4 = 0, statusBit7 = 0;
  std::array<std::uint16_t, 32> pids{};
  std::array<std::uint8_t, 32> pidTypes{};
  std::int32_t pidCount = 0;
  // Only rawBlock6 here; this is the one older record without rawBlock8.
  std::array<std::uint8_t, 6> rawBlock6{};
  std::array<std::uint8_t, 32> leadingBytes{};
  std::uint16_t ethPacketsSent = 0, ethPacketsReceived = 0, dvbNotDescrambled = 0, ethPacketsDropped = 0;
  std::uint16_t ethReceiveErrors = 0, dvbDescrambled = 0, dvbBadSync = 0, dvbAccepted = 0;
};

// Whatever record the receiver's kind decodes into.
using StatusRecord =
    std::variant<ReceiverStatus, BetaStatus, GammaStatus, DeltaStatus, TauStatus, WordTunedStatus>;

// ---------------------------------------------------------------- network and tuning
struct NetworkSettings {
  // Unlike the status records, receiverIp comes after statusDestinationPort, and listenPort is
  // included; defaulted equality compares all seven fields.
  Ipv4 statusDestinationIp{};
  Ipv4 subnetMask{};
  Ipv4 defaultGateway{};
  std::uint16_t statusDestinationPort = 0;
  Ipv4 receiverIp{};
  std::uint16_t listenPort = 0;
  std::uint8_t igmpFilter = 0;

  bool operator==(const NetworkSettings&) const = default;
};

struct TuningSettings {
  float lbandFrequency = 0;  // MHz
  float symbolRate = 0;      // Msps
  // These three switches are 32-bit here but bytes in the status records, so values copied from a
  // report widen without loss.
  std::uint32_t lnbPower = 0;
  std::uint32_t bandHigh = 0;
  std::uint32_t polarizationHorizontal = 0;
  std::uint8_t highVoltage = 0;
  std::uint8_t longLineCompensation = 0;
  std::uint8_t lowVoltage = 0;
  std::uint8_t tone44kHz = 0;
  // ReceiverStatus is the only status record that also carries loFrequency, lowVoltage and
  // tone44kHz, so it alone can refill every field here.
  std::uint16_t loFrequency = 0;  // MHz

  bool operator==(const TuningSettings&) const = default;
};

// ---------------------------------------------------------------- PID table
enum class PidLayout { Masks, PerPidDestination, List };

// Same kinds as ReceiverStatus; each PID slot has a 16-bit destinationMasks word, and the 16
// destinations are listed once.
struct PidTableMasks {  // kinds 7, 10 to 15
  std::array<std::uint16_t, 32> pids{};
  std::array<std::uint8_t, 32> pidTypes{};
  std::array<std::uint16_t, 32> destinationMasks{};
  std::array<DestinationEntry, 16> destinations{};

  bool operator==(const PidTableMasks&) const = default;
};

// Each of the 32 PID slots has its own DestinationEntry instead of a mask.
struct PidTablePerPid {  // kinds 6 and 8
  std::array<std::uint16_t, 32> pids{};
  std::array<DestinationEntry, 32> pidDestinations{};
  std::array<std::uint8_t, 32> pidTypes{};
  std::uint32_t pidCount = 0;

  bool operator==(const PidTablePerPid&) const = default;
};

// No destinations at all: just PIDs, their types and a count.
struct PidTableList {  // kinds 3, 4, 5 and 9
  std::array<std::uint16_t, 32> pids{};
  std::array<std::uint8_t, 32> pidTypes{};
  std::uint32_t pidCount = 0;

  bool operator==(const PidTableList&) const = default;
};

using PidTable = std::variant<PidTableMasks, PidTablePerPid, PidTableList>;

// ---------------------------------------------------------------- PAT and CAM
struct PatTable {
  // Parallel by index: programNumbers[i] pairs with pmtPids[i], 16 entries.
  std::array<std::uint16_t, 16> programNumbers{};
  std::array<std::uint16_t, 16> pmtPids{};

  bool operator==(const PatTable&) const = default;
};

struct CamProgramList {
  std::array<std::uint16_t, 16> camPrograms{};
  std::array<std::uint16_t, 16> camProgramInfo{};  // filled by reads, never sent

  // Equality also compares camProgramInfo, so a list read back differs from the one set whenever
  // the read filled that field with values the set list did not have.
  bool operator==(const CamProgramList&) const = default;
};

// ---------------------------------------------------------------- fixed keys
struct FixedKeyTable {
  // 64 eight-byte keys, indexed in parallel with keyParities and keyPids.
  std::array<std::array<std::uint8_t, 8>, 64> keys{};
  // A 32-bit word per key for a one-bit choice.
  std::array<std::uint32_t, 64> keyParities{};  // 1 odd, 0 even
  std::array<std::uint16_t, 64> keyPids{};

  bool operator==(const FixedKeyTable&) const = default;
};

// ---------------------------------------------------------------- IP remap
struct IpRemapRule {
  std::uint8_t action = 0;  // 0 none, 1 normal, 2 forward, 3 discard
  std::uint8_t ttl = 0;
  // The rule's mask travels as a full four-octet address, not a prefix length.
  Ipv4 originalIp{};
  Ipv4 newIp{};
  Ipv4 mask{};

  bool operator==(const IpRemapRule&) const = default;
};

struct IpRemapTable {
  std::uint8_t remapEnabled = 0;
  std::array<IpRemapRule, 16> rules{};

  bool operator==(const IpRemapTable&) const = default;
};

// ---------------------------------------------------------------- traps
struct TrapSettings {
  std::uint16_t monitoringInterval = 0;
  Ipv4 trapIp{};
  std::uint16_t trapPort = 0;
  // Four on/off trap switches; all but dataLockTrap have a threshold below, and the thresholds
  // differ in width: vber and Ethernet 16 bits, uncorrectables 32.
  std::uint8_t dataLockTrap = 0;
  std::uint8_t ethTxErrorTrap = 0;
  std::uint8_t tsUncorrectablesTrap = 0;
  std::uint8_t vberTrap = 0;
  std::uint16_t vberThreshold = 0;
  std::uint32_t tsUncorrectablesThreshold = 0;
  std::uint16_t ethTxErrorThreshold = 0;

  bool operator==(const TrapSettings&) const = default;
};

}  // namespace kt3
