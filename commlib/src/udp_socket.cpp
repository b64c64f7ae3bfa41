// SPDX-License-Identifier: Apache-2.0
#include "udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace kt3 {
namespace {

sockaddr_in MakeAddress(const Ipv4& address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // Ipv4 holds the most significant byte first. For example, {10,0,0,1} gives 0x0A000001 before
  // htonl.
  const std::uint32_t hostOrder = (std::uint32_t{address[0]} << 24) | (std::uint32_t{address[1]} << 16) |
                                  (std::uint32_t{address[2]} << 8) | address[3];
  sa.sin_addr.s_addr = htonl(hostOrder);
  return sa;
}

WaitResult Poll(int fd, int timeoutMs, int cancelFd = -1) {
  // A negative descriptor is skipped by poll().
  pollfd pfd[2] = {{fd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
  // A signal restarts the wait for what is left of it, not for the whole
  // time-out again: a steady stream of signals must not keep it from ending.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int left = timeoutMs;
  for (;;) {
    const int n = ::poll(pfd, 2, left);
    // The cancel descriptor is tested first, so a cancel wins when both are readable at once.
    if (n > 0 && pfd[1].revents != 0) return WaitResult::Cancelled;
    if (n > 0) return WaitResult::Ready;
    if (n == 0) return WaitResult::Timeout;
    // Any failure other than an interrupting signal ends the wait as Error.
    if (errno != EINTR) return WaitResult::Error;
    const auto remaining = deadline - std::chrono::steady_clock::now();
    // The rest is rounded up, so 0.3 ms left still waits 1 ms rather than ending early. A passed
    // deadline gives 0, so poll returns at once. For example, 500 ms cut by a signal at 120 ms
    // resumes with about 380 ms.
    left = remaining <= std::chrono::steady_clock::duration::zero()
               ? 0
               : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(remaining).count());
  }
}

}  // namespace

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  // Without the self check, Close would shut the very descriptor being kept. Setting the source to
  // -1 keeps its destructor from closing the moved descriptor.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool UdpSocket::Open() {
  // Reopening first closes any earlier descriptor. SOCK_CLOEXEC keeps the socket out of programs
  // started through exec.
  Close();
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  return fd_ >= 0;
}

void UdpSocket::Close() {
  // -1 marks the socket closed, so a repeated Close does nothing.
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool UdpSocket::SetReuseAddress() {
  const int one = 1;
  return ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0;
}

bool UdpSocket::SetBroadcast() {
  const int one = 1;
  return ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) == 0;
}

bool UdpSocket::Bind(const Ipv4& address, std::uint16_t port) {
  const sockaddr_in sa = MakeAddress(address, port);
  return ::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

bool UdpSocket::Connect(const Ipv4& address, std::uint16_t port) {
  const sockaddr_in sa = MakeAddress(address, port);
  return ::connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

long UdpSocket::Send(std::span<const std::uint8_t> data) {
  for (;;) {
    // MSG_NOSIGNAL stops a send error from raising SIGPIPE. An interrupted send is retried, and
    // any other failure returns -1.
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

long UdpSocket::SendTo(std::span<const std::uint8_t> data, const Ipv4& address, std::uint16_t port) {
  const sockaddr_in sa = MakeAddress(address, port);
  for (;;) {
    const ssize_t n = ::sendto(fd_, data.data(), data.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

// A negative time-out becomes 0, so the call only checks and never waits without end.
WaitResult UdpSocket::WaitReadable(int timeoutMs) { return Poll(fd_, timeoutMs < 0 ? 0 : timeoutMs); }

WaitResult UdpSocket::WaitReadable(int timeoutMs, int cancelFd) {
  return Poll(fd_, timeoutMs < 0 ? 0 : timeoutMs, cancelFd);
}

WaitResult UdpSocket::WaitReadableMicroseconds(int timeoutUs) {
  // poll() has millisecond resolution; ppoll would do, but a zero wait drains
  // what is queued just as well and a 400 us wait rounds to it.
  return Poll(fd_, timeoutUs >= 1000 ? timeoutUs / 1000 : 0);
}

ReceivedDatagram UdpSocket::Receive(std::span<std::uint8_t> buffer) {
  ReceivedDatagram out;
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  ssize_t n;
  do {
    // MSG_TRUNC reports the datagram's real length so that an over-long one is
    // recognised instead of being taken for a complete report.
    n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                   reinterpret_cast<sockaddr*>(&from), &fromLength);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    // timedOut tells an empty queue apart from a real error; length stays -1 either way.
    out.timedOut = (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT);
    return out;
  }
  out.fullLength = static_cast<int>(n);
  // For example, a 100-byte datagram in a 64-byte buffer gives fullLength 100 and length 64.
  out.length = static_cast<int>(static_cast<std::size_t>(n) < buffer.size() ? static_cast<std::size_t>(n)
                                                                            : buffer.size());
  // The reverse of MakeAddress: the most significant byte goes first into `source`.
  const std::uint32_t hostOrder = ntohl(from.sin_addr.s_addr);
  out.source = {static_cast<std::uint8_t>(hostOrder >> 24), static_cast<std::uint8_t>(hostOrder >> 16),
                static_cast<std::uint8_t>(hostOrder >> 8), static_cast<std::uint8_t>(hostOrder)};
  out.sourcePort = ntohs(from.sin_port);
  return out;
}

std::uint16_t UdpSocket::LocalPort() const {
  sockaddr_in sa{};
  socklen_t length = sizeof sa;
  // Returns 0 when the socket's address cannot be read.
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &length) != 0) return 0;
  return ntohs(sa.sin_port);
}

}  // namespace kt3
