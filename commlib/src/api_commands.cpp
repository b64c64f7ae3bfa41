// SPDX-License-Identifier: Apache-2.0
// Flat functions of the command set: the kind checks and validations that
// refuse before anything is sent, then the device operation.
#include "command_confirm.h"
#include "devices/device_classes.h"
#include "fixed_keys.h"
#include "handle.h"
#include "ip_remap.h"
#include "kt3comm/api.h"
#include "kt3comm/tables.h"
#include "kt3comm/validators.h"
#include "pid_table.h"
#include "program_tables.h"
#include "traps_password_reboot.h"

namespace kt3 {
namespace {

// Writes to a table the receiver's kind lacks are refused before anything is
// sent; reads are left to the device, whose default answers them.
bool Has(const ReceiverDevice& device, const ReceiverTable& table) { return table.kinds.has(device.kind()); }

}  // namespace

// ---------------------------------------------------------------- network and tuning

ResultCode SetNetworkSettings(ReceiverHandle handle, const NetworkSettings& settings) {
  // Every device failure, including a validation code such as 0x2030 or 0x402F, is collapsed to -1
  // here, whereas SetTuning passes the device's own code through.
  ReceiverDevice* device = DeviceOf(handle);
  if (device == nullptr) return kFailure;
  return device->SetNetworkSettings(settings) == kSuccess ? kSuccess : kFailure;
}

ResultCode SetTuning(ReceiverHandle handle, const TuningSettings& settings) {
  ReceiverDevice* device = DeviceOf(handle);
  if (device == nullptr) return kFailure;
  // Both overloads wrap their argument in a TuningRequest: a full settings record here, a single
  // tuning word below.
  return device->SetTuning(TuningRequest{settings});
}

ResultCode SetTuning(ReceiverHandle handle, std::uint16_t tuningWord) {
  ReceiverDevice* device = DeviceOf(handle);
  if (device == nullptr) return kFailure;
  return device->SetTuning(TuningRequest{tuningWord});
}

// ---------------------------------------------------------------- PID table

PidLayout PidLayoutOfKind(unsigned kind) { return PidLayoutOfForm(PidFormOfKind(kind)); }

// The capacity comes from the kind's PID form, the same route PidLayoutOfKind uses for the layout.
int PidCapacityOfKind(unsigned kind) { return PidCapacityOfForm(PidFormOfKind(kind)); }

ResultCode GetPidTable(ReceiverHandle handle, PidTable& table) {
  ReceiverDevice* device = DeviceOf(handle);
  if (device == nullptr) return kFailure;
  return device->GetPidTable(table);
}

// The table is passed by non-const reference to PreparePidTable, so any change it makes is what is
// sent and what the caller holds afterwards. Unlike SetPat, there is no Has check here; the kind
// enters only through PreparePidTable.
ResultCode SetPidTable(ReceiverHandle handle, PidTable& table) {
  ReceiverDevice* device = DeviceOf(handle);
  if (device == nullptr) return kFailure;
  const ResultCode valid = PreparePidTable(device->kind(), table);
  if (valid != kSuccess) return valid;
  return device->SetPidTable(table);
}

// ---------------------------------------------------------------- PAT and CAM

ResultCode GetPat(ReceiverHandle handle, PatTable& table) {
  ReceiverDevice* device = DeviceOf(handle);
  if (device == nullptr) return kFailure;
  return device->GetPat(table);
}

ResultCode SetPat(ReceiverHandle handle, const PatTable& table) {
  ReceiverDevice* device = DeviceOf(handle);
  // The kind check comes before validation, so a repeated program number sent to a kind without a
  // PAT gives -1, not 0x4021.
  if (device == nullptr || !Has(*device, tables::kPat)) return kFailure;
  const ResultCode valid = ValidatePat(table);
  if (valid != kSuccess) return valid;
  return device->SetPat(table);
}

ResultCode GetCamPrograms(ReceiverHandle handle, CamProgramList& list) {
  ReceiverDevice* device = DeviceOf(handle);
  if (device == nullptr) return kFailure;
  return device->GetCamPrograms(list);
}

ResultCode SetCamPrograms(ReceiverHandle handle, const CamProgramList& list) {
  ReceiverDevice* device = DeviceOf(handle);
  // Only kinds with a CAM get past this check; any other kind gets -1 before validation.
  if (device == nullptr || !Has(*device, tables::kCamPrograms)) return kFailure;
  const ResultCode valid = ValidateCamPrograms(list);
  if (valid != kSuccess) return valid;
  return device->SetCamPrograms(list);
}

ResultCode GetCamWatchdog(ReceiverHandle handle, std::uint16_t& value) {
  ReceiverDevice* device = DeviceOf(handle);
  if (device == nullptr) return kFailure;
  return device->GetCamWatchdog(value);
}

// The signed value is reinterpreted as unsigned, so -1 is sent as 65535. Neither this nor ResetCam
// checks the kind; the device answers for kinds that lack a CAM.
ResultCode SetCamWatchdog(ReceiverHandle handle, std::int16_t value) {
  ReceiverDevice* device = DeviceOf(handle);
  if (device == nullptr) return kFailure;
  return device->SetCamWatchdog(static_cast<std::uint16_t>(value));
}

ResultCode ResetCam(ReceiverHandle handle) {
  ReceiverDevice* device = DeviceOf(handle);
  if (device == nullptr) return kFailure;
  return device->ResetCam();
}

// ---------------------------------------------------------------- fixed keys

ResultCode GetFixedKeys(ReceiverHandle handle, FixedKeyTable& table) {
  ReceiverDevice* device = DeviceOf(handle);
  if (device == nullptr) return kFailure;
  return device->GetFixedKeys(table);
}

ResultCode SetFixedKeys(ReceiverHandle handle, const FixedKeyTable& table) {
  ReceiverDevice* device = DeviceOf(handle);
  // The order is kind, then duplicates (0x1048), then cipher (0x4040), so a table with a duplicate
  // reports 0x1048 even when the cipher settings are missing.
  if (device == nullptr || !Has(*device, tables::kFixedKeys)) return kFailure;
  const ResultCode valid = ValidateFixedKeys(table);
  if (valid != kSuccess) return valid;
  if (!CipherFor(device->settings())) return kCipherNotConfigured;
  return device->SetFixedKeys(table);
}

// ---------------------------------------------------------------- IP remap

// Only the kind-15 object has the table; any other handle is refused before
// anything is sent.
ResultCode GetIpRemapTable(ReceiverHandle handle, IpRemapTable& table) {
  // A null or unknown handle gives a null device, which dynamic_cast turns into a null pointer, so
  // it ends here with -1 like any object that is not a SigmaDevice.
  auto* sigma = dynamic_cast<SigmaDevice*>(DeviceOf(handle));
  if (sigma == nullptr || !Has(*sigma, tables::kIpRemap)) return kFailure;
  return sigma->GetIpRemapTable(table);
}

ResultCode SetIpRemapTable(ReceiverHandle handle, const IpRemapTable& table) {
  auto* sigma = dynamic_cast<SigmaDevice*>(DeviceOf(handle));
  if (sigma == nullptr || !Has(*sigma, tables::kIpRemap)) return kFailure;
  // A table that breaks a rule also returns -1, so a caller cannot tell it apart from a wrong
  // handle.
  const ResultCode valid = ValidateIpRemapTable(table);
  if (valid != kSuccess) return valid;
  return sigma->SetIpRemapTable(table);
}

// ---------------------------------------------------------------- traps, password, reboot

ResultCode GetTraps(ReceiverHandle handle, TrapSettings& settings) {
  ReceiverDevice* device = DeviceOf(handle);
  if (device == nullptr) return kFailure;
  return device->GetTraps(settings);
}

ResultCode SetTraps(ReceiverHandle handle, const TrapSettings& settings) {
  ReceiverDevice* device = DeviceOf(handle);
  // Only the kind is checked; trap settings are not validated before they are sent.
  if (device == nullptr || !Has(*device, tables::kTraps)) return kFailure;
  return device->SetTraps(settings);
}

// The device's result is discarded, so any valid handle reports success whether or not the
// password was applied.
ResultCode SetPassword(ReceiverHandle handle, const std::string& password) {
  ReceiverDevice* device = DeviceOf(handle);
  if (device == nullptr) return kFailure;
  // Kinds without a password answer -1, which does not concern the caller.
  (void)device->SetPassword(PasswordFromText(password));
  return kSuccess;
}

ResultCode ChangePassword(ReceiverHandle handle, const std::string& newPassword,
                          const std::array<std::uint8_t, 16>& cipherKey) {
  ReceiverDevice* device = DeviceOf(handle);
  if (device == nullptr) return kFailure;
  // The key comes from the caller, who reads it from the same settings; when
  // those are missing the key cannot be the receivers' one.
  if (IsAuthenticatedKind(device->kind()) && !CipherFor(device->settings())) return kCipherNotConfigured;
  return device->ChangePassword(PasswordFromText(newPassword), cipherKey);
}

ResultCode RebootReceiver(ReceiverHandle handle) {
  ReceiverDevice* device = DeviceOf(handle);
  // No kind check is made here; the result is whatever the device's reboot returns.
  if (device == nullptr) return kFailure;
  return device->RebootReceiver();
}

}  // namespace kt3
