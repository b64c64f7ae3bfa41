// SPDX-License-Identifier: Apache-2.0
#include "receiver_device.h"

#include <algorithm>

#include "bytes.h"

namespace kt3 {
namespace {

// Payload of the unsigned reboot, sent unchanged.
constexpr std::uint8_t kPlainReboot[4] = {0x19, 0x75, 0x14, 0x03};
// A signed command ends with a 2-byte nonce and then a 20-byte digest, so it must be at least 22
// bytes long.
constexpr std::size_t kNonceSize = 2;
constexpr std::size_t kDigestSize = 20;

}  // namespace

// listener_ is built from the member settings_, which is declared earlier and so already
// constructed.
ReceiverDevice::ReceiverDevice(unsigned kind, int statusSize, const LibrarySettings& settings, Mode mode)
    : settings_(settings),
      statusBuffer_(static_cast<std::size_t>(statusSize), 0),
      acceptedStatus_(static_cast<std::size_t>(statusSize), 0),
      listener_(settings_),
      mode_(mode),
      statusSize_(statusSize),
      kind_(kind) {}

ReceiverDevice::~ReceiverDevice() { StopListening(); }

ResultCode ReceiverDevice::RebootReceiver() {
  // The unsigned reboot is sent only after Identify has succeeded.
  if (!identified_) return kRebootNotIdentified;
  return transport().RetriedEchoWrite(kPortReboot, kPlainReboot);
}

bool ReceiverDevice::AcceptStatus() {
  const StatusLayout* layout = StatusLayoutOfKind(kind_);
  // A datagram of another length is not this kind's report; decoding it would
  // read bytes that no datagram filled.
  if (layout == nullptr || ReceivedLength() != layout->size) return false;
  const StatusView view(*layout, statusBuffer());
  if (macKnown_ && view.Mac() != mac_) return false;
  if (!IdentifierMatchesKind(kind_, view.Byte(layout->identifier))) return false;
  ip_ = LastSource();
  std::copy(statusBuffer_.begin(), statusBuffer_.end(), acceptedStatus_.begin());
  return true;
}

void ReceiverDevice::SetIp(const Ipv4& ip) {
  ip_ = ip;
  // Marks the address known, which SetSourceFilter requires before it turns filtering on.
  ipKnown_ = true;
}

bool ReceiverDevice::SetMac(const MacAddress& mac) {
  // A rejected MAC clears macKnown_ but leaves the old bytes in mac_.
  if (!IsReceiverMac(mac)) {
    macKnown_ = false;
    return false;
  }
  mac_ = mac;
  macKnown_ = true;
  return true;
}

ResultCode ReceiverDevice::Identify(const DeviceInfo& info) {
  // Kind 0 accepts a record of any kind. The MAC is checked before the IP and port are set, so a
  // refused MAC leaves them unchanged.
  if (kind_ != 0 && kind_ != info.kind) return kRecordOfOtherKind;
  if (identified_) return kIdentityAlreadySet;
  if (!SetMac(info.mac)) return kMacRejected;
  SetIp(info.ip);
  SetStatusPort(info.statusPort);
  identified_ = true;
  return kIdentityAccepted;
}

void ReceiverDevice::GetInfo(DeviceInfo& out) const {
  out.ip = ip_;
  out.mac = mac_;
  out.statusPort = statusPort_;
  // Only the low 16 bits of the kind are reported.
  out.kind = static_cast<std::uint16_t>(kind_ & 0xFFFF);
}

ResultCode ReceiverDevice::StartListening() {
  // An open listener is closed first, so a changed status port takes effect.
  if (listener_.IsOpen()) StopListening();
  if (statusPort_ == 0) return kStatusPortZero;
  if (statusBuffer_.empty()) return kNoStatusBuffer;
  ConfigureListener();
  const ResultCode bound = listener_.Bind(statusPort_);
  if (bound != kListenerBound) return bound;
  listenStart_ = clock().NowSeconds();
  return kSuccess;
}

// The listener keeps pointers to this object's members; statusBuffer_ is never resized, so its
// data pointer stays valid while the object lives.
void ReceiverDevice::ConfigureListener() {
  StatusListener::Destination destination;
  destination.sourceFilter = &sourceFilter_;
  destination.expectedSource = &ip_;
  destination.buffer = statusBuffer_.data();
  destination.capacity = statusSize_;
  destination.receiveTime = &lastReceiveTime_;
  destination.macKnown = &macKnown_;
  destination.mac = &mac_;
  listener_.Configure(destination);
}

bool ReceiverDevice::AdoptReport(std::span<const std::uint8_t> report, const Ipv4& source) {
  if (statusBuffer_.empty()) return false;
  // Gives Store a destination even when no socket has been opened.
  if (!listener_.IsOpen()) ConfigureListener();
  if (!listener_.Store(report, source) || !AcceptStatus()) return false;
  lastStatusTime_ = clock().NowSeconds();
  return true;
}

std::span<const std::uint8_t> ReceiverDevice::LastDatagram() const {
  // The listener's length is clamped into the buffer: -1 gives 0, 500 gives statusSize_.
  const auto length = static_cast<std::size_t>(std::clamp(listener_.LastLength(), 0, statusSize_));
  return std::span(statusBuffer_.data(), length);
}

void ReceiverDevice::StopListening() {
  if (listener_.IsOpen()) listener_.Close();
}

int ReceiverDevice::SecondsListening() {
  // -10 marks that the listener is not open.
  if (!listener_.IsOpen()) return -10;
  return static_cast<int>(clock().NowSeconds() - listenStart_);
}

ResultCode ReceiverDevice::WaitStatus(int timeoutMs) {
  if (!statusMode()) return kFailure;
  // The listener is opened on demand, so a first wait also binds the status port.
  if (!listener_.IsOpen()) {
    const ResultCode started = StartListening();
    if (started != kSuccess) return started;
  }
  const ResultCode received = listener_.Receive(timeoutMs);
  if (received != kSuccess) return received;
  if (!AcceptStatus()) return kFailure;
  lastStatusTime_ = clock().NowSeconds();
  return kSuccess;
}

ResultCode ReceiverDevice::WaitFreshStatus(int timeoutMs) {
  if (!statusMode()) return kFailure;
  if (!listener_.IsOpen()) return kNotListening;
  // Queued datagrams are discarded, so only a report arriving after this call can satisfy the
  // wait.
  if (!listener_.Flush()) return kFailure;
  // A datagram from the receiver's address that is not its report (anything
  // else that host sends to this port) is passed over: the report it is
  // waited for may still come within the time.
  Clock& steady = clock();
  // One deadline spans all receives: with 1000 ms and a refused datagram after 300 ms, the next
  // receive gets about 700 ms.
  const std::int64_t deadline = steady.MonotonicMs() + timeoutMs;
  for (;;) {
    const std::int64_t left = deadline - steady.MonotonicMs();
    if (left <= 0) return kFailure;
    const ResultCode received = listener_.Receive(static_cast<int>(left));
    if (received != kSuccess) return kFailure;
    if (AcceptStatus()) break;
  }
  lastStatusTime_ = steady.NowSeconds();
  return kSuccess;
}

bool ReceiverDevice::IsStatusFresh() {
  // With freshnessMs 2500 the limit is 2 s, so ages 0 and 1 count as fresh; a lastStatusTime_ of 0
  // means no report yet.
  const std::uint32_t age = clock().NowSeconds() - lastStatusTime_;
  return lastStatusTime_ != 0 && age < static_cast<std::uint32_t>(settings_.timing.freshnessMs / 1000);
}

StatusView ReceiverDevice::LatestStatus() const {
  const StatusLayout* layout = StatusLayoutOfKind(kind_);
  static constexpr StatusLayout kNone{
      StatusFamily::Main, 0, 0, 0, -1, 0, 0, 0, 0, -1, -1, -1, 0, -1, -1, -1, 0, 0};
  // Returns an empty view rather than one over bytes shorter than the layout expects.
  if (layout == nullptr || acceptedStatus_.size() < static_cast<std::size_t>(layout->size)) {
    return StatusView(kNone, {});
  }
  return StatusView(*layout, acceptedStatus_);
}

ResultCode ReceiverDevice::PollLatestStatus(int timeoutMs) {
  std::vector<std::uint8_t> scratch(acceptedStatus_.size());
  const ResultCode result = PollStatus(scratch, timeoutMs);
  // Only a successful poll replaces acceptedStatus_, and it swaps in new storage.
  if (result == kSuccess) acceptedStatus_ = std::move(scratch);
  return result;
}

void ReceiverDevice::SignCommand(std::span<std::uint8_t> command) {
  const std::size_t n = command.size();
  // For a 30-byte command the nonce goes at bytes 8-9 and the digest at 20-29; the digest then
  // covers bytes 0-9, nonce included.
  putU16le(command, n - kDigestSize - kNonceSize, NonceForTime(clock().NowSeconds()));
  SignCommandWithoutNonce(command);
}

void ReceiverDevice::SignCommandWithoutNonce(std::span<std::uint8_t> command) {
  const std::size_t n = command.size();
  digest_.receiverMac = mac_;
  // The key is derived again on each call from the current mac_ and password; digest_ keeps this
  // signing's intermediate values.
  digest_.commandKey = DeriveCommandKey(digest_.receiverMac, digest_.password);
  digest_.digestOut = KeyedDigest(digest_.commandKey, command.first(n - kDigestSize));
  std::copy(digest_.digestOut.begin(), digest_.digestOut.end(),
            command.begin() + static_cast<long>(n - kDigestSize));
}

}  // namespace kt3
