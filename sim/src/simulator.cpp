// SPDX-License-Identifier: Apache-2.0
// The simulator's event loop: one thread, poll() over every receiver's
// sockets, timers for the status reports, the reboot silence, the bootloader
// announcements and delayed replies. All state is guarded by one lock, which
// the loop holds while it handles what poll() reported.
#include "kt3sim/simulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <queue>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "bootloader.h"
#include "kt3sim/commands.h"

namespace kt3sim {
namespace {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;
using Ms = std::chrono::milliseconds;

bool IsLoopback(const Ipv4& ip) { return ip[0] == 127; }

sockaddr_in SocketAddress(const Ipv4& ip, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  std::memcpy(&a.sin_addr, ip.data(), 4);
  return a;
}

Ipv4 AddressOf(const sockaddr_in& a) {
  Ipv4 ip{};
  std::memcpy(ip.data(), &a.sin_addr, 4);
  return ip;
}

int BindUdp(const Ipv4& ip, std::uint16_t port, bool shared, std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  if (shared) {
    // The select port is also bound by the listener for broadcast selects.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  const auto a = SocketAddress(ip, port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    error = "bind " + FormatIpv4(ip) + ":" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

// Bounds on faults set through the interface (the control lines check them too).
constexpr long long kMaxPayload = 65507;
constexpr int kMaxDuplicates = 100;

constexpr std::uint16_t kBootPorts[] = {kPortAnnounce, kPortBootData, kPortCamPrograms, kPortBootSelect};

std::vector<std::uint16_t> PortsToBind(unsigned kind) {
  std::set<std::uint16_t> ports;
  for (auto p : CommandPortsOfKind(kind)) ports.insert(p);
  for (auto p : kBootPorts) ports.insert(p);
  return {ports.begin(), ports.end()};
}

bool IsCamKind(unsigned kind) { return kind == 7 || kind == 12; }

}  // namespace

struct Receiver {
  ReceiverState state;
  ReceiverFaults faults;
  ReceiverCounters counters;
  KeyCache keys;
  BootSession boot;
  int intervalMs = 1000;
  TimePoint nextStatus{};
  TimePoint modeUntil{};
  TimePoint nextAnnounce{};
  Ipv4 boundIp{};
  std::uint16_t boundKind = 0;
  std::map<std::uint16_t, int> fds;
  std::mt19937 faultRng{1};
  std::uint32_t faultSeed = 1;
  std::mt19937 driftRng{7};
  bool warnedDestination = false;
};

struct Delayed {
  TimePoint due;
  ReceiverId rx = 0;
  std::uint16_t port = 0;
  sockaddr_in to{};
  std::vector<std::uint8_t> bytes;
  const char* what = "";
  bool operator>(const Delayed& o) const { return due > o.due; }
};

struct Slot {
  enum Type { Wake, Select, Port } type = Port;
  ReceiverId rx = 0;
  std::uint16_t port = 0;
  int fd = -1;
};

struct Simulator::Impl {
  SimulatorConfig config;
  mutable std::mutex mu;
  mutable std::condition_variable changed;
  std::vector<std::unique_ptr<Receiver>> receivers;
  std::priority_queue<Delayed, std::vector<Delayed>, std::greater<>> delayed;
  int wakeFd = -1;
  int selectFd = -1;
  std::uint64_t generation = 0;
  std::thread thread;
  std::atomic<bool> stopping{false};
  bool running = false;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(65536);
  // Report times are whole 50 ms steps from here, so that receivers share wake-ups.
  const TimePoint epoch = SteadyClock::now();

  explicit Impl(SimulatorConfig c) : config(std::move(c)) {}

  void Log(const std::string& text) const {
    if (config.log) config.log(text);
  }

  void Wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
  }

  bool AddressAllowed(const Ipv4& ip) const { return config.allowLan || IsLoopback(ip); }

  Receiver& At(ReceiverId id) const {
    if (id >= receivers.size()) throw std::out_of_range("no such receiver");
    return *receivers[id];
  }

  // Binds the receiver's ports on its current address; on failure the old
  // sockets stay and the reason is returned.
  std::string Rebind(Receiver& r) {
    const Ipv4 ip = r.state.network.ip;
    if (r.boundIp == ip && r.boundKind == r.state.kind && !r.fds.empty()) return {};
    if (!AddressAllowed(ip)) return FormatIpv4(ip) + " is not a loopback address (use --allow-lan)";
    std::map<std::uint16_t, int> fresh;
    std::string error;
    // Moving within the same address (a change of kind) must free the old ports first.
    const bool sameAddress = r.boundIp == ip;
    if (sameAddress) CloseAll(r);
    for (auto port : PortsToBind(r.state.kind)) {
      const int fd = BindUdp(ip, port, port == kPortBootSelect, error);
      if (fd < 0) {
        for (auto& [p, f] : fresh) ::close(f);
        return error;
      }
      fresh[port] = fd;
    }
    CloseAll(r);
    r.fds = std::move(fresh);
    r.boundIp = ip;
    r.boundKind = r.state.kind;
    ++generation;
    return {};
  }

  void CloseAll(Receiver& r) {
    for (auto& [p, f] : r.fds) ::close(f);
    if (!r.fds.empty()) ++generation;
    r.fds.clear();
  }

  int FdOf(const Receiver& r, std::uint16_t port) const {
    auto it = r.fds.find(port);
    return it == r.fds.end() ? -1 : it->second;
  }

  // ------------------------------------------------------------ sending

  void Trace(Direction dir, ReceiverId id, const Receiver& r, std::uint16_t localPort,
             const sockaddr_in& peer, std::size_t length, const char* what) const {
    if (!config.trace) return;
    TraceLine line;
    line.direction = dir;
    line.receiver = id;
    line.localIp = r.boundIp;
    line.localPort = localPort;
    line.peerIp = AddressOf(peer);
    line.peerPort = ntohs(peer.sin_port);
    line.length = length;
    line.what = what;
    config.trace(line);
  }

  bool SendNow(ReceiverId id, Receiver& r, std::uint16_t fromPort, const sockaddr_in& to,
               const std::vector<std::uint8_t>& bytes, const char* what) {
    if (!AddressAllowed(AddressOf(to))) return false;
    const int fd = FdOf(r, fromPort);
    if (fd < 0) return false;
    const auto n =
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n < 0) return false;
    Trace(Direction::Sent, id, r, fromPort, to, bytes.size(), what);
    return true;
  }

  void SendReply(ReceiverId id, Receiver& r, std::uint16_t port, const sockaddr_in& to,
                 std::vector<std::uint8_t> bytes, bool echo, const char* what) {
    auto& f = r.faults;
    if (f.seed != r.faultSeed) {
      r.faultSeed = f.seed;
      r.faultRng.seed(f.seed);
    }
    if (f.dropReplyFraction > 0 &&
        std::uniform_real_distribution<double>(0, 1)(r.faultRng) < f.dropReplyFraction) {
      ++r.counters.repliesDropped;
      return;
    }
    if (f.wrongLengthReplies != 0) {
      // Faults may come from any caller: nothing beyond a datagram's payload.
      const long long delta = std::clamp<long long>(f.wrongLengthDelta, -kMaxPayload, kMaxPayload);
      if (delta < 0) {
        bytes.resize(bytes.size() - std::min(bytes.size(), static_cast<std::size_t>(-delta)));
      } else {
        bytes.resize(
            std::min(bytes.size() + static_cast<std::size_t>(delta), static_cast<std::size_t>(kMaxPayload)),
            0);
      }
      if (f.wrongLengthReplies > 0) --f.wrongLengthReplies;
    }
    if (echo && f.corruptEchoes != 0 && !bytes.empty()) {
      const auto at = (f.corruptOffset < 0 || static_cast<std::size_t>(f.corruptOffset) >= bytes.size())
                          ? bytes.size() - 1
                          : static_cast<std::size_t>(f.corruptOffset);
      bytes[at] ^= 0xFF;
      if (f.corruptEchoes > 0) --f.corruptEchoes;
    }
    std::uint16_t from = port;
    if (f.replyFromOtherPort) from = port == kPortStatusRequest ? kPortReboot : kPortStatusRequest;
    const int copies = 1 + std::clamp(f.duplicateReplies, 0, kMaxDuplicates);
    for (int i = 0; i < copies; ++i) {
      if (f.replyDelayMs > 0) {
        if (delayed.size() >= kMaxDelayedReplies) {
          ++r.counters.delayedRepliesDropped;
        } else {
          delayed.push(Delayed{SteadyClock::now() + Ms(f.replyDelayMs), id, from, to, bytes, what});
        }
      } else if (SendNow(id, r, from, to, bytes, what)) {
        ++r.counters.repliesSent;
      }
    }
  }

  void Drift(ReceiverState& s, std::mt19937& rng) {
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto& t = s.tuning;
    // Without a carrier the gain stays near its top (a weak signal) and the
    // error figures stay as bad as the lock loss left them.
    if (!t.signalLock) {
      t.agcLevel = static_cast<std::uint8_t>(std::clamp(t.agcLevel + pick(-2, 2), 220, 250));
    } else {
      t.agcLevel = static_cast<std::uint8_t>(std::clamp(t.agcLevel + pick(-2, 2), 90, 160));
      t.vberMantissa =
          static_cast<std::uint32_t>(std::clamp(static_cast<int>(t.vberMantissa) + pick(-25, 25), 100, 999));
    }
    if (t.dataLock) t.uncorrectables = static_cast<std::uint8_t>(pick(0, 9) == 0 ? pick(1, 3) : 0);
    t.frequencyOffset = static_cast<std::int16_t>(std::clamp(t.frequencyOffset + pick(-3, 3), -200, 200));
    auto& p = s.packets;
    p.ethSent = static_cast<std::uint16_t>(pick(900, 1100));
    p.ethReceived = static_cast<std::uint16_t>(pick(10, 30));
    p.ethDropped = static_cast<std::uint16_t>(pick(0, 20) == 0 ? 1 : 0);
    p.ethReceiveErrors = 0;
    p.dvbAccepted = static_cast<std::uint16_t>(p.ethSent * 7 + pick(0, 50));
    p.dvbDescrambled = static_cast<std::uint16_t>(s.cam.programs[0] != 0 ? p.dvbAccepted / 2 : 0);
    p.dvbNotDescrambled = 0;
    p.dvbBadSync = static_cast<std::uint16_t>(pick(0, 50) == 0 ? 1 : 0);
  }

  void SendStatus(ReceiverId id, Receiver& r) {
    const auto& n = r.state.network;
    if (!AddressAllowed(n.statusDestinationIp)) {
      if (!r.warnedDestination)
        Log("receiver #" + std::to_string(id) + ": status destination " + FormatIpv4(n.statusDestinationIp) +
            " is not loopback; not sending");
      r.warnedDestination = true;
      return;
    }
    r.warnedDestination = false;
    if (r.state.drift) Drift(r.state, r.driftRng);
    const auto report = EncodeStatusReport(r.state);
    if (SendNow(id, r, kPortStatusRequest, SocketAddress(n.statusDestinationIp, n.statusDestinationPort),
                report, "status report")) {
      ++r.counters.statusReportsSent;
    }
  }

  // ------------------------------------------------------------ modes

  void EnterSilent(ReceiverId id, Receiver& r, TimePoint now) {
    r.state.mode = Mode::Silent;
    ++r.state.reboots;
    r.modeUntil = now + Ms(config.rebootSilenceMs);
    Log("receiver #" + std::to_string(id) + " reboots");
  }

  void EnterBootloader(ReceiverId id, Receiver& r, TimePoint now) {
    r.state.mode = Mode::Bootloader;
    r.boot = BootSession{};
    r.modeUntil = now + Ms(config.bootloaderWindowMs);
    r.nextAnnounce = now;
    Log("receiver #" + std::to_string(id) + " in its bootloader");
  }

  void EnterApplication(ReceiverId id, Receiver& r, TimePoint now) {
    r.state.mode = Mode::Application;
    r.nextStatus = now;
    Log("receiver #" + std::to_string(id) + " application " + r.state.applicationVersion + " running");
  }

  // ------------------------------------------------------------ receiving

  void HandleBoot(ReceiverId id, Receiver& r, std::uint16_t port, const sockaddr_in& from,
                  std::span<const std::uint8_t> d, TimePoint now, const char*& what) {
    if (port == kPortBootData) {
      ++r.counters.blocksReceived;
      auto reply = HandleDataBlock(r.boot, r.state, r.faults, d);
      if (reply.empty()) {
        ++r.counters.badDatagrams;
        what = "bad data block";
        return;
      }
      what = "data block";
      // Block and finish replies meet the same faults as every other reply.
      SendReply(id, r, kPortBootData, from, std::move(reply), false, "block reply");
    } else if (port == kPortCamPrograms && IsFinish(d)) {
      what = "finish";
      SendReply(id, r, kPortCamPrograms, from, {d.begin(), d.end()}, false, "finish reply");
      InstallImage(r.boot, r.state);
      EnterApplication(id, r, now);
    } else if (port == kPortBootSelect) {
      if (SelectNamesReceiver(r.state, d)) {
        r.boot.selected = true;
        what = "select";
      } else {
        what = "select for another receiver";
      }
    } else {
      ++r.counters.ignoredWhileSilent;
      what = "ignored (bootloader)";
    }
  }

  void HandleDatagram(ReceiverId id, Receiver& r, std::uint16_t port, const sockaddr_in& from,
                      std::span<const std::uint8_t> d, TimePoint now) {
    ++r.counters.received[port];
    const char* what = "ignored";
    if (r.state.mode == Mode::Silent) {
      ++r.counters.ignoredWhileSilent;
      what = "ignored (rebooting)";
    } else if (r.state.mode == Mode::Bootloader) {
      HandleBoot(id, r, port, from, d, now, what);
    } else if (port == kPortAnnounce || port == kPortBootData || port == kPortBootSelect ||
               (port == kPortCamPrograms && !IsCamKind(r.state.kind))) {
      ++r.counters.ignoredWhileSilent;
      what = "ignored (bootloader port)";
    } else if (port == kPortStatusRequest && r.faults.ignoreStatusRequests) {
      ++r.counters.ignoredWhileSilent;
      what = "ignored (status requests off)";
    } else {
      CommandContext context;
      context.cipher = config.cipher ? &*config.cipher : nullptr;
      context.refuseAuthenticated = r.faults.refuseAuthenticated;
      context.keyCache = &r.keys;
      auto outcome = HandleCommand(r.state, port, d, context);
      what = outcome.what;
      Trace(Direction::Received, id, r, port, from, d.size(), what);
      switch (outcome.verdict) {
        case Verdict::Echo:
        case Verdict::Answer:
          if (port == kPortStatusRequest) {
            ++r.counters.statusRequestsAnswered;
          } else {
            ++r.counters.commandsObeyed;
          }
          SendReply(id, r, port, from, std::move(outcome.reply), outcome.verdict == Verdict::Echo,
                    outcome.verdict == Verdict::Echo ? "echo" : "reply");
          break;
        case Verdict::Bad:
          ++r.counters.badDatagrams;
          break;
        case Verdict::DigestFailure:
          ++r.counters.digestFailures;
          break;
        case Verdict::Refused:
          ++r.counters.refusedAuthenticated;
          break;
        case Verdict::NoCipher:
          ++r.counters.badDatagrams;
          Log("receiver #" + std::to_string(id) + ": " + outcome.what);
          break;
      }
      if (outcome.networkChanged) {
        if (auto error = Rebind(r); !error.empty()) {
          Log("receiver #" + std::to_string(id) + " cannot move: " + error);
        } else {
          Log("receiver #" + std::to_string(id) + " now at " + FormatIpv4(r.boundIp) + ", status to " +
              FormatIpv4(r.state.network.statusDestinationIp) + ":" +
              std::to_string(r.state.network.statusDestinationPort));
        }
      }
      if (outcome.reboot) EnterSilent(id, r, now);
      return;
    }
    Trace(Direction::Received, id, r, port, from, d.size(), what);
  }

  void Drain(const Slot& slot, TimePoint now) {
    if (slot.rx >= receivers.size()) return;
    Receiver& r = *receivers[slot.rx];
    // A socket may have been replaced while poll() looked at it.
    if (FdOf(r, slot.port) != slot.fd) return;
    for (int i = 0; i < 64; ++i) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const auto n =
          ::recvfrom(slot.fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) return;
      HandleDatagram(slot.rx, r, slot.port, from, std::span(buffer.data(), static_cast<std::size_t>(n)), now);
      if (FdOf(r, slot.port) != slot.fd) return;
    }
  }

  void DrainSelect() {
    for (int i = 0; i < 64; ++i) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const auto n =
          ::recvfrom(selectFd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) return;
      const std::span<const std::uint8_t> d(buffer.data(), static_cast<std::size_t>(n));
      for (ReceiverId id = 0; id < receivers.size(); ++id) {
        Receiver& r = *receivers[id];
        if (r.state.mode != Mode::Bootloader || !SelectNamesReceiver(r.state, d)) continue;
        ++r.counters.received[kPortBootSelect];
        r.boot.selected = true;
        Trace(Direction::Received, id, r, kPortBootSelect, from, d.size(), "select (broadcast)");
      }
    }
  }

  // ------------------------------------------------------------ timers

  void RunTimers(TimePoint now) {
    while (!delayed.empty() && delayed.top().due <= now) {
      const Delayed& d = delayed.top();
      if (d.rx < receivers.size() && SendNow(d.rx, *receivers[d.rx], d.port, d.to, d.bytes, d.what)) {
        ++receivers[d.rx]->counters.repliesSent;
      }
      delayed.pop();
    }
    for (ReceiverId id = 0; id < receivers.size(); ++id) {
      Receiver& r = *receivers[id];
      switch (r.state.mode) {
        case Mode::Application:
          if (r.intervalMs > 0 && now >= r.nextStatus) {
            if (!r.faults.statusStopped) SendStatus(id, r);
            r.nextStatus += Ms(r.intervalMs);
            if (r.nextStatus <= now) r.nextStatus = now + Ms(r.intervalMs);
          }
          break;
        case Mode::Silent:
          if (now >= r.modeUntil) EnterBootloader(id, r, now);
          break;
        case Mode::Bootloader:
          if (now >= r.nextAnnounce) {
            const auto& n = r.state.network;
            if (SendNow(id, r, kPortAnnounce, SocketAddress(n.statusDestinationIp, kConsoleBootPort),
                        BuildAnnouncement(r.state), "announcement")) {
              ++r.counters.announcementsSent;
            }
            r.nextAnnounce = now + Ms(std::max(1, config.announceIntervalMs));
          }
          if (!r.boot.selected && now >= r.modeUntil) EnterApplication(id, r, now);
          break;
      }
    }
  }

  int TimeoutMs(TimePoint now) const {
    TimePoint next = now + Ms(1000);
    if (!delayed.empty()) next = std::min(next, delayed.top().due);
    for (const auto& rp : receivers) {
      const Receiver& r = *rp;
      switch (r.state.mode) {
        case Mode::Application:
          if (r.intervalMs > 0) next = std::min(next, r.nextStatus);
          break;
        case Mode::Silent:
          next = std::min(next, r.modeUntil);
          break;
        case Mode::Bootloader:
          next = std::min(next, r.nextAnnounce);
          if (!r.boot.selected) next = std::min(next, r.modeUntil);
          break;
      }
    }
    if (next <= now) return 0;
    // Round up so that a wake-up never comes a little before its deadline.
    return static_cast<int>(std::chrono::ceil<Ms>(next - now).count());
  }

  void BuildPollSet(std::vector<pollfd>& fds, std::vector<Slot>& slots) const {
    fds.clear();
    slots.clear();
    fds.push_back({wakeFd, POLLIN, 0});
    slots.push_back({Slot::Wake, 0, 0, wakeFd});
    if (selectFd >= 0) {
      fds.push_back({selectFd, POLLIN, 0});
      slots.push_back({Slot::Select, 0, kPortBootSelect, selectFd});
    }
    for (ReceiverId id = 0; id < receivers.size(); ++id) {
      for (const auto& [port, fd] : receivers[id]->fds) {
        fds.push_back({fd, POLLIN, 0});
        slots.push_back({Slot::Port, id, port, fd});
      }
    }
  }

  void Run() {
    std::vector<pollfd> fds;
    std::vector<Slot> slots;
    std::uint64_t built = ~std::uint64_t{0};
    while (!stopping.load()) {
      int timeout = 0;
      {
        std::lock_guard lock(mu);
        if (built != generation) {
          BuildPollSet(fds, slots);
          built = generation;
        }
        timeout = TimeoutMs(SteadyClock::now());
      }
      const int ready = ::poll(fds.data(), fds.size(), timeout);
      if (stopping.load()) break;
      {
        std::lock_guard lock(mu);
        const auto now = SteadyClock::now();
        for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
          if (fds[i].revents == 0) continue;
          switch (slots[i].type) {
            case Slot::Wake: {
              std::uint64_t value = 0;
              [[maybe_unused]] auto n = ::read(wakeFd, &value, sizeof value);
              break;
            }
            case Slot::Select:
              DrainSelect();
              break;
            case Slot::Port:
              Drain(slots[i], now);
              break;
          }
        }
        RunTimers(SteadyClock::now());
      }
      changed.notify_all();
    }
  }
};

// ------------------------------------------------------------------ public

Simulator::Simulator(SimulatorConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {
  if (impl_->config.raiseFileLimit) {
    // 256 receivers bind about 14 ports each.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
      limit.rlim_cur = limit.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
  }
  impl_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl_->wakeFd < 0) throw std::runtime_error("eventfd failed");
  if (impl_->config.selectListenAddress) {
    std::string error;
    impl_->selectFd = BindUdp(*impl_->config.selectListenAddress, kPortBootSelect, true, error);
    if (impl_->selectFd < 0) {
      ::close(impl_->wakeFd);
      throw std::runtime_error(error);
    }
  }
}

Simulator::~Simulator() {
  Stop();
  std::lock_guard lock(impl_->mu);
  for (auto& r : impl_->receivers) impl_->CloseAll(*r);
  if (impl_->selectFd >= 0) ::close(impl_->selectFd);
  ::close(impl_->wakeFd);
}

ReceiverId Simulator::AddReceiver(const ReceiverConfig& config) {
  if (!KindSupported(config.kind)) throw std::invalid_argument("kind must be 3 to 15");
  if (config.password.size() > 8) throw std::invalid_argument("password longer than 8 characters");
  if (!impl_->AddressAllowed(config.ip) || !impl_->AddressAllowed(config.statusDestinationIp)) {
    throw std::invalid_argument("address outside 127.0.0.0/8 needs allowLan");
  }
  auto r = std::make_unique<Receiver>();
  auto& s = r->state;
  s.kind = config.kind;
  s.mac = config.mac;
  s.password = PasswordFromText(config.password);
  s.versionByte = config.versionByte;
  s.microVersion = config.microVersion;
  s.applicationVersion =
      std::to_string(config.versionByte >> 4) + "." + std::to_string(config.versionByte & 0x0F);
  s.network.ip = config.ip;
  s.network.statusDestinationIp = config.statusDestinationIp;
  s.network.statusDestinationPort = config.statusDestinationPort;
  s.network.listenPort = config.statusDestinationPort;
  s.network.defaultGateway = {config.ip[0], config.ip[1], config.ip[2], 1};
  s.drift = config.drift;
  s.statusIdentifier = config.statusIdentifier;
  if (config.customize) config.customize(s);
  r->faults = config.faults;
  r->faultSeed = config.faults.seed;
  r->faultRng.seed(config.faults.seed);
  r->driftRng.seed(static_cast<std::uint32_t>(config.mac[5] * 131 + config.mac[4]));
  r->intervalMs = config.statusIntervalMs;

  std::lock_guard lock(impl_->mu);
  const ReceiverId id = impl_->receivers.size();
  const auto now = SteadyClock::now();
  // Spread the first reports so that many receivers do not all speak at once,
  // but in 50 ms slots, so that one wake-up of the loop serves a group of them
  // (each wake-up polls every socket).
  const auto spread =
      config.statusIntervalMs > 0 ? (id * 37) % std::min<std::size_t>(config.statusIntervalMs, 1000) : 0;
  const auto sinceEpoch = std::chrono::duration_cast<Ms>(now - impl_->epoch).count();
  r->nextStatus = impl_->epoch + Ms((sinceEpoch / 50 + 1) * 50 + static_cast<long>(spread / 50 * 50));
  if (config.startInBootloader) {
    s.mode = Mode::Bootloader;
    r->modeUntil = now + Ms(impl_->config.bootloaderWindowMs);
    r->nextAnnounce = now;
  }
  if (auto error = impl_->Rebind(*r); !error.empty()) throw std::runtime_error(error);
  impl_->receivers.push_back(std::move(r));
  impl_->Wake();
  return id;
}

std::size_t Simulator::ReceiverCount() const {
  std::lock_guard lock(impl_->mu);
  return impl_->receivers.size();
}

void Simulator::Start() {
  std::lock_guard lock(impl_->mu);
  if (impl_->running) return;
  impl_->stopping = false;
  impl_->running = true;
  impl_->thread = std::thread([this] { impl_->Run(); });
}

void Simulator::Stop() {
  {
    std::lock_guard lock(impl_->mu);
    if (!impl_->running) return;
    impl_->stopping = true;
    impl_->Wake();
  }
  impl_->thread.join();
  std::lock_guard lock(impl_->mu);
  impl_->running = false;
}

ReceiverState Simulator::State(ReceiverId id) const {
  std::lock_guard lock(impl_->mu);
  return impl_->At(id).state;
}

void Simulator::Modify(ReceiverId id, const std::function<void(ReceiverState&)>& change) {
  std::lock_guard lock(impl_->mu);
  Receiver& r = impl_->At(id);
  const Mode before = r.state.mode;
  change(r.state);
  if (!KindSupported(r.state.kind)) r.state.kind = r.boundKind;
  if (auto error = impl_->Rebind(r); !error.empty())
    impl_->Log("receiver #" + std::to_string(id) + ": " + error);
  if (r.state.mode != before) {
    const auto now = SteadyClock::now();
    const Mode wanted = r.state.mode;
    if (wanted == Mode::Silent) {
      r.state.mode = before;
      impl_->EnterSilent(id, r, now);
    } else if (wanted == Mode::Bootloader) {
      impl_->EnterBootloader(id, r, now);
    } else {
      impl_->EnterApplication(id, r, now);
    }
  }
  impl_->Wake();
  impl_->changed.notify_all();
}

ReceiverFaults Simulator::Faults(ReceiverId id) const {
  std::lock_guard lock(impl_->mu);
  return impl_->At(id).faults;
}

void Simulator::SetFaults(ReceiverId id, const ReceiverFaults& faults) {
  std::lock_guard lock(impl_->mu);
  Receiver& r = impl_->At(id);
  r.faults = faults;
  // Setting a seed restarts its sequence, so a run can be repeated exactly.
  r.faultSeed = faults.seed;
  r.faultRng.seed(faults.seed);
  impl_->Wake();
}

ReceiverCounters Simulator::Counters(ReceiverId id) const {
  std::lock_guard lock(impl_->mu);
  return impl_->At(id).counters;
}

bool Simulator::WaitForReceived(ReceiverId id, std::uint16_t port, std::uint64_t count,
                                std::chrono::milliseconds timeout) const {
  return WaitForCounters(
      id, [&](const ReceiverCounters& c) { return c.Received(port) >= count; }, timeout);
}

bool Simulator::WaitForCounters(ReceiverId id, const std::function<bool(const ReceiverCounters&)>& done,
                                std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  const Receiver& r = impl_->At(id);
  return impl_->changed.wait_for(lock, timeout, [&] { return done(r.counters); });
}

bool Simulator::WaitForMode(ReceiverId id, Mode mode, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  const Receiver& r = impl_->At(id);
  return impl_->changed.wait_for(lock, timeout, [&] { return r.state.mode == mode; });
}

std::vector<std::uint8_t> Simulator::StatusReport(ReceiverId id) const {
  std::lock_guard lock(impl_->mu);
  return EncodeStatusReport(impl_->At(id).state);
}

void Simulator::Reboot(ReceiverId id) {
  std::lock_guard lock(impl_->mu);
  impl_->EnterSilent(id, impl_->At(id), SteadyClock::now());
  impl_->Wake();
}

void Simulator::SendStatusNow(ReceiverId id) {
  std::lock_guard lock(impl_->mu);
  impl_->SendStatus(id, impl_->At(id));
  impl_->changed.notify_all();
}

void Simulator::SetStatusInterval(ReceiverId id, int intervalMs) {
  std::lock_guard lock(impl_->mu);
  Receiver& r = impl_->At(id);
  r.intervalMs = intervalMs;
  r.nextStatus = SteadyClock::now();
  impl_->Wake();
}

std::optional<ReceiverId> Simulator::FindByIp(const Ipv4& ip) const {
  std::lock_guard lock(impl_->mu);
  for (ReceiverId id = 0; id < impl_->receivers.size(); ++id) {
    if (impl_->receivers[id]->state.network.ip == ip) return id;
  }
  return std::nullopt;
}

}  // namespace kt3sim
