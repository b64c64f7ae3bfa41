// SPDX-License-Identifier: Apache-2.0
// A receiver library without a network, for tests of the console and its
// editors: discovery answers from a list, one receiver can be opened, the
// login probe checks the password, and status reports come from a function.
// It also watches for the faults the console must never commit: two calls on
// the handle at once, and any call after the handle was closed.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kt3comm/tables.h"
#include "kt3console/library.h"

namespace kt3console::testing {

// The calls the fake logs and can script besides the tables' own, whose names
// come from the library's declarations.
inline constexpr std::string_view kOtherCallNames[] = {
    "DiscoverReceivers", "OpenReceiver",  "CloseReceiver",      "GetDeviceKind",        "GetDeviceInfo",
    "GetStatus",         "RequestStatus", "SetPassword",        "ChangePassword",       "RebootReceiver",
    "ResetCam",          "SetTuning",     "SetNetworkSettings", "OpenReceiverByRequest"};

constexpr bool IsCallName(std::string_view name) {
  for (const kt3::ReceiverTable* table : kt3::tables::kAll) {
    if (name == table->getName || name == table->setName) return true;
  }
  for (std::string_view other : kOtherCallNames) {
    if (name == other) return true;
  }
  return false;
}

// The name of a library call in a script or an observation. A literal that
// names no call does not compile, so a misspelt script cannot silently never
// fire.
class CallName {
 public:
  consteval CallName(const char* name) : name_(name) {
    if (!IsCallName(name_)) throw "not the name of a library call";
  }
  // A name known only at run time; throws std::invalid_argument when it names
  // no call.
  static CallName Checked(std::string_view name);

  constexpr std::string_view view() const { return name_; }
  operator std::string() const { return std::string(name_); }
  friend constexpr bool operator==(CallName a, CallName b) { return a.name_ == b.name_; }
  friend constexpr bool operator<(CallName a, CallName b) { return a.name_ < b.name_; }

 private:
  struct Known {};
  constexpr CallName(std::string_view name, Known) : name_(name) {}
  std::string_view name_;  // always one of the declared names, which live for the program
};

class FakeLibrary : public ReceiverLibrary {
 public:
  FakeLibrary();

  // ---- script (set before use)
  std::vector<kt3::DeviceInfo> discovered;
  bool openSucceeds = true;
  kt3::ResultCode requestStatusResult = kt3::kSuccess;
  std::string receiverPassword = "secret";
  // Receivers of a site, by MAC address: a password of their own (else
  // receiverPassword), whether they fail to open, and which answer the status
  // request wherever their reports go (OpenReceiverByRequest finds them by address).
  std::map<kt3::MacAddress, std::string> passwords;
  std::set<kt3::MacAddress> unopenable;
  std::vector<kt3::DeviceInfo> answerRequests;
  // Runs inside the search, on the thread that runs it (a test's operator
  // picking a receiver meanwhile).
  std::function<void()> duringDiscovery;
  bool pidTableFails = false;
  kt3::ResultCode rebootResult = kt3::kSuccess;
  // Each GetStatus waits this long, as the real one waits for the next report.
  int statusDelayMs = 5;
  // Produces the next report; the default gives a locked report of the opened kind.
  std::function<kt3::ResultCode(std::uint16_t kind, kt3::StatusRecord& record)> statusSource;
  LibraryVersion version{2, 32, 12, 11, 2009};
  // What the receiver holds; reads return it, successful writes replace it.
  struct Tables {
    kt3::NetworkSettings network{};
    kt3::TuningSettings tuning{};
    kt3::PidTable pidTable{kt3::PidTableMasks{}};
    kt3::PatTable pat{};
    kt3::CamProgramList camPrograms{};
    std::uint16_t camWatchdog = 0;
    kt3::FixedKeyTable fixedKeys{};
    kt3::IpRemapTable ipRemap{};
    kt3::TrapSettings traps{};
  };
  Tables tables;
  // The answers of the next calls by name ("SetTuning", ...), front first;
  // a call with no answer left succeeds.
  std::map<CallName, std::deque<kt3::ResultCode>> script;
  // The cipher settings the console finds configured.
  std::optional<kt3::CipherSettings> cipher = kt3::CipherSettings{};
  // A password change the receiver took but never confirmed.
  bool changeTakenWithoutConfirmation = false;

  // ---- observations (safe to read while the console runs)
  std::vector<std::string> calls() const;
  int count(CallName call) const;
  bool overlapped() const { return overlapped_.load(); }
  bool usedAfterClose() const { return usedAfterClose_.load(); }
  bool isOpen() const { return open_.load(); }
  // The receiver most recently opened.
  kt3::DeviceInfo opened() const;
  // The password most recently given, for checking the 8-character cut.
  std::string lastPassword() const;

  // ---- ReceiverLibrary
  LibraryVersion GetLibraryVersion() override;
  void DiscoverReceivers(kt3::DeviceList& list) override;
  void DiscoverReceiversUntil(kt3::DeviceList& list, int cancelFd) override;
  kt3::ReceiverHandle OpenReceiverByRequest(const kt3::Ipv4& ip, const kt3::MacAddress& mac, int timeoutMs,
                                            kt3::ResultCode& error) override;
  kt3::ReceiverHandle OpenReceiver(const kt3::DeviceInfo& info, int timeoutMs,
                                   kt3::ResultCode& error) override;
  void CloseReceiver(kt3::ReceiverHandle handle) override;
  kt3::ResultCode GetDeviceKind(kt3::ReceiverHandle handle, std::uint16_t& kind) override;
  kt3::ResultCode GetDeviceInfo(kt3::ReceiverHandle handle, kt3::DeviceInfo& info) override;
  kt3::ResultCode GetStatus(kt3::ReceiverHandle handle, kt3::ReceiverStatus& record) override;
  kt3::ResultCode GetStatusRecord(kt3::ReceiverHandle handle, kt3::StatusRecord& record) override;
  kt3::ResultCode RequestStatus(kt3::ReceiverHandle handle, kt3::ReceiverStatus& record,
                                int timeoutMs) override;
  kt3::ResultCode SetNetworkSettings(kt3::ReceiverHandle handle,
                                     const kt3::NetworkSettings& settings) override;
  kt3::ResultCode SetTuning(kt3::ReceiverHandle handle, const kt3::TuningSettings& settings) override;
  kt3::ResultCode GetPidTable(kt3::ReceiverHandle handle, kt3::PidTable& table) override;
  kt3::ResultCode SetPidTable(kt3::ReceiverHandle handle, kt3::PidTable& table) override;
  kt3::ResultCode GetPat(kt3::ReceiverHandle handle, kt3::PatTable& table) override;
  kt3::ResultCode SetPat(kt3::ReceiverHandle handle, const kt3::PatTable& table) override;
  kt3::ResultCode GetCamPrograms(kt3::ReceiverHandle handle, kt3::CamProgramList& list) override;
  kt3::ResultCode SetCamPrograms(kt3::ReceiverHandle handle, const kt3::CamProgramList& list) override;
  kt3::ResultCode GetCamWatchdog(kt3::ReceiverHandle handle, std::uint16_t& value) override;
  kt3::ResultCode SetCamWatchdog(kt3::ReceiverHandle handle, std::int16_t value) override;
  kt3::ResultCode ResetCam(kt3::ReceiverHandle handle) override;
  kt3::ResultCode GetFixedKeys(kt3::ReceiverHandle handle, kt3::FixedKeyTable& table) override;
  kt3::ResultCode SetFixedKeys(kt3::ReceiverHandle handle, const kt3::FixedKeyTable& table) override;
  kt3::ResultCode GetIpRemapTable(kt3::ReceiverHandle handle, kt3::IpRemapTable& table) override;
  kt3::ResultCode SetIpRemapTable(kt3::ReceiverHandle handle, const kt3::IpRemapTable& table) override;
  kt3::ResultCode GetTraps(kt3::ReceiverHandle handle, kt3::TrapSettings& settings) override;
  kt3::ResultCode SetTraps(kt3::ReceiverHandle handle, const kt3::TrapSettings& settings) override;
  kt3::ResultCode SetPassword(kt3::ReceiverHandle handle, const std::string& password) override;
  kt3::ResultCode ChangePassword(kt3::ReceiverHandle handle, const std::string& newPassword,
                                 const std::array<std::uint8_t, 16>& cipherKey) override;
  kt3::ResultCode RebootReceiver(kt3::ReceiverHandle handle) override;
  std::optional<kt3::CipherSettings> Cipher() override;

 private:
  class CallScope;
  bool enter(kt3::ReceiverHandle handle, CallName name);
  kt3::ResultCode scripted(CallName name);
  void leave();
  void log(CallName call);

  char token_ = 0;  // the handle points here
  std::atomic<bool> open_{false};
  std::atomic<int> active_{0};
  std::atomic<bool> overlapped_{false};
  std::atomic<bool> usedAfterClose_{false};
  kt3::DeviceInfo opened_{};
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::string lastPassword_;
};

// A report of the main family with signal and data lock.
kt3::ReceiverStatus LockedReport();

}  // namespace kt3console::testing
