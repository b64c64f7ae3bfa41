// SPDX-License-Identifier: Apache-2.0
// The console's open receiver: its handle and the one lock that every library
// call on it takes, from the window thread and from the status poller alike.
// The library forbids overlapping calls on a handle (a command's status wait
// and the poller's GetStatus read the same socket), so the lock is held for the
// whole call. It is a first-come first-served lock: the poller re-enters its
// GetStatus loop immediately, and with an ordinary mutex a waiting command
// could lose the race over and over.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "kt3console/library.h"

namespace kt3console {

class FairLock {
 public:
  void lock();
  void unlock();

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t nextTicket_ = 0;
  std::uint64_t serving_ = 0;
};

class ReceiverLink {
 public:
  ReceiverLink(ReceiverLibrary& library, kt3::ReceiverHandle handle);
  // Closes the handle if it is still open.
  ~ReceiverLink();
  ReceiverLink(const ReceiverLink&) = delete;
  ReceiverLink& operator=(const ReceiverLink&) = delete;

  // False once Close has run; every call then answers -1 without touching
  // the library, so nothing can reach a closed handle.
  bool IsOpen();
  // Waits for a running call, then closes the handle.
  void Close();

  // Runs `call` with the handle under the lock; -1 when the link is closed.
  kt3::ResultCode With(const std::function<kt3::ResultCode(ReceiverLibrary&, kt3::ReceiverHandle)>& call);

  kt3::ResultCode GetDeviceKind(std::uint16_t& kind);
  kt3::ResultCode GetDeviceInfo(kt3::DeviceInfo& info);
  kt3::ResultCode GetStatus(kt3::ReceiverStatus& record);
  kt3::ResultCode GetStatusRecord(kt3::StatusRecord& record);
  kt3::ResultCode RequestStatus(kt3::ReceiverStatus& record, int timeoutMs);
  kt3::ResultCode SetNetworkSettings(const kt3::NetworkSettings& settings);
  kt3::ResultCode SetTuning(const kt3::TuningSettings& settings);
  kt3::ResultCode GetPidTable(kt3::PidTable& table);
  kt3::ResultCode SetPidTable(kt3::PidTable& table);
  kt3::ResultCode GetPat(kt3::PatTable& table);
  kt3::ResultCode SetPat(const kt3::PatTable& table);
  kt3::ResultCode GetCamPrograms(kt3::CamProgramList& list);
  kt3::ResultCode SetCamPrograms(const kt3::CamProgramList& list);
  kt3::ResultCode GetCamWatchdog(std::uint16_t& value);
  kt3::ResultCode SetCamWatchdog(std::int16_t value);
  kt3::ResultCode ResetCam();
  kt3::ResultCode GetFixedKeys(kt3::FixedKeyTable& table);
  kt3::ResultCode SetFixedKeys(const kt3::FixedKeyTable& table);
  kt3::ResultCode GetIpRemapTable(kt3::IpRemapTable& table);
  kt3::ResultCode SetIpRemapTable(const kt3::IpRemapTable& table);
  kt3::ResultCode GetTraps(kt3::TrapSettings& settings);
  kt3::ResultCode SetTraps(const kt3::TrapSettings& settings);
  kt3::ResultCode SetPassword(const std::string& password);
  kt3::ResultCode ChangePassword(const std::string& newPassword,
                                 const std::array<std::uint8_t, 16>& cipherKey);
  kt3::ResultCode RebootReceiver();

 private:
  ReceiverLibrary& library_;
  FairLock lock_;
  kt3::ReceiverHandle handle_;
};

}  // namespace kt3console
