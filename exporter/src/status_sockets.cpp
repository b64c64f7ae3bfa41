// SPDX-License-Identifier: Apache-2.0
#include "status_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "kt3comm/kinds.h"

namespace kt3exporter {
namespace {

// Larger than any UDP datagram, so none is ever cut and judged by a part.
constexpr std::size_t kDatagramBuffer = 65536;
// Reports of many receivers may arrive at once while a scrape holds the table.
constexpr int kReceiveBufferBytes = 1 << 20;
// Datagrams read from one port before the others get their turn, so a flood
// on one port cannot starve the rest.
constexpr int kBatchPerPort = 64;

int BindStatusPort(const kt3::Ipv4& address, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
  if (fd < 0) return -1;
  // Shared as the console and kt3ctl share it: a program started later binds
  // the port too (and takes the unicast reports), broadcasts reach all.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  std::memcpy(&local.sin_addr.s_addr, address.data(), address.size());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

StatusSockets::StatusSockets(const kt3::Ipv4& bindAddress) {
  for (std::uint16_t port : kt3::kStatusPorts) {
    const int fd = BindStatusPort(bindAddress, port);
    if (fd >= 0) sockets_.push_back({fd, port});
    ports_.push_back({port, fd >= 0});
  }
}

StatusSockets::~StatusSockets() {
  for (const Bound& b : sockets_) ::close(b.fd);
}

void StatusSockets::Run(int wakeFd, const DatagramSink& sink, const WakeHandler& onWake,
                        const std::function<void()>& onTick) {
  constexpr auto kTick = std::chrono::seconds(1);
  auto nextTick = std::chrono::steady_clock::now() + kTick;
  std::vector<pollfd> waits;
  for (const Bound& b : sockets_) waits.push_back({b.fd, POLLIN, 0});
  waits.push_back({wakeFd, POLLIN, 0});
  std::vector<std::uint8_t> buffer(kDatagramBuffer);
  for (;;) {
    const auto untilTick = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - std::chrono::steady_clock::now());
    const int ready = ::poll(waits.data(), waits.size(), static_cast<int>(std::max<long long>(0, untilTick.count())));
    if (ready < 0 && errno != EINTR) return;
    if (std::chrono::steady_clock::now() >= nextTick) {
      nextTick = std::chrono::steady_clock::now() + kTick;
      onTick();
    }
    if (ready <= 0) continue;
    if (waits.back().revents != 0 && !onWake()) return;
    for (std::size_t i = 0; i < sockets_.size(); ++i) {
      if (waits[i].revents == 0) continue;
      for (int n = 0; n < kBatchPerPort; ++n) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(sockets_[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) break;  // drained (or an error the next poll reports again)
        kt3::Ipv4 sender{};
        std::memcpy(sender.data(), &from.sin_addr.s_addr, sender.size());
        sink(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)), sender,
             sockets_[i].port);
      }
    }
  }
}

}  // namespace kt3exporter
