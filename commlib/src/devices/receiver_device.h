// SPDX-License-Identifier: Apache-2.0
// The receiver object behind a handle: identity, status reception, the
// command authentication context, and the device operations in their fixed
// order with the defaults that kinds without an operation answer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "kt3comm/crypto.h"
#include "kt3comm/kinds.h"
#include "kt3comm/records.h"
#include "kt3comm/result_codes.h"
#include "kt3comm/settings.h"
#include "status.h"
#include "transport.h"

namespace kt3 {

struct DigestContext {
  MacAddress receiverMac{};
  Password8 password{};
  Sha1Digest digestOut{};
  Sha1Digest commandKey{};
};

// The tuning record, or the one tuning word of kinds 5 and 8.
using TuningRequest = std::variant<TuningSettings, std::uint16_t>;

class ReceiverDevice {
 public:
  enum class Mode { Status, Direct };

  ReceiverDevice(unsigned kind, int statusSize, const LibrarySettings& settings, Mode mode = Mode::Status);
  virtual ~ReceiverDevice();
  ReceiverDevice(const ReceiverDevice&) = delete;
  ReceiverDevice& operator=(const ReceiverDevice&) = delete;

  // ---- device operations, in their fixed order
  virtual ResultCode RebootReceiver();  // plain reboot by default
  virtual ResultCode ResetCam() { return kNotImplemented; }
  virtual ResultCode SetCamWatchdog(std::uint16_t) { return kNotImplemented; }
  virtual ResultCode GetCamWatchdog(std::uint16_t&) { return kNotImplemented; }
  virtual ResultCode SetTuning(const TuningRequest&) { return kNotImplemented; }
  virtual ResultCode SetNetworkSettings(const NetworkSettings&) { return kNotImplemented; }
  virtual ResultCode GetStatus(StatusRecord&) { return kNotImplemented; }
  virtual ResultCode GetPidTable(PidTable&) { return kNotImplemented; }
  virtual ResultCode SetPidTable(const PidTable&) { return kNotImplemented; }
  virtual ResultCode SetCamPrograms(const CamProgramList&) { return kNotImplemented; }
  virtual ResultCode GetCamPrograms(CamProgramList&) { return kNotImplemented; }
  virtual ResultCode SetPat(const PatTable&) { return kNotImplemented; }
  virtual ResultCode GetPat(PatTable&) { return kNotImplemented; }
  virtual ResultCode SetFixedKeys(const FixedKeyTable&) { return kNotImplemented; }
  virtual ResultCode GetFixedKeys(FixedKeyTable&) { return kNotImplemented; }
  virtual ResultCode SetTraps(const TrapSettings&) { return kNotImplemented; }
  virtual ResultCode GetTraps(TrapSettings&) { return kNotImplemented; }
  virtual ResultCode ChangePassword(const Password8&, const TeaKey&) { return kFailure; }
  virtual ResultCode SetPassword(const Password8&) { return kFailure; }
  // Requests a report on port 8209 into `buffer` (the kind's status size).
  virtual ResultCode PollStatus(std::span<std::uint8_t> /*buffer*/, int /*timeoutMs*/) { return kFailure; }
  virtual ResultCode RequestStatus(StatusRecord&, int /*timeoutMs*/) { return kFailure; }
  virtual std::unique_ptr<PidTable> NewPidTableBuffer() = 0;
  virtual void StorePidTableReply(std::span<const std::uint8_t> reply) = 0;
  virtual const std::uint8_t* GetStatusIdBytes() { return nullptr; }
  virtual bool MatchNetworkStatus(const StatusView& status, std::span<const std::uint8_t> packet) = 0;
  virtual bool MatchTuningFlags(const StatusView& status, std::span<const std::uint8_t> packet) = 0;
  virtual bool AcceptStatus();

  // ---- identity
  void SetIp(const Ipv4& ip);
  bool SetMac(const MacAddress& mac);
  void SetStatusPort(std::uint16_t port) { statusPort_ = port; }
  void SetSourceFilter(bool on) { sourceFilter_ = on && ipKnown_; }
  ResultCode Identify(const DeviceInfo& info);
  void GetInfo(DeviceInfo& out) const;
  DeviceKind GetKind() const { return identified_ ? static_cast<DeviceKind>(kind_) : kKindUnknown; }
  unsigned kind() const { return kind_; }
  bool identified() const { return identified_; }
  bool macKnown() const { return macKnown_; }
  const MacAddress& mac() const { return mac_; }
  const Ipv4& ip() const { return ip_; }
  std::uint16_t statusPort() const { return statusPort_; }
  bool statusMode() const { return mode_ == Mode::Status; }
  bool directMode() const { return mode_ == Mode::Direct; }

  // ---- listening and status waits
  ResultCode StartListening();
  void StopListening();
  int SecondsListening();
  ResultCode WaitStatus(int timeoutMs);
  ResultCode WaitFreshStatus(int timeoutMs);
  bool IsStatusFresh();
  bool ListenerOpen() const { return listener_.IsOpen(); }
  // Takes a report that came another way than the listener (the answer to a
  // status request) as the latest one, judged as a received report would be
  // and fresh from now. False when refused.
  // A report obtained by PollLatestStatus counts as just received.
  void MarkStatusFresh() { lastStatusTime_ = clock().NowSeconds(); }
  bool AdoptReport(std::span<const std::uint8_t> report, const Ipv4& source);
  // The datagram the listener stored last, accepted or not, and its sender.
  std::span<const std::uint8_t> LastDatagram() const;
  const Ipv4& LastDatagramSource() const { return listener_.LastSource(); }

  // The latest accepted report (wire order, the kind's full size).
  StatusView LatestStatus() const;
  // Requests a report on port 8209 and, when it is accepted, makes it the
  // latest report (the confirmation of writes in direct mode). Does not touch
  // the time of the last status.
  ResultCode PollLatestStatus(int timeoutMs);
  const LibrarySettings& settings() const { return settings_; }
  Transport transport() const { return Transport(ip_, settings_); }
  Clock& clock() const { return ClockOf(settings_); }

  // ---- command authentication
  // Fills the nonce (the two bytes before the digest, low byte first) and the
  // digest over everything before it, into the last 22 bytes of `command`.
  void SignCommand(std::span<std::uint8_t> command);
  // The digest alone over `command` minus its last 20 bytes (no nonce).
  void SignCommandWithoutNonce(std::span<std::uint8_t> command);
  DigestContext& digestContext() { return digest_; }

 protected:
  void SetKind(unsigned kind) { kind_ = kind; }
  void ForceMac(const MacAddress& mac) { mac_ = mac; }
  std::span<std::uint8_t> statusBuffer() {
    return std::span(statusBuffer_.data(), static_cast<std::size_t>(statusSize_));
  }
  int ReceivedLength() const { return listener_.LastLength(); }
  const Ipv4& LastSource() const { return listener_.LastSource(); }

  LibrarySettings settings_;

 private:
  void ConfigureListener();

  // The listener writes every datagram into statusBuffer_; only an accepted
  // report is copied to acceptedStatus_, so a refused datagram (another
  // receiver, wrong length) can never be decoded or make a stale report
  // look fresh.
  std::vector<std::uint8_t> statusBuffer_;
  std::vector<std::uint8_t> acceptedStatus_;
  std::uint32_t lastReceiveTime_ = 0;
  StatusListener listener_;
  Mode mode_;
  std::uint32_t listenStart_ = 0;
  std::uint32_t lastStatusTime_ = 0;
  int statusSize_;
  bool ipKnown_ = false;
  bool identified_ = false;
  MacAddress mac_{};
  Ipv4 ip_{};
  std::uint16_t statusPort_ = kStatusPorts[0];
  unsigned kind_;
  bool sourceFilter_ = false;
  bool macKnown_ = false;
  DigestContext digest_;
};

// Creates the receiver object of a kind, or null for kinds without a class.
std::unique_ptr<ReceiverDevice> CreateDevice(unsigned kind, const LibrarySettings& settings,
                                             ReceiverDevice::Mode mode);

}  // namespace kt3
