// SPDX-License-Identifier: Apache-2.0
// One class per receiver kind. A class inherits every operation it does not
// replace; what a kind lacks answers with the interface's default.
#pragma once

#include "receiver_device.h"

namespace kt3 {

// Used while a receiver is being discovered or opened: learns the kind from
// the report instead of checking it.
class ProbeDevice : public ReceiverDevice {
 public:
  explicit ProbeDevice(const LibrarySettings& settings);
  bool AcceptStatus() override;
  std::unique_ptr<PidTable> NewPidTableBuffer() override { return nullptr; }
  void StorePidTableReply(std::span<const std::uint8_t>) override {}
  bool MatchNetworkStatus(const StatusView&, std::span<const std::uint8_t>) override { return false; }
  bool MatchTuningFlags(const StatusView&, std::span<const std::uint8_t>) override { return false; }
};

// Shared by every kind that has a status report.
class ReportingDevice : public ReceiverDevice {
 public:
  using ReceiverDevice::ReceiverDevice;
  ResultCode GetStatus(StatusRecord& record) override;
  // Network, tuning and PID table: every reporting kind, in its own form.
  ResultCode SetTuning(const TuningRequest& request) override;
  ResultCode SetNetworkSettings(const NetworkSettings& settings) override;
  ResultCode GetPidTable(PidTable& table) override;
  ResultCode SetPidTable(const PidTable& table) override;
  std::unique_ptr<PidTable> NewPidTableBuffer() override;
  void StorePidTableReply(std::span<const std::uint8_t> reply) override;
  bool MatchNetworkStatus(const StatusView& status, std::span<const std::uint8_t> packet) override;
};

class FrequencyTunedDevice : public ReportingDevice {
 public:
  using ReportingDevice::ReportingDevice;
  bool MatchTuningFlags(const StatusView& status, std::span<const std::uint8_t> packet) override;
};

class BetaDevice : public FrequencyTunedDevice {
 public:
  BetaDevice(const LibrarySettings& s, Mode m);
};

class GammaDevice : public FrequencyTunedDevice {
 public:
  GammaDevice(const LibrarySettings& s, Mode m);
  const std::uint8_t* GetStatusIdBytes() override;
};

class DeltaDevice : public FrequencyTunedDevice {
 public:
  DeltaDevice(const LibrarySettings& s, Mode m);
  const std::uint8_t* GetStatusIdBytes() override;
};

// Kinds that request their status on port 8209 and sign their commands.
class TauDevice : public FrequencyTunedDevice {
 public:
  TauDevice(const LibrarySettings& s, Mode m);
  ResultCode RebootReceiver() override;
  ResultCode ChangePassword(const Password8& newPassword, const TeaKey& cipherKey) override;
  ResultCode SetPassword(const Password8& password) override;
  ResultCode PollStatus(std::span<std::uint8_t> buffer, int timeoutMs) override;
  ResultCode RequestStatus(StatusRecord& record, int timeoutMs) override;
};

class EpsilonDevice : public FrequencyTunedDevice {
 public:
  EpsilonDevice(const LibrarySettings& s, Mode m, unsigned kind = kKindEpsilon);
  ResultCode RebootReceiver() override;
  ResultCode ChangePassword(const Password8& newPassword, const TeaKey& cipherKey) override;
  ResultCode SetPassword(const Password8& password) override;
  ResultCode PollStatus(std::span<std::uint8_t> buffer, int timeoutMs) override;
  ResultCode RequestStatus(StatusRecord& record, int timeoutMs) override;
};

class ThetaDevice : public EpsilonDevice {
 public:
  ThetaDevice(const LibrarySettings& s, Mode m, unsigned kind = kKindTheta) : EpsilonDevice(s, m, kind) {}
  // The conditional-access module (kind 12 inherits it).
  ResultCode ResetCam() override;
  ResultCode SetCamWatchdog(std::uint16_t value) override;
  ResultCode GetCamWatchdog(std::uint16_t& value) override;
  ResultCode SetCamPrograms(const CamProgramList& list) override;
  ResultCode GetCamPrograms(CamProgramList& list) override;
};

class IotaDevice : public ThetaDevice {
 public:
  IotaDevice(const LibrarySettings& s, Mode m) : ThetaDevice(s, m, kKindIota) {}
  ResultCode SetPat(const PatTable& table) override;
  ResultCode GetPat(PatTable& table) override;
  ResultCode SetTraps(const TrapSettings& settings) override;
  ResultCode GetTraps(TrapSettings& settings) override;
};

class KappaDevice : public EpsilonDevice {
 public:
  KappaDevice(const LibrarySettings& s, Mode m, unsigned kind = kKindKappa) : EpsilonDevice(s, m, kind) {}
  // Fixed keys (kind 13 inherits them).
  ResultCode SetFixedKeys(const FixedKeyTable& table) override;
  ResultCode GetFixedKeys(FixedKeyTable& table) override;
};

class LambdaDevice : public KappaDevice {
 public:
  LambdaDevice(const LibrarySettings& s, Mode m) : KappaDevice(s, m, kKindLambda) {}
  ResultCode SetPat(const PatTable& table) override;
  ResultCode GetPat(PatTable& table) override;
  ResultCode SetTraps(const TrapSettings& settings) override;
  ResultCode GetTraps(TrapSettings& settings) override;
};

class ZetaDevice : public EpsilonDevice {
 public:
  ZetaDevice(const LibrarySettings& s, Mode m) : EpsilonDevice(s, m, kKindZeta) {}
  ResultCode SetPat(const PatTable& table) override;
  ResultCode GetPat(PatTable& table) override;
  ResultCode SetTraps(const TrapSettings& settings) override;
  ResultCode GetTraps(TrapSettings& settings) override;
};

class SigmaDevice : public EpsilonDevice {
 public:
  SigmaDevice(const LibrarySettings& s, Mode m) : EpsilonDevice(s, m, kKindSigma) {}
  // The IP remap table has no slot among the operations: only this kind has it.
  ResultCode GetIpRemapTable(IpRemapTable& table);
  ResultCode SetIpRemapTable(const IpRemapTable& table);
};

// Kinds tuned by one word, whose tuning needs no flag check.
class WordTunedDevice : public ReportingDevice {
 public:
  using ReportingDevice::ReportingDevice;
  bool MatchTuningFlags(const StatusView&, std::span<const std::uint8_t>) override { return true; }
  const std::uint8_t* GetStatusIdBytes() override;
};

class OmegaDevice : public WordTunedDevice {
 public:
  OmegaDevice(const LibrarySettings& s, Mode m);
};

class UpsilonDevice : public WordTunedDevice {
 public:
  UpsilonDevice(const LibrarySettings& s, Mode m);
};

}  // namespace kt3
