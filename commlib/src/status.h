// SPDX-License-Identifier: Apache-2.0
// Status reports of every kind: where each kind keeps the fields that
// commands check, acceptance, and decoding into the kind's record.
//
// The status buffer keeps the datagram in wire order and every reader goes
// through the big-endian helpers; that yields exactly the values of a one-time
// conversion to host order, without a second conversion ever being possible.
#pragma once

#include <cstdint>
#include <span>

#include "kt3comm/records.h"

namespace kt3 {

enum class StatusFamily { Main, A, T, B };

// Offsets of the fields that opening and command confirmation read; -1 where
// a family does not report the field.
struct StatusLayout {
  StatusFamily family;
  int size;
  int identifier;
  int mac;
  int receiverIp;
  int subnetMask;
  int defaultGateway;
  int statusDestinationIp;
  int statusDestinationPort;
  int symbolRate;
  int lbandFrequency;
  int lnbState;
  int networkFlags;
  int listenPort;
  int camPrograms;
  int tuningWord;
  int pidWords;
  int pidWordCount;
};

// Null for kinds that have no status report (0, 1, 2 and above 15).
const StatusLayout* StatusLayoutOfKind(unsigned kind);

// Read access to a status report of a known layout.
class StatusView {
 public:
  StatusView(const StatusLayout& layout, std::span<const std::uint8_t> data) : layout_(&layout), data_(data) {}
  const StatusLayout& layout() const { return *layout_; }
  std::span<const std::uint8_t> data() const { return data_; }
  std::uint8_t Byte(int offset) const { return data_[static_cast<std::size_t>(offset)]; }
  std::uint16_t Word(int offset) const;
  Ipv4 Address(int offset) const;
  MacAddress Mac() const;
  // Fields; zero where the layout has none.
  Ipv4 ReceiverIp() const { return layout_->receiverIp < 0 ? Ipv4{} : Address(layout_->receiverIp); }
  Ipv4 SubnetMask() const { return Address(layout_->subnetMask); }
  Ipv4 DefaultGateway() const { return Address(layout_->defaultGateway); }
  Ipv4 StatusDestinationIp() const { return Address(layout_->statusDestinationIp); }
  std::uint16_t StatusDestinationPort() const { return Word(layout_->statusDestinationPort); }
  std::uint16_t SymbolRateKsps() const { return layout_->symbolRate < 0 ? 0 : Word(layout_->symbolRate); }
  std::uint16_t LbandFrequency100kHz() const { return layout_->lbandFrequency < 0 ? 0 : Word(layout_->lbandFrequency); }
  std::uint8_t LnbState() const { return layout_->lnbState < 0 ? 0 : Byte(layout_->lnbState); }
  std::uint8_t NetworkFlags() const { return Byte(layout_->networkFlags); }
  std::uint16_t ListenPort() const { return layout_->listenPort < 0 ? 0 : Word(layout_->listenPort); }
  std::uint16_t CamProgram(int i) const { return layout_->camPrograms < 0 ? 0 : Word(layout_->camPrograms + 2 * i); }
  std::uint16_t TuningWord() const { return layout_->tuningWord < 0 ? 0 : Word(layout_->tuningWord); }

 private:
  const StatusLayout* layout_;
  std::span<const std::uint8_t> data_;
};

// Whether the identifier byte names `kind` as its objects accept it (kind 3
// compares the low four bits only; kind 7 also takes 'v', and so does kind 12).
bool IdentifierMatchesKind(unsigned kind, std::uint8_t identifier);

// Decodes a report of `kind` (already accepted, of the kind's full size) into
// the kind's record. `receiverIp` is the object's address; a report obtained
// by a status request instead takes the address from the report and fills
// the auxiliary words.
void DecodeStatus(unsigned kind, std::span<const std::uint8_t> report, const Ipv4& receiverIp, bool fromRequest,
                  StatusRecord& record);

// VBER = mantissa / 10^exponent (kind 3 multiplies instead).
float VberFromReport(std::uint32_t mantissa, std::uint8_t exponent, bool multiply = false);
// CNR in dB from the VBER at rate 3/4; 100.0 (not available) otherwise.
float CnrFromVber(std::uint8_t codeRate, float vber);
// The code-rate byte as the numerator of 1/2, 2/3, 3/4, 5/6, 7/8; 0 = unsupported.
std::uint8_t CodeRateFromByte(std::uint8_t code);
// Signal strength from two four-point tables (the older kinds).
int SignalStrengthFromTable(int level, const int (&x)[4], const int (&y)[4]);
int CalcSignalStrengthForKind(unsigned kind, int agcLevel, int curve, bool zeroAt255, bool floorAbove250);

// Moves non-empty PIDs (with their types) to the front, in order.
int CompactPids(std::array<std::uint16_t, 32>& pids, std::array<std::uint8_t, 32>& types, int count);

}  // namespace kt3
