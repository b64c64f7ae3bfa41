// SPDX-License-Identifier: Apache-2.0
// The real communication library behind the console's interface.
#include "kt3console/cancel_signal.h"
#include "kt3console/library.h"

namespace kt3console {
namespace {

// Forwards each call to a kt3 function, mostly of the same name, passing its own settings_ to the
// calls that take settings.
class FlatLibrary final : public ReceiverLibrary {
 public:
  // settings_ is a copy, so substituting the interrupt's descriptor never alters the caller's
  // settings.
  explicit FlatLibrary(const kt3::LibrarySettings& settings) : settings_(settings) {
    // A caller's own descriptor stays in charge; else the interrupt's.
    if (settings_.statusWaitCancelFd < 0) settings_.statusWaitCancelFd = interrupt_.fd();
  }

  // Each version part is written by kt3::GetLibraryVersion into the returned struct.
  LibraryVersion GetLibraryVersion() override {
    LibraryVersion v;
    kt3::GetLibraryVersion(v.major, v.minor, v.month, v.day, v.year);
    return v;
  }
  // Passes settings_, whose cancel descriptor is the caller's or else the interrupt's.
  void DiscoverReceivers(kt3::DeviceList& list) override { kt3::DiscoverReceivers(list, &settings_); }
  kt3::ReceiverHandle OpenReceiver(const kt3::DeviceInfo& info, int timeoutMs,
                                   kt3::ResultCode& error) override {
    return kt3::OpenReceiver(info, timeoutMs, error, &settings_);
  }
  void CloseReceiver(kt3::ReceiverHandle handle) override { kt3::CloseReceiver(handle); }
  // Copies the settings so that cancelFd applies to this one discovery; settings_ and its
  // descriptor stay as they were.
  void DiscoverReceiversUntil(kt3::DeviceList& list, int cancelFd) override {
    kt3::LibrarySettings settings = settings_;
    settings.statusWaitCancelFd = cancelFd;
    kt3::DiscoverReceivers(list, &settings);
  }
  kt3::ReceiverHandle OpenReceiverByRequest(const kt3::Ipv4& ip, const kt3::MacAddress& mac, int timeoutMs,
                                            kt3::ResultCode& error) override {
    return kt3::OpenReceiverByRequest(ip, mac, timeoutMs, error, &settings_);
  }
  // Raises the interrupt when on, lowers it when off. Only calls passing settings_ carry its
  // descriptor, and only when the constructor put it there; DiscoverReceiversUntil passes its own.
  void InterruptStatusWaits(bool on) override {
    if (on) {
      interrupt_.raise();
    } else {
      interrupt_.lower();
    }
  }
  std::unique_ptr<kt3::StatusPortTap> TapStatusPort(std::uint16_t port) override {
    return kt3::StatusPortTap::Open(port, &settings_);
  }

  kt3::ResultCode GetDeviceKind(kt3::ReceiverHandle h, std::uint16_t& kind) override {
    return kt3::GetDeviceKind(h, kind);
  }
  kt3::ResultCode GetDeviceInfo(kt3::ReceiverHandle h, kt3::DeviceInfo& info) override {
    return kt3::GetDeviceInfo(h, info);
  }
  kt3::ResultCode GetStatus(kt3::ReceiverHandle h, kt3::ReceiverStatus& record) override {
    return kt3::GetStatus(h, record);
  }
  // Same kt3::GetStatus call as GetStatus, the overload chosen by the StatusRecord argument.
  kt3::ResultCode GetStatusRecord(kt3::ReceiverHandle h, kt3::StatusRecord& record) override {
    return kt3::GetStatus(h, record);
  }
  kt3::ResultCode GetLatestStatus(kt3::ReceiverHandle h, kt3::StatusRecord& record) override {
    return kt3::GetLatestStatus(h, record);
  }
  // The timeout comes with each call rather than from settings_.
  kt3::ResultCode RequestStatus(kt3::ReceiverHandle h, kt3::ReceiverStatus& record, int timeoutMs) override {
    return kt3::RequestStatus(h, record, timeoutMs);
  }
  kt3::ResultCode SetNetworkSettings(kt3::ReceiverHandle h, const kt3::NetworkSettings& s) override {
    return kt3::SetNetworkSettings(h, s);
  }
  kt3::ResultCode SetTuning(kt3::ReceiverHandle h, const kt3::TuningSettings& s) override {
    return kt3::SetTuning(h, s);
  }
  kt3::ResultCode GetPidTable(kt3::ReceiverHandle h, kt3::PidTable& t) override {
    return kt3::GetPidTable(h, t);
  }
  // The table is passed by non-const reference, unlike the other setters, and forwarded as is.
  kt3::ResultCode SetPidTable(kt3::ReceiverHandle h, kt3::PidTable& t) override {
    return kt3::SetPidTable(h, t);
  }
  kt3::ResultCode GetPat(kt3::ReceiverHandle h, kt3::PatTable& t) override { return kt3::GetPat(h, t); }
  kt3::ResultCode SetPat(kt3::ReceiverHandle h, const kt3::PatTable& t) override { return kt3::SetPat(h, t); }
  kt3::ResultCode GetCamPrograms(kt3::ReceiverHandle h, kt3::CamProgramList& l) override {
    return kt3::GetCamPrograms(h, l);
  }
  kt3::ResultCode SetCamPrograms(kt3::ReceiverHandle h, const kt3::CamProgramList& l) override {
    return kt3::SetCamPrograms(h, l);
  }
  kt3::ResultCode GetCamWatchdog(kt3::ReceiverHandle h, std::uint16_t& v) override {
    return kt3::GetCamWatchdog(h, v);
  }
  kt3::ResultCode SetCamWatchdog(kt3::ReceiverHandle h, std::int16_t v) override {
    return kt3::SetCamWatchdog(h, v);
  }
  kt3::ResultCode ResetCam(kt3::ReceiverHandle h) override { return kt3::ResetCam(h); }
  kt3::ResultCode GetFixedKeys(kt3::ReceiverHandle h, kt3::FixedKeyTable& t) override {
    return kt3::GetFixedKeys(h, t);
  }
  kt3::ResultCode SetFixedKeys(kt3::ReceiverHandle h, const kt3::FixedKeyTable& t) override {
    return kt3::SetFixedKeys(h, t);
  }
  kt3::ResultCode GetIpRemapTable(kt3::ReceiverHandle h, kt3::IpRemapTable& t) override {
    return kt3::GetIpRemapTable(h, t);
  }
  kt3::ResultCode SetIpRemapTable(kt3::ReceiverHandle h, const kt3::IpRemapTable& t) override {
    return kt3::SetIpRemapTable(h, t);
  }
  kt3::ResultCode GetTraps(kt3::ReceiverHandle h, kt3::TrapSettings& s) override {
    return kt3::GetTraps(h, s);
  }
  kt3::ResultCode SetTraps(kt3::ReceiverHandle h, const kt3::TrapSettings& s) override {
    return kt3::SetTraps(h, s);
  }
  kt3::ResultCode SetPassword(kt3::ReceiverHandle h, const std::string& password) override {
    return kt3::SetPassword(h, password);
  }
  kt3::ResultCode ChangePassword(kt3::ReceiverHandle h, const std::string& newPassword,
                                 const std::array<std::uint8_t, 16>& cipherKey) override {
    return kt3::ChangePassword(h, newPassword, cipherKey);
  }
  kt3::ResultCode RebootReceiver(kt3::ReceiverHandle h) override { return kt3::RebootReceiver(h); }
  // A cipher in the settings is returned as given; otherwise LoadCipherSettings is called again on
  // each call, nothing being kept.
  std::optional<kt3::CipherSettings> Cipher() override {
    if (settings_.cipher) return settings_.cipher;
    return kt3::LoadCipherSettings();
  }

 private:
  // Declared before settings_, so it is built first; the constructor body reads its descriptor.
  CancelSignal interrupt_;
  kt3::LibrarySettings settings_;
};

}  // namespace

// Returns a library the caller owns, holding its own copy of settings.
std::unique_ptr<ReceiverLibrary> MakeFlatLibrary(const kt3::LibrarySettings& settings) {
  return std::make_unique<FlatLibrary>(settings);
}

}  // namespace kt3console
