// SPDX-License-Identifier: Apache-2.0
// The library calls the console makes, behind an interface so that tests can
// put a fake receiver in place of the network. The console never calls the
// flat functions directly: calls on an open receiver go through ReceiverLink,
// which serialises them per handle (see receiver_link.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kt3comm/api.h"
#include "kt3comm/settings.h"
#include "kt3comm/status_tap.h"

namespace kt3console {

struct LibraryVersion {
  int major = 0;
  int minor = 0;
  int month = 0;
  int day = 0;
  int year = 0;
};

class ReceiverLibrary {
 public:
  virtual ~ReceiverLibrary() = default;

  virtual LibraryVersion GetLibraryVersion() = 0;
  virtual void DiscoverReceivers(kt3::DeviceList& list) = 0;
  virtual kt3::ReceiverHandle OpenReceiver(const kt3::DeviceInfo& info, int timeoutMs,
                                           kt3::ResultCode& error) = 0;
  virtual void CloseReceiver(kt3::ReceiverHandle handle) = 0;

  // The search, ended early (with what it has found) once `cancelFd` is
  // readable: the operator picked a receiver before it was over.
  virtual void DiscoverReceiversUntil(kt3::DeviceList& list, int cancelFd) {
    static_cast<void>(cancelFd);
    DiscoverReceivers(list);
  }
  // Opens a receiver of the kinds that answer the status request by asking
  // it, wherever its reports go; zeros for `mac` match any receiver.
  virtual kt3::ReceiverHandle OpenReceiverByRequest(const kt3::Ipv4& ip, const kt3::MacAddress& mac,
                                                    int timeoutMs, kt3::ResultCode& error) {
    static_cast<void>(ip), static_cast<void>(mac), static_cast<void>(timeoutMs);
    error = kt3::kFailure;
    return nullptr;
  }
  // While on, every wait for a status report ends at once as if timed out:
  // stopping the status poller then takes no longer than the call it is in.
  virtual void InterruptStatusWaits(bool on) { static_cast<void>(on); }
  // Every datagram of one status port, through the socket the open receiver
  // shares; null where no port can be watched.
  virtual std::unique_ptr<kt3::StatusPortTap> TapStatusPort(std::uint16_t port) {
    static_cast<void>(port);
    return nullptr;
  }

  virtual kt3::ResultCode GetDeviceKind(kt3::ReceiverHandle handle, std::uint16_t& kind) = 0;
  virtual kt3::ResultCode GetDeviceInfo(kt3::ReceiverHandle handle, kt3::DeviceInfo& info) = 0;

  // Main family.
  virtual kt3::ResultCode GetStatus(kt3::ReceiverHandle handle, kt3::ReceiverStatus& record) = 0;
  // Any kind; the older kinds decode into their own records.
  virtual kt3::ResultCode GetStatusRecord(kt3::ReceiverHandle handle, kt3::StatusRecord& record) = 0;
  virtual kt3::ResultCode RequestStatus(kt3::ReceiverHandle handle, kt3::ReceiverStatus& record,
                                        int timeoutMs) = 0;
  // The report the handle holds (the one that opened it), without waiting.
  virtual kt3::ResultCode GetLatestStatus(kt3::ReceiverHandle handle, kt3::StatusRecord& record) {
    return GetStatusRecord(handle, record);
  }

  virtual kt3::ResultCode SetNetworkSettings(kt3::ReceiverHandle handle,
                                             const kt3::NetworkSettings& settings) = 0;
  virtual kt3::ResultCode SetTuning(kt3::ReceiverHandle handle, const kt3::TuningSettings& settings) = 0;
  virtual kt3::ResultCode GetPidTable(kt3::ReceiverHandle handle, kt3::PidTable& table) = 0;
  virtual kt3::ResultCode SetPidTable(kt3::ReceiverHandle handle, kt3::PidTable& table) = 0;
  virtual kt3::ResultCode GetPat(kt3::ReceiverHandle handle, kt3::PatTable& table) = 0;
  virtual kt3::ResultCode SetPat(kt3::ReceiverHandle handle, const kt3::PatTable& table) = 0;
  virtual kt3::ResultCode GetCamPrograms(kt3::ReceiverHandle handle, kt3::CamProgramList& list) = 0;
  virtual kt3::ResultCode SetCamPrograms(kt3::ReceiverHandle handle, const kt3::CamProgramList& list) = 0;
  virtual kt3::ResultCode GetCamWatchdog(kt3::ReceiverHandle handle, std::uint16_t& value) = 0;
  virtual kt3::ResultCode SetCamWatchdog(kt3::ReceiverHandle handle, std::int16_t value) = 0;
  virtual kt3::ResultCode ResetCam(kt3::ReceiverHandle handle) = 0;
  virtual kt3::ResultCode GetFixedKeys(kt3::ReceiverHandle handle, kt3::FixedKeyTable& table) = 0;
  virtual kt3::ResultCode SetFixedKeys(kt3::ReceiverHandle handle, const kt3::FixedKeyTable& table) = 0;
  virtual kt3::ResultCode GetIpRemapTable(kt3::ReceiverHandle handle, kt3::IpRemapTable& table) = 0;
  virtual kt3::ResultCode SetIpRemapTable(kt3::ReceiverHandle handle, const kt3::IpRemapTable& table) = 0;
  virtual kt3::ResultCode GetTraps(kt3::ReceiverHandle handle, kt3::TrapSettings& settings) = 0;
  virtual kt3::ResultCode SetTraps(kt3::ReceiverHandle handle, const kt3::TrapSettings& settings) = 0;
  virtual kt3::ResultCode SetPassword(kt3::ReceiverHandle handle, const std::string& password) = 0;
  virtual kt3::ResultCode ChangePassword(kt3::ReceiverHandle handle, const std::string& newPassword,
                                         const std::array<std::uint8_t, 16>& cipherKey) = 0;
  virtual kt3::ResultCode RebootReceiver(kt3::ReceiverHandle handle) = 0;

  // The cipher settings of the password change and the fixed keys, or
  // nothing when none are configured (those commands then send nothing).
  virtual std::optional<kt3::CipherSettings> Cipher() = 0;
};

// The real library with the given settings (the shipped program passes the
// defaults; tests point the status listener at loopback and shorten waits).
// Defined in the kt3console_flat target so that the core can be tested
// without linking the communication library's network code.
std::unique_ptr<ReceiverLibrary> MakeFlatLibrary(const kt3::LibrarySettings& settings = {});

}  // namespace kt3console
