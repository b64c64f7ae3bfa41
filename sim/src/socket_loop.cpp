// SPDX-License-Identifier: Apache-2.0
#include "socket_loop.h"

#include <arpa/inet.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>

namespace kt3sim {
namespace {

using Ms = std::chrono::milliseconds;

Ipv4 AddressOf(const sockaddr_in& a) {
  Ipv4 ip{};
  // Copies the four address bytes as they are, in network order.
  std::memcpy(ip.data(), &a.sin_addr, 4);
  return ip;
}

// Returns the descriptor, or -1 with error filled in. The socket is closed when bind fails.
int BindUdp(const Ipv4& ip, std::uint16_t port, bool shared, std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  // A receiver's status destination may be its subnet's broadcast address,
  // which every listener there hears; without this every report fails.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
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

// Bound for every kind so that the bootloader mode can hear its ports.
constexpr std::uint16_t kBootPorts[] = {kPortAnnounce, kPortBootData, kPortCamPrograms, kPortBootSelect};

std::vector<std::uint16_t> PortsToBind(unsigned kind) {
  // The set removes duplicates between the two lists and sorts the ports.
  std::set<std::uint16_t> ports;
  for (auto p : CommandPortsOfKind(kind)) ports.insert(p);
  for (auto p : kBootPorts) ports.insert(p);
  return {ports.begin(), ports.end()};
}

}  // namespace

sockaddr_in SocketAddress(const Ipv4& ip, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  std::memcpy(&a.sin_addr, ip.data(), 4);
  return a;
}

SocketLoop::SocketLoop(const SimulatorConfig& config, std::mutex& mu, std::condition_variable& changed)
    : config_(config), mu_(mu), changed_(changed) {
  // The eventfd lets other threads cut epoll_wait short.
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) throw std::runtime_error("eventfd failed");
  if (config_.selectListenAddress) {
    std::string error;
    selectFd_ = BindUdp(*config_.selectListenAddress, kPortBootSelect, true, error);
    if (selectFd_ < 0) {
      ::close(wakeFd_);
      throw std::runtime_error(error);
    }
  }
}

SocketLoop::~SocketLoop() {
  // The thread is joined first, so sockets are closed only after it has stopped using them.
  Stop();
  std::lock_guard lock(mu_);
  CloseAll();
  if (selectFd_ >= 0) ::close(selectFd_);
  ::close(wakeFd_);
}

void SocketLoop::Start(Handler& handler) {
  std::lock_guard lock(mu_);
  // A second Start is ignored. handler_ is set before the thread starts reading it.
  if (running_) return;
  handler_ = &handler;
  stopping_ = false;
  running_ = true;
  thread_ = std::thread([this] { Run(); });
}

void SocketLoop::Stop() {
  {
    std::lock_guard lock(mu_);
    if (!running_) return;
    stopping_ = true;
    Wake();
  }
  // Joins outside the lock, because Run takes mu_ on every round.
  thread_.join();
  std::lock_guard lock(mu_);
  running_ = false;
}

void SocketLoop::Wake() const {
  const std::uint64_t one = 1;
  // Writes add to the eventfd counter, so many wakes before a read collapse into one event.
  [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

// ------------------------------------------------------------------ sockets

std::string SocketLoop::Bind(ReceiverId id, const Ipv4& ip, std::uint16_t kind) {
  if (id >= bound_.size()) bound_.resize(id + 1);
  Bound& b = bound_[id];
  // An unchanged address and kind with open sockets needs no new binding.
  if (b.ip == ip && b.kind == kind && !b.fds.empty()) return {};
  if (!AddressAllowed(ip)) return FormatIpv4(ip) + " is not a loopback address (use --allow-lan)";
  std::map<std::uint16_t, int> fresh;
  std::string error;
  // Moving within the same address (a change of kind) must free the old ports first.
  if (b.ip == ip) Close(b);
  for (auto port : PortsToBind(kind)) {
    const int fd = BindUdp(ip, port, port == kPortBootSelect, error);
    if (fd < 0) {
      for (auto& [p, f] : fresh) ::close(f);
      return error;
    }
    fresh[port] = fd;
  }
  Close(b);
  b.fds = std::move(fresh);
  b.ip = ip;
  b.kind = kind;
  // A new generation tells Run to rebuild its epoll set.
  ++generation_;
  return {};
}

Ipv4 SocketLoop::BoundIp(ReceiverId id) const { return id < bound_.size() ? bound_[id].ip : Ipv4{}; }

std::uint16_t SocketLoop::BoundKind(ReceiverId id) const { return id < bound_.size() ? bound_[id].kind : 0; }

void SocketLoop::Close(Bound& b) {
  for (auto& [p, f] : b.fds) ::close(f);
  // Bumps the generation only when something was actually closed.
  if (!b.fds.empty()) ++generation_;
  b.fds.clear();
}

void SocketLoop::CloseAll() {
  for (auto& b : bound_) Close(b);
}

int SocketLoop::FdOf(ReceiverId id, std::uint16_t port) const {
  if (id >= bound_.size()) return -1;
  auto it = bound_[id].fds.find(port);
  return it == bound_[id].fds.end() ? -1 : it->second;
}

// ------------------------------------------------------------------ sending

void SocketLoop::Trace(Direction direction, ReceiverId id, std::uint16_t localPort, const sockaddr_in& peer,
                       std::size_t length, const char* what) const {
  if (!config_.trace) return;
  TraceLine line;
  line.direction = direction;
  line.receiver = id;
  line.localIp = BoundIp(id);
  line.localPort = localPort;
  line.peerIp = AddressOf(peer);
  line.peerPort = ntohs(peer.sin_port);
  line.length = length;
  line.what = what;
  config_.trace(line);
}

bool SocketLoop::Send(ReceiverId id, std::uint16_t fromPort, const sockaddr_in& to,
                      const std::vector<std::uint8_t>& bytes, const char* what) {
  // Refuses a disallowed destination, a missing socket or a failed sendto. Only successful sends
  // are traced.
  if (!AddressAllowed(AddressOf(to))) return false;
  const int fd = FdOf(id, fromPort);
  if (fd < 0) return false;
  const auto n =
      ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (n < 0) return false;
  Trace(Direction::Sent, id, fromPort, to, bytes.size(), what);
  return true;
}

bool SocketLoop::SendLater(TimePoint due, ReceiverId id, std::uint16_t fromPort, const sockaddr_in& to,
                           std::vector<std::uint8_t> bytes, const char* what) {
  // Beyond kMaxDelayedReplies the reply is refused, and the caller counts it as dropped.
  if (delayed_.size() >= kMaxDelayedReplies) return false;
  delayed_.push(Delayed{due, id, fromPort, to, std::move(bytes), what});
  return true;
}

void SocketLoop::SendDue(TimePoint now) {
  // Sends each reply from the top of the queue whose due time has passed. Send rechecks the
  // socket, so a receiver that has moved since the reply was queued simply does not send it.
  while (!delayed_.empty() && delayed_.top().due <= now) {
    const Delayed& d = delayed_.top();
    if (Send(d.rx, d.port, d.to, d.bytes, d.what)) handler_->OnDelayedReplySent(d.rx);
    delayed_.pop();
  }
}

// ------------------------------------------------------------------ receiving

void SocketLoop::Drain(const Slot& slot, TimePoint now) {
  // A socket may have been replaced while poll() looked at it.
  if (FdOf(slot.rx, slot.port) != slot.fd) return;
  // At most 64 datagrams per ready event, so one busy socket cannot hold the lock for long. epoll
  // without EPOLLET reports the socket again if more are waiting.
  for (int i = 0; i < 64; ++i) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const auto n =
        ::recvfrom(slot.fd, buffer_.data(), buffer_.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    // On a non-blocking socket a negative result includes EAGAIN once the queue is empty.
    if (n < 0) return;
    handler_->OnDatagram(slot.rx, slot.port, from, std::span(buffer_.data(), static_cast<std::size_t>(n)),
                         now);
    // Handling it may have moved the receiver to another address.
    if (FdOf(slot.rx, slot.port) != slot.fd) return;
  }
}

void SocketLoop::DrainSelect() {
  for (int i = 0; i < 64; ++i) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const auto n =
        ::recvfrom(selectFd_, buffer_.data(), buffer_.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return;
    handler_->OnSelect(from, std::span(buffer_.data(), static_cast<std::size_t>(n)));
  }
}

// ------------------------------------------------------------------ the loop

int SocketLoop::TimeoutMs(TimePoint now) const {
  // Sleeps at most one second, sooner for a receiver timer or a delayed reply.
  TimePoint next = handler_->NextDeadline(now + Ms(1000));
  if (!delayed_.empty()) next = std::min(next, delayed_.top().due);
  if (next <= now) return 0;
  // Round up so that a wake-up never comes a little before its deadline.
  return static_cast<int>(std::chrono::ceil<Ms>(next - now).count());
}

void SocketLoop::BuildSlots(std::vector<Slot>& slots) const {
  slots.clear();
  // A slot's index in this vector is what epoll hands back in data.u64.
  slots.push_back({Slot::Wake, 0, 0, wakeFd_});
  if (selectFd_ >= 0) slots.push_back({Slot::Select, 0, kPortBootSelect, selectFd_});
  for (ReceiverId id = 0; id < bound_.size(); ++id) {
    for (const auto& [port, fd] : bound_[id].fds) slots.push_back({Slot::Port, id, port, fd});
  }
}

// epoll rather than poll(): a round costs what is ready, not every socket of
// every receiver; with hundreds of receivers (a dozen sockets each) scanning
// them all on each datagram was most of the simulator's CPU time.
void SocketLoop::Run() {
  std::vector<Slot> slots;
  std::vector<epoll_event> events(256);
  int epollFd = -1;
  // Starts at a value the generation will not hold, so the first pass builds the set.
  std::uint64_t built = ~std::uint64_t{0};
  while (!stopping_.load()) {
    int timeout = 0;
    {
      std::lock_guard lock(mu_);
      if (built != generation_) {
        if (epollFd >= 0) ::close(epollFd);
        // A fresh epoll instance replaces the old one outright; closing the old instance drops all
        // its registrations.
        epollFd = ::epoll_create1(EPOLL_CLOEXEC);
        if (epollFd < 0) throw std::runtime_error("epoll_create1 failed");
        BuildSlots(slots);
        for (std::size_t i = 0; i < slots.size(); ++i) {
          epoll_event event{};
          event.events = EPOLLIN;
          event.data.u64 = i;
          ::epoll_ctl(epollFd, EPOLL_CTL_ADD, slots[i].fd, &event);
        }
        built = generation_;
      }
      timeout = TimeoutMs(SteadyClock::now());
    }
    // Waits without the lock, so Simulator calls can run meanwhile.
    const int ready = ::epoll_wait(epollFd, events.data(), static_cast<int>(events.size()), timeout);
    if (stopping_.load()) break;
    {
      std::lock_guard lock(mu_);
      const auto now = SteadyClock::now();
      // Slots changed while waiting are stale; Drain checks each against the
      // receiver's current socket.
      for (int k = 0; k < ready; ++k) {
        const std::size_t index = events[static_cast<std::size_t>(k)].data.u64;
        // Guards against an index from a set that has since been rebuilt.
        if (index >= slots.size()) continue;
        const Slot& slot = slots[index];
        switch (slot.type) {
          case Slot::Wake: {
            std::uint64_t value = 0;
            // The read resets the eventfd counter so that it stops reporting readable.
            [[maybe_unused]] auto n = ::read(wakeFd_, &value, sizeof value);
            break;
          }
          case Slot::Select:
            DrainSelect();
            break;
          case Slot::Port:
            Drain(slot, now);
            break;
        }
      }
      const auto later = SteadyClock::now();
      // Delayed replies go out before the timers run, both using a fresh time taken after
      // draining.
      SendDue(later);
      handler_->OnTimers(later);
    }
    // Notifies outside the lock after every round, so waiters recheck counters and modes.
    changed_.notify_all();
  }
  if (epollFd >= 0) ::close(epollFd);
}

}  // namespace kt3sim
