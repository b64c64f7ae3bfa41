// SPDX-License-Identifier: Apache-2.0
// A small UDP peer on a loopback address for exchange tests: answers each
// datagram with whatever the test's handler returns.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kt3test {

using Bytes = std::vector<std::uint8_t>;

inline sockaddr_in Address(const std::string& ip, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
  return sa;
}

// Sends one datagram from ip (any port) to target.
inline bool SendFrom(const std::string& fromIp, const std::string& toIp, std::uint16_t toPort, const Bytes& data) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  // Port 0 lets the kernel pick a free port, so the datagram leaves from fromIp on a port the
  // caller never learns.
  const sockaddr_in from = Address(fromIp, 0);
  const sockaddr_in to = Address(toIp, toPort);
  // The && skips the send when bind fails; success means the whole datagram went out in one call,
  // and the socket is closed on either path.
  bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0 &&
            ::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
                static_cast<ssize_t>(data.size());
  ::close(fd);
  return ok;
}

// The constructor binds and starts a thread that runs Run until the destructor sets stop_; the
// handler is called on that thread, not on the caller's.
class UdpPeer {
 public:
  using Handler = std::function<std::optional<Bytes>(const Bytes& received, int index)>;

  // The thread starts even when socket or bind failed, so a test must check bound(); fd_ and
  // bound_ are set before the thread starts, so Run sees them.
  UdpPeer(const std::string& ip, std::uint16_t port, Handler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in sa = Address(ip, port);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    thread_ = std::thread([this] { Run(); });
  }
  ~UdpPeer() {
    stop_ = true;
    // Joining before close keeps Run from polling a closed descriptor; the join waits at most
    // about one 20 ms poll timeout.
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool bound() const { return bound_; }
  int received() const { return count_; }
  // A datagram from this peer's own address and port, besides its replies.
  bool Send(const Bytes& data, const std::string& toIp, std::uint16_t toPort) {
    const sockaddr_in to = Address(toIp, toPort);
    return ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(data.size());
  }

 private:
  // Each pass waits up to 20 ms, so stop_ is seen soon after it is set; a timeout or a poll error
  // just starts the next pass.
  void Run() {
    while (!stop_) {
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, 20) <= 0) continue;
      // A datagram longer than 2048 bytes arrives cut to 2048.
      Bytes buffer(2048);
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n < 0) continue;
      buffer.resize(static_cast<std::size_t>(n));
      // Zero-based arrival number, taken before the handler runs, so received() also counts
      // datagrams the handler leaves unanswered.
      const int index = count_++;
      // A returned reply goes back to the sender's own address and port; nullopt sends nothing.
      if (auto reply = handler_(buffer, index)) {
        ::sendto(fd_, reply->data(), reply->size(), 0, reinterpret_cast<const sockaddr*>(&from), length);
      }
    }
  }

  Handler handler_;
  int fd_ = -1;
  bool bound_ = false;
  // Atomic because the test thread and Run both touch stop_ and count_.
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::thread thread_;
};

}  // namespace kt3test
