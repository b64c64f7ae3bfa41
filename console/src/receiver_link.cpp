// SPDX-License-Identifier: Apache-2.0
#include "kt3console/receiver_link.h"

namespace kt3console {

// A ticket lock: each caller takes the next ticket and waits until serving_ reaches it. Threads
// therefore get the lock in arrival order, and one that relocks in a loop cannot jump ahead of one
// already waiting.
void FairLock::lock() {
  std::unique_lock<std::mutex> guard(mutex_);
  const std::uint64_t ticket = nextTicket_++;
  turn_.wait(guard, [&] { return serving_ == ticket; });
}

void FairLock::unlock() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ++serving_;
  }
  // All waiters are woken because each waits for its own ticket; waking one could pick the wrong
  // thread and leave the next ticket holder asleep.
  turn_.notify_all();
}

// library_ is a reference, so the library must outlive the link; the handle is closed by Close, at
// the latest from the destructor.
ReceiverLink::ReceiverLink(ReceiverLibrary& library, kt3::ReceiverHandle handle)
    : library_(library), handle_(handle) {}

ReceiverLink::~ReceiverLink() { Close(); }

bool ReceiverLink::IsOpen() {
  std::lock_guard<FairLock> guard(lock_);
  return handle_ != nullptr;
}

// Nulling the handle makes repeated Close calls do nothing, and makes every later call through the
// link return kFailure without reaching the library.
void ReceiverLink::Close() {
  std::lock_guard<FairLock> guard(lock_);
  if (handle_ != nullptr) {
    library_.CloseReceiver(handle_);
    handle_ = nullptr;
  }
}

// Lets a caller run its own library call under the same lock and open-handle check as the wrappers
// below.
kt3::ResultCode ReceiverLink::With(
    const std::function<kt3::ResultCode(ReceiverLibrary&, kt3::ReceiverHandle)>& call) {
  std::lock_guard<FairLock> guard(lock_);
  if (handle_ == nullptr) return kt3::kFailure;
  return call(library_, handle_);
}

// Each wrapper holds the FairLock for the whole library call, so calls from different threads
// never overlap on one handle. The macro ends in return, so it must be the wrapper's last
// statement.
#define KT3_LINK_CALL(expr)                     \
  std::lock_guard<FairLock> guard(lock_);       \
  if (handle_ == nullptr) return kt3::kFailure; \
  return library_.expr

kt3::ResultCode ReceiverLink::GetDeviceKind(std::uint16_t& kind) {
  KT3_LINK_CALL(GetDeviceKind(handle_, kind));
}
kt3::ResultCode ReceiverLink::GetDeviceInfo(kt3::DeviceInfo& info) {
  KT3_LINK_CALL(GetDeviceInfo(handle_, info));
}
kt3::ResultCode ReceiverLink::GetStatus(kt3::ReceiverStatus& record) {
  KT3_LINK_CALL(GetStatus(handle_, record));
}
kt3::ResultCode ReceiverLink::GetStatusRecord(kt3::StatusRecord& record) {
  KT3_LINK_CALL(GetStatusRecord(handle_, record));
}
// The lock stays held while the library waits out timeoutMs, so other callers of this link may
// wait that long too.
kt3::ResultCode ReceiverLink::RequestStatus(kt3::ReceiverStatus& record, int timeoutMs) {
  KT3_LINK_CALL(RequestStatus(handle_, record, timeoutMs));
}
kt3::ResultCode ReceiverLink::SetNetworkSettings(const kt3::NetworkSettings& settings) {
  KT3_LINK_CALL(SetNetworkSettings(handle_, settings));
}
kt3::ResultCode ReceiverLink::SetTuning(const kt3::TuningSettings& settings) {
  KT3_LINK_CALL(SetTuning(handle_, settings));
}
kt3::ResultCode ReceiverLink::GetPidTable(kt3::PidTable& table) {
  KT3_LINK_CALL(GetPidTable(handle_, table));
}
kt3::ResultCode ReceiverLink::SetPidTable(kt3::PidTable& table) {
  KT3_LINK_CALL(SetPidTable(handle_, table));
}
kt3::ResultCode ReceiverLink::GetPat(kt3::PatTable& table) { KT3_LINK_CALL(GetPat(handle_, table)); }
kt3::ResultCode ReceiverLink::SetPat(const kt3::PatTable& table) { KT3_LINK_CALL(SetPat(handle_, table)); }
kt3::ResultCode ReceiverLink::GetCamPrograms(kt3::CamProgramList& list) {
  KT3_LINK_CALL(GetCamPrograms(handle_, list));
}
kt3::ResultCode ReceiverLink::SetCamPrograms(const kt3::CamProgramList& list) {
  KT3_LINK_CALL(SetCamPrograms(handle_, list));
}
kt3::ResultCode ReceiverLink::GetCamWatchdog(std::uint16_t& value) {
  KT3_LINK_CALL(GetCamWatchdog(handle_, value));
}
kt3::ResultCode ReceiverLink::SetCamWatchdog(std::int16_t value) {
  KT3_LINK_CALL(SetCamWatchdog(handle_, value));
}
kt3::ResultCode ReceiverLink::ResetCam() { KT3_LINK_CALL(ResetCam(handle_)); }
kt3::ResultCode ReceiverLink::GetFixedKeys(kt3::FixedKeyTable& table) {
  KT3_LINK_CALL(GetFixedKeys(handle_, table));
}
kt3::ResultCode ReceiverLink::SetFixedKeys(const kt3::FixedKeyTable& table) {
  KT3_LINK_CALL(SetFixedKeys(handle_, table));
}
kt3::ResultCode ReceiverLink::GetIpRemapTable(kt3::IpRemapTable& table) {
  KT3_LINK_CALL(GetIpRemapTable(handle_, table));
}
kt3::ResultCode ReceiverLink::SetIpRemapTable(const kt3::IpRemapTable& table) {
  KT3_LINK_CALL(SetIpRemapTable(handle_, table));
}
kt3::ResultCode ReceiverLink::GetTraps(kt3::TrapSettings& settings) {
  KT3_LINK_CALL(GetTraps(handle_, settings));
}
kt3::ResultCode ReceiverLink::SetTraps(const kt3::TrapSettings& settings) {
  KT3_LINK_CALL(SetTraps(handle_, settings));
}
kt3::ResultCode ReceiverLink::SetPassword(const std::string& password) {
  KT3_LINK_CALL(SetPassword(handle_, password));
}
kt3::ResultCode ReceiverLink::ChangePassword(const std::string& newPassword,
                                             const std::array<std::uint8_t, 16>& cipherKey) {
  KT3_LINK_CALL(ChangePassword(handle_, newPassword, cipherKey));
}
// RunReboot calls this through runBusy; afterwards the handle stays open until Close.
kt3::ResultCode ReceiverLink::RebootReceiver() { KT3_LINK_CALL(RebootReceiver(handle_)); }

#undef KT3_LINK_CALL

}  // namespace kt3console
