// SPDX-License-Identifier: Apache-2.0
#include "kt3console/testing/fake_library.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace kt3console::testing {

// Fixed values with signal and data lock set; RequestStatus and the default statusSource both
// answer with this report.
kt3::ReceiverStatus LockedReport() {
  kt3::ReceiverStatus report;
  report.versionHigh = 1;
  report.versionLow = 2;
  report.signalLock = 1;
  report.dataLock = 1;
  report.agcLevel = 120;
  report.lnbPower = 1;
  report.codeRate = 3;
  report.vber = 2.91e-7f;
  report.cnr = 8.5f;
  report.lbandFrequency = 1200.0f;
  report.symbolRate = 27.5f;
  return report;
}

FakeLibrary::FakeLibrary() {
  // Gamma and delta kinds get their own record types with both locks set and strength 80; only
  // gamma copies the main report's L-band frequency. Every other kind gets the main report, and
  // the source always succeeds.
  statusSource = [](std::uint16_t kind, kt3::StatusRecord& record) {
    const kt3::ReceiverStatus main = LockedReport();
    if (kind == kt3::kKindGamma || kind == kt3::kKindDelta) {
      kt3::GammaStatus gamma;
      gamma.signalLock = gamma.dataLock = 1;
      gamma.signalStrength = 80;
      gamma.lbandFrequency = main.lbandFrequency;
      if (kind == kt3::kKindGamma) {
        record = gamma;
      } else {
        kt3::DeltaStatus delta;
        delta.signalLock = delta.dataLock = 1;
        delta.signalStrength = 80;
        record = delta;
      }
    } else {
      record = main;
    }
    return kt3::kSuccess;
  };
}

// Calls enter on construction and leave on destruction only when enter let the call in, so every
// early return from a fake call still brings the active count back down.
class FakeLibrary::CallScope {
 public:
  CallScope(FakeLibrary& fake, kt3::ReceiverHandle handle, CallName name)
      : fake_(fake), ok_(fake.enter(handle, name)) {}
  ~CallScope() {
    if (ok_) fake_.leave();
  }
  bool ok() const { return ok_; }

 private:
  FakeLibrary& fake_;
  bool ok_;
};

// Searches the table call names first, then kOtherCallNames; the result views the declared string,
// not the argument, so it stays valid after a temporary argument is gone.
CallName CallName::Checked(std::string_view name) {
  for (const kt3::ReceiverTable* table : kt3::tables::kAll) {
    if (name == table->getName) return CallName(table->getName, Known{});
    if (name == table->setName) return CallName(table->setName, Known{});
  }
  for (std::string_view other : kOtherCallNames) {
    if (name == other) return CallName(other, Known{});
  }
  throw std::invalid_argument("not the name of a library call: " + std::string(name));
}

void FakeLibrary::log(CallName call) {
  std::lock_guard<std::mutex> guard(mutex_);
  calls_.push_back(call);
}

// Every call is logged, even a refused one. A call is refused when no receiver is open or the
// handle is not the address of token_, which also covers a closed handle.
bool FakeLibrary::enter(kt3::ReceiverHandle handle, CallName name) {
  log(name);
  if (!open_.load() || handle != reinterpret_cast<kt3::ReceiverHandle>(&token_)) {
    usedAfterClose_.store(true);
    return false;
  }
  // fetch_add returns the count from before this call: if the poller's GetStatus is still sleeping
  // for statusDelayMs when another thread calls SetTuning, the second call sees 1 and overlapped_
  // is set for good.
  if (active_.fetch_add(1) != 0) overlapped_.store(true);
  return true;
}

void FakeLibrary::leave() { active_.fetch_sub(1); }

// Returns a copy taken under the mutex, so a test can read while console threads keep logging.
std::vector<std::string> FakeLibrary::calls() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return calls_;
}

int FakeLibrary::count(CallName call) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<int>(std::count(calls_.begin(), calls_.end(), call.view()));
}

std::string FakeLibrary::lastPassword() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return lastPassword_;
}

LibraryVersion FakeLibrary::GetLibraryVersion() { return version; }

// Goes through no CallScope, so it needs no open handle; entries past kMaxDevices are dropped.
void FakeLibrary::DiscoverReceivers(kt3::DeviceList& list) {
  log("DiscoverReceivers");
  list = kt3::DeviceList{};
  for (const kt3::DeviceInfo& info : discovered) {
    if (list.count >= kt3::kMaxDevices) break;
    list.devices[list.count++] = info;
  }
}

// The cancel descriptor is ignored; the hook runs on the caller's thread before the list is
// filled.
void FakeLibrary::DiscoverReceiversUntil(kt3::DeviceList& list, int cancelFd) {
  static_cast<void>(cancelFd);
  if (duringDiscovery) duringDiscovery();
  DiscoverReceivers(list);
}

kt3::DeviceInfo FakeLibrary::opened() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return opened_;
}

kt3::ReceiverHandle FakeLibrary::OpenReceiverByRequest(const kt3::Ipv4& ip, const kt3::MacAddress& mac, int,
                                                       kt3::ResultCode& error) {
  log("OpenReceiverByRequest");
  // Each refusal below returns with this code left in place; only a successful open overwrites it.
  error = 0x4034;  // no answer
  // Only one receiver can be open at a time.
  if (open_.load()) return nullptr;
  for (const kt3::DeviceInfo& info : answerRequests) {
    // The first entry with the asked address and an authenticated kind decides; a receiver MAC
    // that differs from the entry's refuses the open instead of trying further entries.
    if (info.ip != ip || !kt3::IsAuthenticatedKind(info.kind)) continue;
    if (kt3::IsReceiverMac(mac) && mac != info.mac) return nullptr;
    if (unopenable.count(info.mac) != 0) return nullptr;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // opened_ is written under the mutex because opened() reads it from test threads.
      opened_ = info;
    }
    open_.store(true);
    error = kt3::kSuccess;
    return reinterpret_cast<kt3::ReceiverHandle>(&token_);
  }
  return nullptr;
}

kt3::ReceiverHandle FakeLibrary::OpenReceiver(const kt3::DeviceInfo& info, int, kt3::ResultCode& error) {
  log("OpenReceiver");
  // Opens the info as given, without checking it against discovered.
  if (!openSucceeds || open_.load() || unopenable.count(info.mac) != 0) {
    error = kt3::kFailure;
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> guard(mutex_);
    opened_ = info;
  }
  open_.store(true);
  error = kt3::kSuccess;
  return reinterpret_cast<kt3::ReceiverHandle>(&token_);
}

void FakeLibrary::CloseReceiver(kt3::ReceiverHandle handle) {
  CallScope scope(*this, handle, "CloseReceiver");
  // A second close finds open_ false, so it is refused and counts as use after close.
  if (scope.ok()) open_.store(false);
}

kt3::ResultCode FakeLibrary::GetDeviceKind(kt3::ReceiverHandle handle, std::uint16_t& kind) {
  CallScope scope(*this, handle, "GetDeviceKind");
  if (!scope.ok()) return kt3::kFailure;
  kind = opened_.kind;
  return kt3::kSuccess;
}

kt3::ResultCode FakeLibrary::GetDeviceInfo(kt3::ReceiverHandle handle, kt3::DeviceInfo& info) {
  CallScope scope(*this, handle, "GetDeviceInfo");
  if (!scope.ok()) return kt3::kFailure;
  info = opened_;
  return kt3::kSuccess;
}

kt3::ResultCode FakeLibrary::GetStatusRecord(kt3::ReceiverHandle handle, kt3::StatusRecord& record) {
  // Logged as "GetStatus" like GetStatus, so count("GetStatus") covers both.
  CallScope scope(*this, handle, "GetStatus");
  if (!scope.ok()) return kt3::kFailure;
  // The sleep happens inside the scope, so the call stays active while it waits and a concurrent
  // call is caught as overlap.
  std::this_thread::sleep_for(std::chrono::milliseconds(statusDelayMs));
  return statusSource(opened_.kind, record);
}

kt3::ResultCode FakeLibrary::GetStatus(kt3::ReceiverHandle handle, kt3::ReceiverStatus& record) {
  CallScope scope(*this, handle, "GetStatus");
  if (!scope.ok()) return kt3::kFailure;
  std::this_thread::sleep_for(std::chrono::milliseconds(statusDelayMs));
  kt3::StatusRecord any;
  const kt3::ResultCode result = statusSource(opened_.kind, any);
  const auto* main = std::get_if<kt3::ReceiverStatus>(&any);
  // Only main-family records fit here; with the default source, a gamma or delta receiver makes
  // this return kFailure.
  if (result != kt3::kSuccess || main == nullptr) return kt3::kFailure;
  record = *main;
  return kt3::kSuccess;
}

kt3::ResultCode FakeLibrary::RequestStatus(kt3::ReceiverHandle handle, kt3::ReceiverStatus& record, int) {
  CallScope scope(*this, handle, "RequestStatus");
  if (!scope.ok()) return kt3::kFailure;
  // Ignores statusSource; on a failing result the record is left as it was.
  if (requestStatusResult == kt3::kSuccess) record = LockedReport();
  return requestStatusResult;
}

kt3::ResultCode FakeLibrary::GetPidTable(kt3::ReceiverHandle handle, kt3::PidTable& table) {
  CallScope scope(*this, handle, "GetPidTable");
  // pidTableFails wins before the script; otherwise the script entry is used up even when the
  // password check below then fails.
  if (!scope.ok() || pidTableFails) return kt3::kFailure;
  const kt3::ResultCode result = scripted("GetPidTable");
  std::lock_guard<std::mutex> guard(mutex_);
  // A receiver ignores a command signed with the wrong password: no reply.
  const auto own = passwords.find(opened_.mac);
  const std::string& expected = own != passwords.end() ? own->second : receiverPassword;
  // Worked example: receiverPassword "longpassword1" gives the expected "longpass", and
  // SetPassword("longpassword1") stored "longpass", so they match; any other password yields the
  // no-reply code.
  if (kt3::IsAuthenticatedKind(opened_.kind) && lastPassword_ != expected.substr(0, 8))
    return kt3::kFamilyPidTable + kt3::kFamilyNoReply;
  if (result == kt3::kSuccess) table = tables.pidTable;
  return result;
}

kt3::ResultCode FakeLibrary::SetPassword(kt3::ReceiverHandle handle, const std::string& password) {
  CallScope scope(*this, handle, "SetPassword");
  if (!scope.ok()) return kt3::kFailure;
  std::lock_guard<std::mutex> guard(mutex_);
  // substr keeps shorter passwords whole.
  lastPassword_ = password.substr(0, 8);
  return kt3::kSuccess;
}

kt3::ResultCode FakeLibrary::RebootReceiver(kt3::ReceiverHandle handle) {
  CallScope scope(*this, handle, "RebootReceiver");
  if (!scope.ok()) return kt3::kFailure;
  return rebootResult;
}

// Worked example: with script["SetTuning"] = {kFailure}, the first SetTuning fails and every later
// one succeeds.
kt3::ResultCode FakeLibrary::scripted(CallName name) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = script.find(name);
  if (it == script.end() || it->second.empty()) return kt3::kSuccess;
  const kt3::ResultCode result = it->second.front();
  it->second.pop_front();
  return result;
}

// The configuration commands keep what they are given, so a test sees what an
// editor wrote and the next read returns it; a script can make any of them fail.
#define KT3_FAKE_GET(Name, Type, member)                                     \
  kt3::ResultCode FakeLibrary::Name(kt3::ReceiverHandle handle, Type& out) { \
    CallScope scope(*this, handle, #Name);                                   \
    if (!scope.ok()) return kt3::kFailure;                                   \
    const kt3::ResultCode result = scripted(#Name);                          \
    std::lock_guard<std::mutex> guard(mutex_);                               \
    if (result == kt3::kSuccess) out = tables.member;                        \
    return result;                                                           \
  }
// Stores the value only on success, so a scripted failure leaves the held table as it was.
#define KT3_FAKE_SET(Name, Type, member)                                   \
  kt3::ResultCode FakeLibrary::Name(kt3::ReceiverHandle handle, Type in) { \
    CallScope scope(*this, handle, #Name);                                 \
    if (!scope.ok()) return kt3::kFailure;                                 \
    const kt3::ResultCode result = scripted(#Name);                        \
    std::lock_guard<std::mutex> guard(mutex_);                             \
    if (result == kt3::kSuccess) tables.member = in;                       \
    return result;                                                         \
  }

// GetPidTable and SetCamWatchdog are written out above and below because they do more than copy:
// the password check and the sign cast.
KT3_FAKE_SET(SetNetworkSettings, const kt3::NetworkSettings&, network)
KT3_FAKE_SET(SetTuning, const kt3::TuningSettings&, tuning)
KT3_FAKE_SET(SetPidTable, kt3::PidTable&, pidTable)
KT3_FAKE_GET(GetPat, kt3::PatTable, pat)
KT3_FAKE_SET(SetPat, const kt3::PatTable&, pat)
KT3_FAKE_GET(GetCamPrograms, kt3::CamProgramList, camPrograms)
KT3_FAKE_SET(SetCamPrograms, const kt3::CamProgramList&, camPrograms)
KT3_FAKE_GET(GetCamWatchdog, std::uint16_t, camWatchdog)
KT3_FAKE_GET(GetFixedKeys, kt3::FixedKeyTable, fixedKeys)
KT3_FAKE_SET(SetFixedKeys, const kt3::FixedKeyTable&, fixedKeys)
KT3_FAKE_GET(GetIpRemapTable, kt3::IpRemapTable, ipRemap)
KT3_FAKE_SET(SetIpRemapTable, const kt3::IpRemapTable&, ipRemap)
KT3_FAKE_GET(GetTraps, kt3::TrapSettings, traps)
KT3_FAKE_SET(SetTraps, const kt3::TrapSettings&, traps)

#undef KT3_FAKE_GET
#undef KT3_FAKE_SET

kt3::ResultCode FakeLibrary::SetCamWatchdog(kt3::ReceiverHandle handle, std::int16_t value) {
  CallScope scope(*this, handle, "SetCamWatchdog");
  if (!scope.ok()) return kt3::kFailure;
  const kt3::ResultCode result = scripted("SetCamWatchdog");
  std::lock_guard<std::mutex> guard(mutex_);
  // The cast back restores the bits sent, so GetCamWatchdog returns the original unsigned value.
  if (result == kt3::kSuccess) tables.camWatchdog = static_cast<std::uint16_t>(value);
  return result;
}

// The cipher key is ignored.
kt3::ResultCode FakeLibrary::ChangePassword(kt3::ReceiverHandle handle, const std::string& newPassword,
                                            const std::array<std::uint8_t, 16>&) {
  CallScope scope(*this, handle, "ChangePassword");
  if (!scope.ok()) return kt3::kFailure;
  const kt3::ResultCode result = scripted("ChangePassword");
  std::lock_guard<std::mutex> guard(mutex_);
  // Like the library: the handle signs with the new password from now on,
  // whether or not the receiver confirmed the change.
  lastPassword_ = newPassword.substr(0, 8);
  // If neither holds, the handle keeps signing with the new password while the receiver expects
  // the old one, so the next GetPidTable of an authenticated kind gets no reply.
  if (result == kt3::kSuccess || changeTakenWithoutConfirmation) receiverPassword = lastPassword_;
  return result;
}

// Needs no handle and logs nothing.
std::optional<kt3::CipherSettings> FakeLibrary::Cipher() { return cipher; }

// Takes no script; it succeeds whenever the handle is accepted.
kt3::ResultCode FakeLibrary::ResetCam(kt3::ReceiverHandle handle) {
  CallScope scope(*this, handle, "ResetCam");
  return scope.ok() ? kt3::kSuccess : kt3::kFailure;
}

}  // namespace kt3console::testing
