// SPDX-License-Identifier: Apache-2.0
// A small blocking UDP socket for the simulator tests (loopback only).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace simtest {

// Receive fills this with the payload and the sender's address and port, so tests can filter by
// source.
struct Datagram {
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 4> ip{};
  std::uint16_t port = 0;
};

class Udp {
 public:
  // Every socket may send to broadcast addresses. A failed bind is recorded in bound_ instead of
  // thrown, and tests check bound(). Port 0 lets the system choose a free port.
  explicit Udp(std::array<std::uint8_t, 4> ip = {127, 0, 0, 1}, std::uint16_t port = 0) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    auto a = Addr(ip, port);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Udp() { ::close(fd_); }
  // Copying is deleted so that no two objects close the same descriptor.
  Udp(const Udp&) = delete;
  Udp& operator=(const Udp&) = delete;

  bool bound() const { return bound_; }
  // A connected UDP socket sends to this peer by default and receives only datagrams from it;
  // ReplyFaults relies on this to miss replies that come from another port.
  void Connect(std::array<std::uint8_t, 4> ip, std::uint16_t port) {
    auto a = Addr(ip, port);
    ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  void Send(const std::vector<std::uint8_t>& d) {
    [[maybe_unused]] auto n = ::send(fd_, d.data(), d.size(), 0);
  }
  void SendTo(std::array<std::uint8_t, 4> ip, std::uint16_t port, const std::vector<std::uint8_t>& d) {
    auto a = Addr(ip, port);
    [[maybe_unused]] auto n = ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // Returns nullopt on timeout or a receive error. The 65536-byte buffer holds any UDP payload and
  // is then cut to the real length.
  std::optional<Datagram> Receive(int timeoutMs = 2000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
    Datagram d;
    d.bytes.resize(65536);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const auto n =
        ::recvfrom(fd_, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return std::nullopt;
    d.bytes.resize(static_cast<std::size_t>(n));
    std::memcpy(d.ip.data(), &from.sin_addr, 4);
    d.port = ntohs(from.sin_port);
    return d;
  }

 private:
  // The address bytes are copied in the order given, which is already network order; only the port
  // needs htons.
  static sockaddr_in Addr(std::array<std::uint8_t, 4> ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    std::memcpy(&a.sin_addr, ip.data(), 4);
    return a;
  }
  int fd_ = -1;
  bool bound_ = false;
};

}  // namespace simtest
