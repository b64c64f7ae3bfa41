// SPDX-License-Identifier: Apache-2.0
// Opening the one receiver a command works on: by address, or by discovery
// when no address is given; then the password for the kinds that sign.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kt3comm/api.h"
#include "options.h"
#include "output.h"
#include "receiver_list.h"

namespace kt3::cli {

// The library settings a run uses: protocol defaults, the status bind
// address and, with --trace, the datagram trace.
std::unique_ptr<LibrarySettings> MakeLibrarySettings(const GlobalOptions& options);

// Why TEXT, given with `option`, cannot name one receiver (empty, not an
// address, the broadcast address, 0.x.x.x or a multicast address), to follow
// "--ip: "; empty when it can. Commands are unicast: such an address could only time out, or reach
// many hosts.
std::string ReceiverAddressProblem(const std::string& text, const std::string& option);

// Runs discovery, with progress on stderr when stderr is a terminal.
DeviceList Discover(const LibrarySettings& settings, bool showProgress);
// Says which ports were listened on and that a firewall may drop reports.
std::string NothingFoundText();

enum class Credentials { NotNeeded, Needed };

// How a receiver given by address is reached. Asking it for a report binds
// no status port, so a console or watch on this host keeps every report; a
// command that follows the receiver's own reports listens for them.
enum class Opening { AskFirst, Listen };

// The options for one receiver of several: its address, and its MAC
// address and status port where the list gives them.
GlobalOptions OptionsForReceiver(const GlobalOptions& options, const ReceiverTarget& target);
// While several receivers run at once, the password is obtained once (one
// prompt) and shared; Forget scrubs it when they are done.
void SharePasswordAcrossReceivers();
void ForgetSharedPassword();

class Session {
 public:
  // Opens the receiver and, when a password is available, gives it to the
  // library. With Credentials::Needed an authenticated kind without any
  // password source is a usage error. Throws CommandError.
  // What opening had to say on the way (a lost answer) goes to `output`.
  static std::unique_ptr<Session> Open(const Invocation& run, Credentials credentials);
  // The same with library settings the command has adjusted (made by
  // MakeLibrarySettings).
  static std::unique_ptr<Session> Open(const Invocation& run, Credentials credentials,
                                       std::unique_ptr<LibrarySettings> settings,
                                       Opening opening = Opening::AskFirst);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ReceiverHandle handle() const { return handle_; }
  // Hands the open handle to another owner, who closes it; the session then
  // no longer does.
  ReceiverHandle Release();
  unsigned kind() const { return info_.kind; }
  const DeviceInfo& info() const { return info_; }
  // The report the receiver was opened with while it is fresh, else the
  // next one; fails the command when none comes.
  StatusRecord LatestReport() const;

  // A second line for a failure with `code` where a code often has a cause
  // the operator can fix (a wrong password, a kind without the operation);
  // empty otherwise.
  std::string Advice(ResultCode code) const;
  // Fails the command with the result code (exit status 1), adding advice
  // where a code often has a cause the operator can fix.
  void Check(ResultCode code) const;
  // The advice for a failed write: a missing or garbled answer does not mean
  // the change was not made, and the advice says so instead of blaming the
  // password.
  std::string WriteAdvice(ResultCode code) const;
  // The same for a write, with WriteAdvice.
  void CheckWrite(ResultCode code) const;

 private:
  Session() = default;
  void Login(const GlobalOptions& options, Credentials credentials);
  void CheckMac(const GlobalOptions& options) const;

  std::unique_ptr<LibrarySettings> settings_;
  ReceiverHandle handle_ = nullptr;
  DeviceInfo info_{};
};

}  // namespace kt3::cli
