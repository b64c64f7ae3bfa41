// SPDX-License-Identifier: Apache-2.0
#include "session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>

#include "errors.h"
#include "json/json_fields.h"
#include "password.h"
#include "trace.h"

namespace kt3::cli {

namespace {

constexpr const char* kWrongPasswordAdvice =
    "The receiver did not answer. Receivers ignore commands signed with a wrong password: check "
    "KT3_PASSWORD or the password file.";
// A write whose answer did not come may still have been obeyed: say what is known.
constexpr const char* kUnconfirmedWriteAdvice =
    "No confirmation came from the receiver. It may have taken the change (an answer can be lost on the "
    "way) or ignored the command; get (or status) shows what it holds now.";
constexpr const char* kUnsignedWriteWhy =
    " Receivers ignore commands signed with a wrong password: check "
    "KT3_PASSWORD or the password file if a get fails the same way.";
constexpr const char* kCipherAdvice =
    "Set KT3_CIPHER_KEY (32 hex digits) and KT3_CIPHER_INCREMENT (8 hex digits), or KT3_KEY_FILE.";

// Prints "Listening for receivers... N s" once a second until stopped.
class DiscoveryProgress {
 public:
  explicit DiscoveryProgress(bool enabled) {
    if (enabled) thread_ = std::thread([this] { Run(); });
  }
  ~DiscoveryProgress() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
    std::cerr << "\r\033[K" << std::flush;
  }
  DiscoveryProgress(const DiscoveryProgress&) = delete;
  DiscoveryProgress& operator=(const DiscoveryProgress&) = delete;

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (int seconds = 0; !done_; ++seconds) {
      std::cerr << "\rListening for receiver status reports on the ten status ports... " << seconds << " s"
                << std::flush;
      wake_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; });
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

std::string ListText(const DeviceList& list) {
  std::string text;
  for (int i = 0; i < list.count; ++i) {
    const DeviceInfo& d = list.devices[i];
    text += "  " + FormatIpv4(d.ip) + "  " + FormatMac(d.mac) + "  port " + std::to_string(d.statusPort) +
            "  " + KindName(d.kind) + "\n";
  }
  return text;
}

}  // namespace

namespace {

// Status reports can only arrive at an address of this host; elsewhere the
// run would end blaming the receiver for reports that could never come.
bool IsLocalAddress(const Ipv4& ip) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;  // nothing can be told; opening will say what fails
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  std::copy(ip.begin(), ip.end(), reinterpret_cast<std::uint8_t*>(&address.sin_addr.s_addr));
  const bool unavailable =
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == EADDRNOTAVAIL;
  ::close(fd);
  return !unavailable;
}

}  // namespace

namespace {

std::mutex gPasswordMutex;
bool gSharePassword = false;
bool gPasswordObtained = false;
std::optional<std::string> gSharedPassword;

std::optional<std::string> SharedOrOwnPassword(const std::string& passwordFile) {
  {
    std::lock_guard lock(gPasswordMutex);
    if (!gSharePassword) {
      // Not shared: the one receiver asks for its own.
    } else {
      if (!gPasswordObtained) {
        gSharedPassword = ObtainPassword(passwordFile);
        gPasswordObtained = true;
      }
      return gSharedPassword;
    }
  }
  return ObtainPassword(passwordFile);
}

}  // namespace

GlobalOptions OptionsForReceiver(const GlobalOptions& options, const ReceiverTarget& target) {
  GlobalOptions effective = options;
  effective.ip = target.ip;
  if (!target.mac.empty()) effective.mac = target.mac;
  if (target.statusPort) effective.statusPort = *target.statusPort;
  effective.kind = target.kind;
  return effective;
}

void SharePasswordAcrossReceivers() {
  std::lock_guard lock(gPasswordMutex);
  gSharePassword = true;
}

void ForgetSharedPassword() {
  std::lock_guard lock(gPasswordMutex);
  if (gSharedPassword) Scrub(*gSharedPassword);
  gSharedPassword.reset();
  gPasswordObtained = false;
  gSharePassword = false;
}

std::string ReceiverAddressProblem(const std::string& text, const std::string& option) {
  if (text.empty()) {
    return std::string("empty; give the receiver's address A.B.C.D") +
           (option == "--ip" ? ", or leave --ip out to find the receiver by discovery" : "");
  }
  Ipv4 ip{};
  if (!ParseIpv4(text, ip)) return "expected an address a.b.c.d, got \"" + Printable(text) + "\"";
  const char* what = nullptr;
  if (ip == Ipv4{255, 255, 255, 255}) {
    what = "the broadcast address";
  } else if (ip == Ipv4{127, 255, 255, 255}) {
    what = "the loopback network's broadcast address";
  } else if (ip[0] == 0) {
    what = "not an address a receiver can have (0.x.x.x)";
  } else if (ip[0] >= 224 && ip[0] <= 239) {
    what = "a multicast address";
  }
  if (what == nullptr) return {};
  return text + " is " + what + "; give the address of one receiver";
}

std::unique_ptr<LibrarySettings> MakeLibrarySettings(const GlobalOptions& options) {
  auto settings = std::make_unique<LibrarySettings>();
  if (!ParseIpv4(options.bindAddress, settings->statusBindAddress)) {
    ThrowUsage("--bind-address: expected an address a.b.c.d, got \"" + options.bindAddress + "\"");
  }
  if (!IsLocalAddress(settings->statusBindAddress)) {
    ThrowUsage("--bind-address " + options.bindAddress +
               " is not an address of this host; status reports can only arrive at one that is");
  }
  if (options.trace) settings->trace = PrintTrace;
  return settings;
}

DeviceList Discover(const LibrarySettings& settings, bool showProgress) {
  DeviceList list;
  DiscoveryProgress progress(showProgress);
  DiscoverReceivers(list, &settings);
  return list;
}

std::string NothingFoundText() {
  std::string ports;
  for (std::size_t i = 0; i < kStatusPorts.size(); ++i) {
    ports += (i == 0 ? "" : ", ") + std::to_string(kStatusPorts[i]);
  }
  return "No receiver found. Listened for status reports on UDP ports " + ports +
         ". If receivers are running, a firewall may be dropping their status reports, or their status "
         "destination is another host.";
}

namespace {

constexpr int kReopenPauseMs = 20;
constexpr std::array<std::uint8_t, 3> kReceiverMacPrefix = {0x02, 0xA7, 0x3C};

void CheckOpeningOptions(const GlobalOptions& options) {
  if (!IsStatusPort(options.statusPort)) {
    ThrowUsage("--status-port " + std::to_string(options.statusPort) + " is not one of the status ports " +
               StatusPortsText());
  }
  if (options.timeoutMs <= 0) ThrowUsage("--timeout-ms must be positive");
}

// No MAC address (all zeros) leaves the library without one to check. One
// outside the receivers' range would be dropped by the library unchecked.
MacAddress MacOption(const GlobalOptions& options) {
  MacAddress mac{};
  if (options.mac.empty()) return mac;
  if (!ParseMac(options.mac, mac))
    ThrowUsage("--mac: expected XX:XX:XX:XX:XX:XX, got \"" + options.mac + "\"");
  if (mac[0] != kReceiverMacPrefix[0] || mac[1] != kReceiverMacPrefix[1] || mac[2] != kReceiverMacPrefix[2]) {
    ThrowUsage("--mac " + options.mac + " is not a receiver's address: every receiver's MAC address begins " +
               "02:A7:3C");
  }
  return mac;
}

// How long a receiver has to answer a status request before kt3ctl waits for
// its periodic report instead. Receivers answer within milliseconds; the
// kinds that never answer pay this on top of their report wait.
constexpr int kStatusRequestAnswerMs = 50;

// A status request whose answer is lost is asked once more before kt3ctl
// listens on the status port, which takes that port's reports from every
// other program on this host while it listens.
constexpr int kStatusRequests = 2;

ReceiverHandle OpenByAddress(const GlobalOptions& options, const LibrarySettings& settings, Opening opening,
                             Output& output) {
  Ipv4 ip{};
  if (const std::string problem = ReceiverAddressProblem(options.ip, "--ip"); !problem.empty())
    ThrowUsage("--ip: " + problem);
  ParseIpv4(options.ip, ip);
  MacOption(options);  // checked here; compared once the receiver has answered, so a wrong one is named
  const MacAddress mac{};
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs);
  ReceiverHandle handle = nullptr;
  // A kind known beforehand (from the receivers file) that cannot answer
  // is not asked.
  const bool known = options.kind != 0;
  if (opening == Opening::AskFirst && (!known || IsAuthenticatedKind(options.kind))) {
    // Kinds 7 and 9 to 15 answer at once and need no status port at all;
    // the others (or a lost answer) fall back to their periodic report.
    for (int attempt = 0; attempt < kStatusRequests; ++attempt) {
      ResultCode error = kSuccess;
      handle =
          OpenReceiverByRequest(ip, mac, std::min(kStatusRequestAnswerMs, options.timeoutMs), error, &settings);
      if (handle != nullptr) return handle;
    }
    if (known) {
      // Listening would take the port from every other program for nothing
      // the receiver would not have said to a request.
      throw CommandError(kExitLibraryFailure,
                         "receiver " + options.ip + " (kind " + std::to_string(options.kind) +
                             ", as the receivers file says) did not answer " + std::to_string(kStatusRequests) +
                             " status requests; kt3ctl did not listen on the status port instead",
                         kStatusRequestNoReply);
    }
  }
  // The library gives up at the first datagram from that address it refuses,
  // as the protocol says; one stray datagram must not end the run, so opening
  // is tried again for as long as --timeout-ms allows.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    std::uint16_t port = options.statusPort;
    int timeoutMs = static_cast<int>(left);
    handle = OpenReceiverByAddress(ip, mac, port, timeoutMs, &settings);
    if (handle != nullptr) {
      std::uint16_t kind = kKindUnknown;
      GetDeviceKind(handle, kind);
      if (opening == Opening::AskFirst && IsAuthenticatedKind(kind)) {
        output.Note(options.ip + " gave no answer to " + std::to_string(kStatusRequests) +
                    " status requests; kt3ctl listened for its report on status port " +
                    std::to_string(options.statusPort) +
                    " instead, and other programs on this host did not hear that port's reports meanwhile.");
      }
      break;
    }
    // A failure that comes at once (a port in use) must not spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(kReopenPauseMs));
  }
  if (handle == nullptr) {
    // The library gives no code here: the receiver was not heard, or what it sent was refused.
    throw CommandError(
        kExitLibraryFailure,
        "receiver " + options.ip + " not opened: no status report from it was accepted on " + "port " +
            std::to_string(options.statusPort) + " within " + std::to_string(options.timeoutMs) +
            " ms. Check that its status destination is this " +
            "host and port, and that no firewall drops the reports. A " +
            "receiver that reports less often than every " + std::to_string(options.timeoutMs) +
            " ms needs a longer --timeout-ms.",
        kStatusTimeout);
  }
  return handle;
}

ReceiverHandle OpenByDiscovery(const GlobalOptions& options, const LibrarySettings& settings) {
  const MacAddress mac = MacOption(options);
  const DeviceList found = Discover(settings, isatty(STDERR_FILENO) == 1 && !options.trace);
  if (found.count == 0) throw CommandError(kExitLibraryFailure, NothingFoundText());
  DeviceList chosen;
  for (int i = 0; i < found.count; ++i) {
    if (options.mac.empty() || found.devices[i].mac == mac) chosen.devices[chosen.count++] = found.devices[i];
  }
  if (chosen.count != 1) {
    std::string text = chosen.count == 0 ? "No receiver with that MAC address answered; found:\n"
                                         : "Several receivers answered; choose one with --ip:\n";
    text += ListText(found);
    text.pop_back();
    ThrowUsage(text);
  }
  ResultCode error = 0;
  ReceiverHandle handle = OpenReceiver(chosen.devices[0], options.timeoutMs, error, &settings);
  if (handle == nullptr) ThrowLibraryError(error);
  return handle;
}

}  // namespace

std::unique_ptr<Session> Session::Open(const Invocation& run, Credentials credentials) {
  return Open(run, credentials, MakeLibrarySettings(run.options));
}

std::unique_ptr<Session> Session::Open(const Invocation& run, Credentials credentials,
                                       std::unique_ptr<LibrarySettings> settings, Opening opening) {
  const GlobalOptions& options = run.options;
  std::unique_ptr<Session> session(new Session());
  session->settings_ = std::move(settings);
  CheckOpeningOptions(options);
  session->handle_ = options.ip.empty() ? OpenByDiscovery(options, *session->settings_)
                                        : OpenByAddress(options, *session->settings_, opening, run.output);
  if (GetDeviceInfo(session->handle_, session->info_) != kSuccess) {
    std::uint16_t kind = kKindUnknown;
    GetDeviceKind(session->handle_, kind);
    session->info_.kind = kind;
  }
  session->CheckMac(options);
  session->Login(options, credentials);
  return session;
}

// The receiver at the address answered, so a MAC address that differs is
// no network problem: said at once, with both addresses.
void Session::CheckMac(const GlobalOptions& options) const {
  if (options.mac.empty() || options.ip.empty()) return;
  MacAddress wanted{};
  ParseMac(options.mac, wanted);
  if (info_.mac == wanted) return;
  throw CommandError(kExitLibraryFailure, options.ip + " answered, but its MAC address is " +
                                              FormatMac(info_.mac) + ", not " + FormatMac(wanted),
                     kMacRejected);
}

void Session::Login(const GlobalOptions& options, Credentials credentials) {
  const bool signs = IsAuthenticatedKind(info_.kind);
  // Status reports are not signed: reading them needs no password, so none is asked for.
  if (!signs || (credentials == Credentials::NotNeeded && options.passwordFile.empty() &&
                 std::getenv(kPasswordVariable) == nullptr)) {
    return;
  }
  std::optional<std::string> password = SharedOrOwnPassword(options.passwordFile);
  if (!password) {
    ThrowUsage(std::string("The ") + KindName(info_.kind) +
               " signs its commands with the receiver password: set " + kPasswordVariable +
               ", give --password-file FILE, or run on a terminal to be asked.");
  }
  SetPassword(handle_, *password);
  Scrub(*password);
}

StatusRecord Session::LatestReport() const {
  StatusRecord record = StatusRecordOfKind(info_.kind);
  if (GetLatestStatus(handle_, record) == kSuccess) return record;
  Check(GetStatus(handle_, record));
  return record;
}

ReceiverHandle Session::Release() {
  ReceiverHandle handle = handle_;
  handle_ = nullptr;
  return handle;
}

Session::~Session() {
  if (handle_ != nullptr) CloseReceiver(handle_);
}

std::string Session::Advice(ResultCode code) const {
  if (IsAuthenticatedKind(info_.kind) && IsNoReply(code)) return kWrongPasswordAdvice;
  if (code == kNotImplemented) {
    return std::string("The ") + KindName(info_.kind) + " (kind " + std::to_string(info_.kind) +
           ") does not have this operation.";
  }
  if (code == kCipherNotConfigured) return kCipherAdvice;
  return {};
}

void Session::Check(ResultCode code) const {
  if (code == kSuccess) return;
  ThrowLibraryError(code, Advice(code));
}

namespace {

// An answer that came back changed on the way is no confirmation either, but
// the receiver did hear the command, so its password is not in doubt.
bool IsGarbledAnswer(ResultCode code) {
  const bool tableMismatch =
      code >= kFamilyPidTable && code <= kFamilyIpRemap + 0xF && (code & 0xF) == kFamilyReplyMismatch;
  return tableMismatch || code == kEchoDiffers || code == kEchoReceiveError;
}

}  // namespace

std::string Session::WriteAdvice(ResultCode code) const {
  if (code == kSuccess) return {};
  if (IsNoReply(code) || code == kStatusTimeout) {
    std::string advice = kUnconfirmedWriteAdvice;
    if (IsAuthenticatedKind(info_.kind)) advice += kUnsignedWriteWhy;
    return advice;
  }
  if (IsGarbledAnswer(code)) return kUnconfirmedWriteAdvice;
  return Advice(code);
}

void Session::CheckWrite(ResultCode code) const {
  if (code == kSuccess) return;
  // The status request codes come from the read that follows an echoed
  // write: the write itself was confirmed.
  if (code >= kStatusRequestSocketFailed && code <= kStatusRequestOtherReceiver) {
    throw CommandError(kExitLibraryFailure,
                       "the receiver confirmed the write (its echo came back), but the status report that "
                       "should show what it took did not: " +
                           LibraryErrorText(code) +
                           "\nIt has most likely taken the change; get (or status) shows what it holds.",
                       code);
  }
  ThrowLibraryError(code, WriteAdvice(code));
}

}  // namespace kt3::cli
