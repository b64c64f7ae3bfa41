// SPDX-License-Identifier: Apache-2.0
#include "network_tuning.h"

#include <cmath>
#include <iostream>

#include "bytes.h"
#include "command_confirm.h"
#include "kt3comm/kinds.h"
#include "kt3comm/validators.h"

namespace kt3 {

// ================================================================ network

NetworkForm NetworkFormOfKind(unsigned kind) {
  // Tau is tested before IsAuthenticatedKind, which also accepts it.
  if (kind == kKindTau) return NetworkForm::Tau48;
  if (IsAuthenticatedKind(kind)) return NetworkForm::Signed46;
  return NetworkForm::Plain22;
}

std::uint8_t NetworkFlagsByte(const NetworkSettings& settings) {
  // igmpFilter 1 gives 0x04, bit 2, which ParseNetworkCommand reads back.
  return static_cast<std::uint8_t>(settings.igmpFilter * 4);
}

// Each form places the same settings in its own order. Only Plain22 has a marker byte and a
// separate flags byte; the other two hold the flags in a 16-bit word. Signing is left to the
// caller.
std::vector<std::uint8_t> BuildNetworkCommand(NetworkForm form, const NetworkSettings& s) {
  const std::uint8_t flags = NetworkFlagsByte(s);
  std::vector<std::uint8_t> p;
  switch (form) {
    case NetworkForm::Plain22:
      p.assign(net22::kSize, 0);
      putBytes(p, net22::kStatusDestinationIp, s.statusDestinationIp);
      putBytes(p, net22::kSubnetMask, s.subnetMask);
      putBytes(p, net22::kDefaultGateway, s.defaultGateway);
      putU16be(p, net22::kStatusDestinationPort, s.statusDestinationPort);
      putBytes(p, net22::kReceiverIp, s.receiverIp);
      putU16be(p, net22::kListenPort, s.listenPort);
      p[net22::kMarker] = net22::kMarkerValue;
      p[net22::kFlags] = flags;
      break;
    case NetworkForm::Signed46:
      p.assign(net46::kSize, 0);
      putBytes(p, net46::kReceiverIp, s.receiverIp);
      putBytes(p, net46::kSubnetMask, s.subnetMask);
      putBytes(p, net46::kDefaultGateway, s.defaultGateway);
      putBytes(p, net46::kStatusDestinationIp, s.statusDestinationIp);
      putU16be(p, net46::kStatusDestinationPort, s.statusDestinationPort);
      putU16be(p, net46::kListenPort, s.listenPort);
      putU16be(p, net46::kFlagsWord, flags);
      break;
    case NetworkForm::Tau48:
      p.assign(net48::kSize, 0);
      putBytes(p, net48::kReceiverIp, s.receiverIp);
      putBytes(p, net48::kSubnetMask, s.subnetMask);
      putBytes(p, net48::kDefaultGateway, s.defaultGateway);
      putU16be(p, net48::kStatusDestinationPort, s.statusDestinationPort);
      putBytes(p, net48::kStatusDestinationIp, s.statusDestinationIp);
      putU16be(p, net48::kListenPort, s.listenPort);
      putU16be(p, net48::kFlagsWord, flags);
      break;
  }
  return p;
}

// Fills only the NetworkSettings fields the form carries. A size that does not match the form
// returns false before s or flags are touched.
bool ParseNetworkCommand(NetworkForm form, std::span<const std::uint8_t> p, NetworkSettings& s,
                         std::uint8_t& flags) {
  switch (form) {
    case NetworkForm::Plain22:
      if (p.size() != net22::kSize) return false;
      getBytes(p, net22::kStatusDestinationIp, s.statusDestinationIp);
      getBytes(p, net22::kSubnetMask, s.subnetMask);
      getBytes(p, net22::kDefaultGateway, s.defaultGateway);
      s.statusDestinationPort = getU16be(p, net22::kStatusDestinationPort);
      getBytes(p, net22::kReceiverIp, s.receiverIp);
      s.listenPort = getU16be(p, net22::kListenPort);
      flags = p[net22::kFlags];
      break;
    case NetworkForm::Signed46:
      if (p.size() != net46::kSize) return false;
      getBytes(p, net46::kReceiverIp, s.receiverIp);
      getBytes(p, net46::kSubnetMask, s.subnetMask);
      getBytes(p, net46::kDefaultGateway, s.defaultGateway);
      getBytes(p, net46::kStatusDestinationIp, s.statusDestinationIp);
      s.statusDestinationPort = getU16be(p, net46::kStatusDestinationPort);
      s.listenPort = getU16be(p, net46::kListenPort);
      flags = static_cast<std::uint8_t>(getU16be(p, net46::kFlagsWord));
      break;
    case NetworkForm::Tau48:
      if (p.size() != net48::kSize) return false;
      getBytes(p, net48::kReceiverIp, s.receiverIp);
      getBytes(p, net48::kSubnetMask, s.subnetMask);
      getBytes(p, net48::kDefaultGateway, s.defaultGateway);
      s.statusDestinationPort = getU16be(p, net48::kStatusDestinationPort);
      getBytes(p, net48::kStatusDestinationIp, s.statusDestinationIp);
      s.listenPort = getU16be(p, net48::kListenPort);
      flags = static_cast<std::uint8_t>(getU16be(p, net48::kFlagsWord));
      break;
  }
  // In every form, the IGMP filter is bit 2 of flags.
  s.igmpFilter = static_cast<std::uint8_t>((flags >> 2) & 1);
  return true;
}

ResultCode ValidateReceiverAddress(const Ipv4& ip, const Ipv4& mask) {
  bool hostPartZero = true;
  for (std::size_t i = 0; i < 4; ++i) {
    if ((ip[i] & static_cast<std::uint8_t>(~mask[i])) != 0) hostPartZero = false;
  }
  if (hostPartZero) return kNetworkNotConvertible;
  if (ip[0] == 0 || ip[0] >= 224) return kNetworkNotConvertible;
  // The subnet broadcast address has every host bit set.
  for (std::size_t i = 0; i < 4; ++i) {
    // Octets fully inside the network part have no host bits and are skipped. The first octet with
    // a host bit clear proves the address is not the broadcast one.
    if (mask[i] == 255) continue;
    const auto hostBits = static_cast<std::uint8_t>(~mask[i]);
    if ((ip[i] & hostBits) != hostBits) return kSuccess;
  }
  return kNetworkNotConvertible;
}

ResultCode ValidateStatusPort(std::uint16_t port) { return IsStatusPort(port) ? kSuccess : kNotAStatusPort; }

std::optional<std::uint16_t> StatusPortToFollow(const NetworkSettings& next) {
  // Listening anywhere else would leave the console deaf to a receiver that
  // took the change: it reports to the new destination port from then on.
  if (!IsStatusPort(next.statusDestinationPort)) return std::nullopt;
  return next.statusDestinationPort;
}

// The first failing check wins: address, then listen port, then status destination port.
ResultCode ValidateNetworkSettings(const NetworkSettings& s) {
  const ResultCode address = ValidateReceiverAddress(s.receiverIp, s.subnetMask);
  if (address != kSuccess) return address;
  const ResultCode listen = ValidateStatusPort(s.listenPort);
  if (listen != kSuccess) return listen;
  return ValidateStatusPort(s.statusDestinationPort);
}

namespace {

constexpr const char* kTauIpDiffers = "\n\nReceiver IP Pointer value is different\n\n";

bool FlagsShown(const StatusView& status, std::uint8_t commandFlags) {
  // Every flag bit the command sets must also be set in the status; extra status bits are ignored.
  // E.g. command 0x04 matches status 0x05 but not status 0x01.
  return (status.NetworkFlags() & commandFlags) == commandFlags;
}

}  // namespace

// Parses the sent packet with the kind's own network form and compares only what that kind's
// report can show. Tau compares receiver IP and listen port where its layout has them, other
// authenticated kinds compare the receiver IP, and all kinds compare the flags. A packet of the
// wrong size, or a status shorter than its layout, gives false.
bool MatchNetworkStatusOfKind(unsigned kind, const StatusView& status, std::span<const std::uint8_t> packet) {
  NetworkSettings sent;
  std::uint8_t flags = 0;
  if (!ParseNetworkCommand(NetworkFormOfKind(kind), packet, sent, flags)) return false;
  const StatusLayout& layout = status.layout();
  if (layout.size == 0 || status.data().size() < static_cast<std::size_t>(layout.size)) return false;
  if (kind == kKindTau) {
    // The kind-9 report has no field for the receiver's address or its
    // listen port in some layouts; a field that is not reported cannot be
    // compared, and refusing for it would fail every change.
    if (layout.receiverIp >= 0 && status.ReceiverIp() != sent.receiverIp) {
      std::cerr << kTauIpDiffers;
      return false;
    }
    if (layout.listenPort >= 0 && status.ListenPort() != sent.listenPort) return false;
    return FlagsShown(status, flags);
  }
  if (IsAuthenticatedKind(kind)) {
    if (layout.receiverIp >= 0 && status.ReceiverIp() != sent.receiverIp) return false;
    return FlagsShown(status, flags);
  }
  return FlagsShown(status, flags);
}

namespace {

// Checks the four fields compared here for every kind, then leaves the kind-specific ones to the
// device's MatchNetworkStatus.
bool NetworkShownByStatus(ReceiverDevice& device, const StatusView& status, const NetworkSettings& s,
                          std::span<const std::uint8_t> command) {
  if (status.data().size() < static_cast<std::size_t>(status.layout().size) || status.layout().size == 0) {
    return false;
  }
  if (status.DefaultGateway() != s.defaultGateway) return false;
  if (status.StatusDestinationIp() != s.statusDestinationIp) return false;
  if (status.StatusDestinationPort() != s.statusDestinationPort) return false;
  if (status.SubnetMask() != s.subnetMask) return false;
  return device.MatchNetworkStatus(status, command);
}

}  // namespace

// Refuses unidentified devices and invalid settings before anything is sent. It then sends the
// form for the kind, signed unless Plain22, and confirms the change from a status report.
ResultCode NetworkWrite(ReceiverDevice& device, const NetworkSettings& s) {
  const unsigned kind = device.kind();
  const NetworkForm form = NetworkFormOfKind(kind);
  // Kind 9 opened directly may be configured before it has identified itself.
  if (!device.identified() && !(form == NetworkForm::Tau48 && device.directMode()))
    return kNetworkNotIdentified;
  const ResultCode valid = ValidateNetworkSettings(s);
  if (valid != kSuccess) return valid;

  std::vector<std::uint8_t> command = BuildNetworkCommand(form, s);
  if (form != NetworkForm::Plain22) device.SignCommand(command);
  const ResultCode sent = device.transport().RetriedEchoWrite(kPortNetwork, command);
  if (sent != kSuccess) return sent;

  const Timing& timing = device.settings().timing;
  // Status mode confirms from the receiver's own reports; the branch below polls instead.
  if (device.statusMode()) {
    // Give the receiver time to apply the change; what arrives meanwhile at
    // the old port does not matter.
    (void)device.WaitFreshStatus(timing.confirmWaitMs);
    // The device moves to the new address and listens on the settings' listenPort; a listener
    // still open on the old port is closed first.
    device.SetIp(s.receiverIp);
    if (device.ListenerOpen()) device.StopListening();
    device.SetStatusPort(s.listenPort);
    const ResultCode listening = device.StartListening();
    // ListeningStarted decides which StartListening codes count as started.
    if (!ListeningStarted(listening)) return listening;
    // Waits for a fresh report, then for the next one, and compares against the latest.
    ResultCode r = device.WaitFreshStatus(timing.confirmWaitMs);
    if (r != kSuccess) return r;
    r = device.WaitStatus(timing.confirmWaitMs);
    if (r != kSuccess) return r;
    return NetworkShownByStatus(device, device.LatestStatus(), s, command) ? kSuccess
                                                                           : kNetworkReadBackDiffers;
  }

  // Direct mode: a receiver that obeys at once answers at its new address,
  // one that moves later still answers at the old one. Ask the new address
  // first and keep the old one when neither answers.
  const Ipv4 oldIp = device.ip();
  PolledStatus polled(kind);
  device.SetIp(s.receiverIp);
  ResultCode r = polled.Poll(device, timing.statusWaitMs);
  if (r != kSuccess && s.receiverIp != oldIp) {
    device.SetIp(oldIp);
    r = polled.Poll(device, timing.statusWaitMs);
    if (r == kSuccess) device.SetIp(s.receiverIp);
  }
  // When neither address answers, the device keeps its old address and the poll's error is
  // returned.
  if (r != kSuccess) {
    device.SetIp(oldIp);
    return r;
  }
  return NetworkShownByStatus(device, polled.View(), s, command) ? kSuccess : kNetworkReadBackDiffers;
}

// ================================================================ tuning

TuningForm TuningFormOfKind(unsigned kind) {
  // Omega and Upsilon take only a single tuning word; other authenticated kinds take the signed
  // form, and the rest take the plain one.
  if (kind == kKindOmega || kind == kKindUpsilon) return TuningForm::Word6;
  if (IsAuthenticatedKind(kind)) return TuningForm::Signed30;
  return TuningForm::Plain6;
}

// Polarization and band count only when exactly 1; the other settings count when nonzero. E.g. LNB
// power, horizontal, high band and tone give 0x47. kKindBeta keeps 0x07, Gamma, Delta and Tau also
// keep 0x07 (0x47 & 0x1F), and every other kind keeps 0x47.
std::uint8_t TuningFlagsByte(unsigned kind, const TuningSettings& s) {
  unsigned flags = 0;
  if (s.lnbPower != 0) flags |= 0x01;
  if (s.polarizationHorizontal == 1) flags |= 0x02;
  if (s.bandHigh == 1) flags |= 0x04;
  if (s.highVoltage != 0) flags |= 0x08;
  if (s.longLineCompensation != 0) flags |= 0x10;
  if (s.lowVoltage != 0) flags |= 0x20;
  if (s.tone44kHz != 0) flags |= 0x40;
  if (kind == kKindBeta) return static_cast<std::uint8_t>(flags & 0x07);
  if (kind == kKindGamma || kind == kKindDelta || kind == kKindTau)
    return static_cast<std::uint8_t>(flags & 0x1F);
  return static_cast<std::uint8_t>(flags & 0x7F);
}

// E.g. 27.5 at scale 1000 gives 27500.5 and stores 27500, and 1234.56 at scale 10 gives about
// 12346.1 and stores 12346. A negative or NaN result fails scaled >= 0 and stores 0.
std::uint16_t ScaledTuningValue(float value, float scale) {
  // Rounded half up by adding 0.5 before truncation; a value outside 16 bits
  // (or not a number) is pinned so that the conversion stays defined.
  const double scaled = static_cast<double>(value * scale) + 0.5;
  if (!(scaled >= 0)) return 0;
  if (scaled >= 65535.0) return 65535;
  return static_cast<std::uint16_t>(scaled);
}

// The signed form reuses the plain form's offsets for rate, frequency, flags and marker and only
// adds loFrequency, so both forms share one path.
std::vector<std::uint8_t> BuildTuningCommand(TuningForm form, unsigned kind, const TuningSettings& s) {
  std::vector<std::uint8_t> p(form == TuningForm::Signed30 ? tune30::kSize : tune6::kSize, 0);
  putU16be(p, tune6::kSymbolRateKsps, ScaledTuningValue(s.symbolRate, 1000.0F));
  putU16be(p, tune6::kLband100kHz, ScaledTuningValue(s.lbandFrequency, 10.0F));
  p[tune6::kFlags] = TuningFlagsByte(kind, s);
  p[tune6::kMarker] = tune6::kMarkerValue;
  if (form == TuningForm::Signed30) putU16be(p, tune30::kLoFrequency, s.loFrequency);
  return p;
}

bool ParseTuningCommand(TuningForm form, std::span<const std::uint8_t> p, TuningValues& v) {
  const std::size_t size = form == TuningForm::Signed30 ? tune30::kSize : tune6::kSize;
  // Word6 has no such command and always fails; a plain command reports loFrequency 0.
  if (form == TuningForm::Word6 || p.size() != size) return false;
  v.symbolRateKsps = getU16be(p, tune6::kSymbolRateKsps);
  v.lband100kHz = getU16be(p, tune6::kLband100kHz);
  v.flags = p[tune6::kFlags];
  v.loFrequency = form == TuningForm::Signed30 ? getU16be(p, tune30::kLoFrequency) : 0;
  return true;
}

std::vector<std::uint8_t> BuildTuningWordCommand(std::uint16_t word) {
  std::vector<std::uint8_t> p(tuneword::kSize, 0);
  putU16be(p, tuneword::kWord, word);
  return p;
}

// A loose match: the symbol rate must be within 10 and the frequency within 100 of what was sent,
// in the command's units. E.g. sent 27500 with 27491 reported passes, while 27489 fails.
bool TuningShownByStatus(const StatusView& status, const TuningValues& sent) {
  const int symbolRate = status.SymbolRateKsps();
  const int frequency = status.LbandFrequency100kHz();
  return std::abs(symbolRate - int{sent.symbolRateKsps}) <= 10 &&
         std::abs(frequency - int{sent.lband100kHz}) <= 100;
}

namespace {

// The status waits after a change: twice for a fresh report (the first may
// still show the old values), then the next one.
ResultCode WaitForChangedStatus(ReceiverDevice& device) {
  const int wait = device.settings().timing.confirmWaitMs;
  ResultCode r = device.WaitFreshStatus(wait);
  if (r != kSuccess) return r;
  r = device.WaitFreshStatus(wait);
  if (r != kSuccess) return r;
  return device.WaitStatus(wait);
}

ResultCode TuningWordWrite(ReceiverDevice& device, std::uint16_t word) {
  const std::vector<std::uint8_t> command = BuildTuningWordCommand(word);
  // The word command is sent unsigned and must come back exactly as the report's tuning word.
  const ResultCode sent = device.transport().RetriedEchoWrite(kPortTuning, command);
  if (sent != kSuccess) return sent;
  const ResultCode r = WaitForChangedStatus(device);
  if (r != kSuccess) return r;
  return device.LatestStatus().TuningWord() == word ? kSuccess : kTuningReadBackDiffers;
}

// A Word6 kind is refused with kRecordOfOtherKind before anything is sent.
ResultCode TuningSettingsWrite(ReceiverDevice& device, const TuningSettings& settings) {
  const unsigned kind = device.kind();
  const TuningForm form = TuningFormOfKind(kind);
  if (form == TuningForm::Word6) return kRecordOfOtherKind;
  std::vector<std::uint8_t> command = BuildTuningCommand(form, kind, settings);
  if (form == TuningForm::Signed30) device.SignCommand(command);
  const ResultCode sent = device.transport().RetriedEchoWrite(kPortTuning, command);
  if (sent != kSuccess) return sent;
  TuningValues values;
  // The comparison uses the values actually sent, after rounding and clamping, rather than the
  // floats in settings.
  ParseTuningCommand(form, command, values);

  // Kind 7 is always asked for reports, also when it sends them on its own.
  if (device.statusMode() && kind != kKindTheta) {
    const ResultCode r = WaitForChangedStatus(device);
    if (r != kSuccess) return r;
    return TuningShownByStatus(device.LatestStatus(), values) ? kSuccess : kTuningReadBackDiffers;
  }
  PolledStatus polled(kind);
  // Makes up to timing.attempts polls, and a poll that answers with non-matching values also uses
  // up a round. With 0 attempts, the result is kTuningReadBackDiffers at once.
  for (int round = 0; round < device.settings().timing.attempts; ++round) {
    if (polled.Poll(device, device.settings().timing.statusWaitMs) == kSuccess &&
        TuningShownByStatus(polled.View(), values)) {
      return kSuccess;
    }
  }
  return kTuningReadBackDiffers;
}

}  // namespace

// The request must fit the kind: a word for a Word6 kind, settings otherwise. A mismatch in either
// direction gives kRecordOfOtherKind without sending anything.
ResultCode TuningWrite(ReceiverDevice& device, const TuningRequest& request) {
  if (!device.identified()) return kTuningNotIdentified;
  const bool wordKind = TuningFormOfKind(device.kind()) == TuningForm::Word6;
  if (const auto* word = std::get_if<std::uint16_t>(&request)) {
    return wordKind ? TuningWordWrite(device, *word) : kRecordOfOtherKind;
  }
  return TuningSettingsWrite(device, std::get<TuningSettings>(request));
}

}  // namespace kt3
