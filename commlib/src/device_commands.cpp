// SPDX-License-Identifier: Apache-2.0
// The command operations of the device classes: each kind reaches the
// command unit of its area, which picks the kind's packet form.
#include "devices/device_classes.h"
#include "fixed_keys.h"
#include "ip_remap.h"
#include "network_tuning.h"
#include "pid_table.h"
#include "program_tables.h"
#include "traps_password_reboot.h"

namespace kt3 {

// Each operation here forwards *this to the unit function it names and returns that function's
// ResultCode unchanged; this file checks nothing itself.
ResultCode ReportingDevice::SetTuning(const TuningRequest& request) { return TuningWrite(*this, request); }
ResultCode ReportingDevice::SetNetworkSettings(const NetworkSettings& settings) {
  return NetworkWrite(*this, settings);
}
// Only kind() is handed over, not the device, so the match depends on the kind, the report and the
// packet alone.
bool ReportingDevice::MatchNetworkStatus(const StatusView& status, std::span<const std::uint8_t> packet) {
  return MatchNetworkStatusOfKind(kind(), status, packet);
}
// The caller supplies `table`; NewPidTableBuffer gives one of the alternative this kind uses.
ResultCode ReportingDevice::GetPidTable(PidTable& table) { return PidTableRead(*this, table); }
ResultCode ReportingDevice::SetPidTable(const PidTable& table) { return PidTableWrite(*this, table); }

// Replaces the default RebootReceiver, which sends the unsigned reboot and refuses an unidentified
// receiver.
ResultCode TauDevice::RebootReceiver() { return Reboot(*this); }
// `cipherKey` is a TEA key, the kind TeaEncryptBlock and TeaDecryptBlock take.
ResultCode TauDevice::ChangePassword(const Password8& newPassword, const TeaKey& cipherKey) {
  return PasswordChange(*this, newPassword, cipherKey);
}

// Theta, Iota, Kappa, Lambda, Zeta and Sigma derive from EpsilonDevice, so they inherit this
// reboot and password change.
ResultCode EpsilonDevice::RebootReceiver() { return Reboot(*this); }
ResultCode EpsilonDevice::ChangePassword(const Password8& newPassword, const TeaKey& cipherKey) {
  return PasswordChange(*this, newPassword, cipherKey);
}

// The CAM operations below are defined on ThetaDevice only; IotaDevice inherits them.
ResultCode ThetaDevice::ResetCam() { return CamReset(*this); }
ResultCode ThetaDevice::SetCamWatchdog(std::uint16_t value) { return CamWatchdogWrite(*this, value); }
ResultCode ThetaDevice::GetCamWatchdog(std::uint16_t& value) { return CamWatchdogRead(*this, value); }
ResultCode ThetaDevice::SetCamPrograms(const CamProgramList& list) { return CamProgramsWrite(*this, list); }
ResultCode ThetaDevice::GetCamPrograms(CamProgramList& list) { return CamProgramsRead(*this, list); }

// Iota, Lambda and Zeta each repeat the same four forwards because they sit on different branches
// (ThetaDevice, KappaDevice, EpsilonDevice) and share no class that declares them.
ResultCode IotaDevice::SetPat(const PatTable& table) { return PatWrite(*this, table); }
ResultCode IotaDevice::GetPat(PatTable& table) { return PatRead(*this, table); }
ResultCode IotaDevice::SetTraps(const TrapSettings& settings) { return TrapsWrite(*this, settings); }
ResultCode IotaDevice::GetTraps(TrapSettings& settings) { return TrapsRead(*this, settings); }

ResultCode LambdaDevice::SetPat(const PatTable& table) { return PatWrite(*this, table); }
ResultCode LambdaDevice::GetPat(PatTable& table) { return PatRead(*this, table); }
ResultCode LambdaDevice::SetTraps(const TrapSettings& settings) { return TrapsWrite(*this, settings); }
ResultCode LambdaDevice::GetTraps(TrapSettings& settings) { return TrapsRead(*this, settings); }

ResultCode ZetaDevice::SetPat(const PatTable& table) { return PatWrite(*this, table); }
ResultCode ZetaDevice::GetPat(PatTable& table) { return PatRead(*this, table); }
ResultCode ZetaDevice::SetTraps(const TrapSettings& settings) { return TrapsWrite(*this, settings); }
ResultCode ZetaDevice::GetTraps(TrapSettings& settings) { return TrapsRead(*this, settings); }

// Defined on KappaDevice; LambdaDevice inherits these.
ResultCode KappaDevice::SetFixedKeys(const FixedKeyTable& table) { return FixedKeysWrite(*this, table); }
ResultCode KappaDevice::GetFixedKeys(FixedKeyTable& table) { return FixedKeysRead(*this, table); }

// Not virtual: a caller must hold a SigmaDevice, not a ReceiverDevice, to reach the remap table.
ResultCode SigmaDevice::GetIpRemapTable(IpRemapTable& table) { return IpRemapRead(*this, table); }
ResultCode SigmaDevice::SetIpRemapTable(const IpRemapTable& table) { return IpRemapWrite(*this, table); }

}  // namespace kt3
