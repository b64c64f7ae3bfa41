// SPDX-License-Identifier: Apache-2.0
#include "device_classes.h"

namespace kt3 {
namespace {

// Capacity of the probe's status buffer; a report whose kind needs more bytes cannot pass the
// probe's length check.
constexpr int kProbeStatusSize = 426;
// Byte naming the kind in every report the probe examines; a datagram of 32 bytes or fewer has no
// such byte.
constexpr int kIdentifierOffset = 32;
// Start of six identifying bytes in Gamma reports; Omega uses this offset too.
constexpr int kStatusIdBytesGamma = 132;
// Start of six identifying bytes in Delta reports; Upsilon uses this offset too.
constexpr int kStatusIdBytesDelta = 164;

// Status request with the acceptance of the main family and kind 9: the MAC
// address and identifier must be this receiver's.
ResultCode RequestReport(ReceiverDevice& device, std::span<std::uint8_t> buffer, int timeoutMs) {
  const StatusLayout* layout = StatusLayoutOfKind(device.kind());
  // `buffer` must be exactly the kind's report size; a kind without a layout always fails.
  if (layout == nullptr || buffer.size() != static_cast<std::size_t>(layout->size)) return kFailure;
  device.clock().SleepMs(device.settings().timing.pollPauseMs);
  // The callback judges the reply already in `buffer`: a known MAC that differs, or an identifier
  // of another kind, makes the reply count as another receiver's.
  return device.transport().StatusRequest(buffer, timeoutMs, [&](int) -> ResultCode {
    const StatusView view(*layout, buffer);
    if (device.macKnown() && view.Mac() != device.mac()) return kStatusRequestOtherReceiver;
    if (!IdentifierMatchesKind(device.kind(), view.Byte(layout->identifier)))
      return kStatusRequestOtherReceiver;
    return kSuccess;
  });
}

// Decodes into `record` from a scratch buffer, so acceptedStatus_ and the status time stay as they
// were.
ResultCode RequestAndDecode(ReceiverDevice& device, StatusRecord& record, int timeoutMs) {
  const StatusLayout* layout = StatusLayoutOfKind(device.kind());
  if (layout == nullptr) return kFailure;
  device.clock().SleepMs(device.settings().timing.pollPauseMs);
  std::vector<std::uint8_t> scratch(static_cast<std::size_t>(layout->size));
  // Virtual: TauDevice and EpsilonDevice route this through RequestReport.
  const ResultCode result = device.PollStatus(scratch, timeoutMs);
  if (result != kSuccess) return result;
  // The `true` here and the `false` in GetStatus are the only difference between decoding a
  // requested and a listened report.
  DecodeStatus(device.kind(), scratch, device.ip(), true, record);
  return kSuccess;
}

}  // namespace

// ---------------------------------------------------------------- probe

ProbeDevice::ProbeDevice(const LibrarySettings& settings) : ReceiverDevice(0, kProbeStatusSize, settings) {}

// Sets kind_ from the report, so after a true return StatusLayoutOfKind and the size checks use
// the learned kind.
bool ProbeDevice::AcceptStatus() {
  const int length = ReceivedLength();
  if (length <= kIdentifierOffset) {
    SetKind(kKindUnknown);
    return false;
  }
  const std::span<std::uint8_t> buffer = statusBuffer();
  // E.g. a 33-byte datagram passes the first check but is still refused unless its kind's report
  // is exactly 33 bytes.
  const DeviceKind kind = KindFromStatusIdentifier(buffer[kIdentifierOffset]);
  // Only a datagram of the full size of the kind it names is a report; a
  // shorter one would leave the MAC address to bytes of an earlier datagram.
  if (kind == kKindUnknown || length != StatusSizeOfKind(kind)) {
    SetKind(kKindUnknown);
    return false;
  }
  MacAddress mac{};
  const int macOffset = MacOffsetOfKind(kind);
  std::copy(buffer.begin() + macOffset, buffer.begin() + macOffset + 6, mac.begin());
  // A receiver named by its MAC address must be that receiver, not another
  // one that happens to report from the same address.
  if (macKnown() && mac != this->mac()) return false;
  SetKind(kind);
  // Unlike the base AcceptStatus, nothing is copied to acceptedStatus_.
  SetIp(LastSource());
  // Taken as it stands; opening checks it when it identifies the receiver.
  ForceMac(mac);
  return true;
}

// ---------------------------------------------------------------- reporting kinds

ResultCode ReportingDevice::GetStatus(StatusRecord& record) {
  // A report older than the freshness limit is not decoded at all.
  if (!IsStatusFresh()) return kFailure;
  const StatusView latest = LatestStatus();
  // Empty only when the kind has no layout or a too-short accepted buffer (see LatestStatus).
  if (latest.data().empty()) return kKindMismatch;
  DecodeStatus(kind(), latest.data(), ip(), false, record);
  return kSuccess;
}

// The PidTable alternative the kind's reply is read into: per-PID for Delta and Upsilon, a list
// for Beta, Gamma, Omega and Tau, masks for every other kind.
std::unique_ptr<PidTable> ReportingDevice::NewPidTableBuffer() {
  switch (kind()) {
    case kKindDelta:
    case kKindUpsilon:
      return std::make_unique<PidTable>(PidTablePerPid{});
    case kKindBeta:
    case kKindGamma:
    case kKindOmega:
    case kKindTau:
      return std::make_unique<PidTable>(PidTableList{});
    default:
      return std::make_unique<PidTable>(PidTableMasks{});
  }
}

// Reporting kinds keep nothing from a PID table reply.
void ReportingDevice::StorePidTableReply(std::span<const std::uint8_t>) {}

bool FrequencyTunedDevice::MatchTuningFlags(const StatusView& status, std::span<const std::uint8_t> packet) {
  constexpr std::size_t kFlagsOffset = 4;
  // Byte 4 of the packet must equal the report's LNB state; a packet of 4 bytes or fewer never
  // matches.
  return packet.size() > kFlagsOffset && status.LnbState() == packet[kFlagsOffset];
}

// Each constructor passes its kind's report size, which AcceptStatus later requires of every
// datagram.
BetaDevice::BetaDevice(const LibrarySettings& s, Mode m)
    : FrequencyTunedDevice(kKindBeta, StatusSizeOfKind(kKindBeta), s, m) {}
GammaDevice::GammaDevice(const LibrarySettings& s, Mode m)
    : FrequencyTunedDevice(kKindGamma, StatusSizeOfKind(kKindGamma), s, m) {}
DeltaDevice::DeltaDevice(const LibrarySettings& s, Mode m)
    : FrequencyTunedDevice(kKindDelta, StatusSizeOfKind(kKindDelta), s, m) {}
TauDevice::TauDevice(const LibrarySettings& s, Mode m)
    : FrequencyTunedDevice(kKindTau, StatusSizeOfKind(kKindTau), s, m) {}
// `kind` lets ThetaDevice, KappaDevice and their subclasses reuse this class under their own kind.
EpsilonDevice::EpsilonDevice(const LibrarySettings& s, Mode m, unsigned kind)
    : FrequencyTunedDevice(kind, StatusSizeOfKind(kind), s, m) {}
OmegaDevice::OmegaDevice(const LibrarySettings& s, Mode m)
    : WordTunedDevice(kKindOmega, StatusSizeOfKind(kKindOmega), s, m) {}
UpsilonDevice::UpsilonDevice(const LibrarySettings& s, Mode m)
    : WordTunedDevice(kKindUpsilon, StatusSizeOfKind(kKindUpsilon), s, m) {}

// Points into the latest accepted report; PollLatestStatus replaces that storage, so the pointer
// must not be kept past it. Null when fewer than 138 bytes are held.
const std::uint8_t* GammaDevice::GetStatusIdBytes() {
  const StatusView v = LatestStatus();
  return v.data().size() >= kStatusIdBytesGamma + 6 ? v.data().data() + kStatusIdBytesGamma : nullptr;
}

const std::uint8_t* DeltaDevice::GetStatusIdBytes() {
  const StatusView v = LatestStatus();
  return v.data().size() >= kStatusIdBytesDelta + 6 ? v.data().data() + kStatusIdBytesDelta : nullptr;
}

const std::uint8_t* WordTunedDevice::GetStatusIdBytes() {
  const StatusView v = LatestStatus();
  // Omega reads at Gamma's offset, every other word-tuned kind at Delta's.
  const std::size_t offset = kind() == kKindOmega ? kStatusIdBytesGamma : kStatusIdBytesDelta;
  return v.data().size() >= offset + 6 ? v.data().data() + offset : nullptr;
}

ResultCode TauDevice::SetPassword(const Password8& password) {
  // Only stored; SignCommand derives the command key from it and the MAC on each signing.
  digestContext().password = password;
  return kSuccess;
}
ResultCode TauDevice::PollStatus(std::span<std::uint8_t> buffer, int timeoutMs) {
  return RequestReport(*this, buffer, timeoutMs);
}
ResultCode TauDevice::RequestStatus(StatusRecord& record, int timeoutMs) {
  return RequestAndDecode(*this, record, timeoutMs);
}

ResultCode EpsilonDevice::SetPassword(const Password8& password) {
  digestContext().password = password;
  return kSuccess;
}
ResultCode EpsilonDevice::PollStatus(std::span<std::uint8_t> buffer, int timeoutMs) {
  return RequestReport(*this, buffer, timeoutMs);
}
ResultCode EpsilonDevice::RequestStatus(StatusRecord& record, int timeoutMs) {
  return RequestAndDecode(*this, record, timeoutMs);
}

// ---------------------------------------------------------------- factory

std::unique_ptr<ReceiverDevice> CreateDevice(unsigned kind, const LibrarySettings& settings,
                                             ReceiverDevice::Mode mode) {
  // Kind 0 (the probe) and any kind not listed yield null, so the caller must check the result.
  switch (kind) {
    case kKindBeta:
      return std::make_unique<BetaDevice>(settings, mode);
    case kKindGamma:
      return std::make_unique<GammaDevice>(settings, mode);
    case kKindOmega:
      return std::make_unique<OmegaDevice>(settings, mode);
    case kKindDelta:
      return std::make_unique<DeltaDevice>(settings, mode);
    case kKindTheta:
      return std::make_unique<ThetaDevice>(settings, mode);
    case kKindUpsilon:
      return std::make_unique<UpsilonDevice>(settings, mode);
    case kKindTau:
      return std::make_unique<TauDevice>(settings, mode);
    case kKindKappa:
      return std::make_unique<KappaDevice>(settings, mode);
    case kKindEpsilon:
      return std::make_unique<EpsilonDevice>(settings, mode);
    case kKindIota:
      return std::make_unique<IotaDevice>(settings, mode);
    case kKindLambda:
      return std::make_unique<LambdaDevice>(settings, mode);
    case kKindZeta:
      return std::make_unique<ZetaDevice>(settings, mode);
    case kKindSigma:
      return std::make_unique<SigmaDevice>(settings, mode);
    default:
      return nullptr;
  }
}

}  // namespace kt3
