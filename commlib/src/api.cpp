// SPDX-License-Identifier: Apache-2.0
// Flat functions of the library core: version, kind, signal strength, status.
// The configuration commands live in api_commands.cpp.
#include "kt3comm/api.h"

#include <type_traits>
#include <vector>

#include "handle.h"
#include "status.h"

namespace kt3 {

void GetLibraryVersion(int& major, int& minor, int& month, int& day, int& year) {
  major = 2;
  minor = 32;
  month = 12;
  day = 11;
  year = 2009;
}

ResultCode GetDeviceKind(ReceiverHandle handle, std::uint16_t& kind) {
  ReceiverDevice* device = DeviceOf(handle);
  kind = device ? device->GetKind() : kKindUnknown;
  return kind == kKindUnknown ? kFailure : kSuccess;
}

ResultCode GetDeviceInfo(ReceiverHandle handle, DeviceInfo& info) {
  ReceiverDevice* device = DeviceOf(handle);
  if (device == nullptr) return kFailure;
  device->GetInfo(info);
  return kSuccess;
}

int CalcSignalStrength(ReceiverHandle handle, int agcLevel, int curve, bool zeroAt255, bool floorAbove250) {
  ReceiverDevice* device = DeviceOf(handle);
  const unsigned kind = device ? device->GetKind() : kKindUnknown;
  return CalcSignalStrengthForKind(kind, agcLevel, curve, zeroAt255, floorAbove250);
}

StatusRecord StatusRecordOfKind(unsigned kind) {
  // Decoding an empty report picks the type, so the choice lives in one place.
  StatusRecord decoded;
  const StatusLayout* layout = StatusLayoutOfKind(kind);
  if (layout != nullptr) {
    const std::vector<std::uint8_t> empty(static_cast<std::size_t>(layout->size));
    DecodeStatus(kind, empty, Ipv4{}, false, decoded);
  }
  return std::visit([](const auto& r) -> StatusRecord { return std::decay_t<decltype(r)>{}; }, decoded);
}

ResultCode GetStatus(ReceiverHandle handle, StatusRecord& record) {
  ReceiverDevice* device = DeviceOf(handle);
  if (device == nullptr) return kFailure;
  if (device->directMode()) {
    // Nothing reports to a handle in direct mode; it asks instead.
    if (device->PollLatestStatus(device->settings().timing.statusWaitMs) != kSuccess) return kFailure;
    device->MarkStatusFresh();
    return device->GetStatus(record) == kSuccess ? kSuccess : kFailure;
  }
  // Discards what queued since the last call, so a report is never returned twice.
  if (device->WaitFreshStatus(device->settings().timing.statusWaitMs) != kSuccess) return kFailure;
  return device->GetStatus(record) == kSuccess ? kSuccess : kFailure;
}

ResultCode GetLatestStatus(ReceiverHandle handle, StatusRecord& record) {
  ReceiverDevice* device = DeviceOf(handle);
  if (device == nullptr) return kFailure;
  return device->GetStatus(record) == kSuccess ? kSuccess : kFailure;
}

ResultCode GetStatus(ReceiverHandle handle, ReceiverStatus& record) {
  ReceiverDevice* device = DeviceOf(handle);
  if (device == nullptr || StatusLayoutOfKind(device->kind()) == nullptr ||
      StatusLayoutOfKind(device->kind())->family != StatusFamily::Main) {
    return kFailure;
  }
  StatusRecord any{std::move(record)};
  const ResultCode result = GetStatus(handle, any);
  record = std::get<ReceiverStatus>(std::move(any));
  return result;
}

ResultCode RequestStatus(ReceiverHandle handle, ReceiverStatus& record, int timeoutMs) {
  ReceiverDevice* device = DeviceOf(handle);
  if (device == nullptr) return kFailure;
  StatusRecord any{std::move(record)};
  const ResultCode result = device->RequestStatus(any, timeoutMs);
  auto* decoded = std::get_if<ReceiverStatus>(&any);
  // A receiver of the other family decodes into another record: the caller's
  // record was not filled, so success would be a lie.
  if (decoded == nullptr) return result == kSuccess ? kRecordOfOtherKind : result;
  record = std::move(*decoded);
  return result;
}

ResultCode RequestStatus(ReceiverHandle handle, TauStatus& record, int timeoutMs) {
  ReceiverDevice* device = DeviceOf(handle);
  if (device == nullptr) return kFailure;
  StatusRecord any{std::move(record)};
  const ResultCode result = device->RequestStatus(any, timeoutMs);
  auto* decoded = std::get_if<TauStatus>(&any);
  // A receiver of the other family decodes into another record: the caller's
  // record was not filled, so success would be a lie.
  if (decoded == nullptr) return result == kSuccess ? kRecordOfOtherKind : result;
  record = std::move(*decoded);
  return result;
}

}  // namespace kt3
