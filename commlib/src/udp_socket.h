// SPDX-License-Identifier: Apache-2.0
// A move-only UDP socket that is closed on every path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kt3comm/records.h"

namespace kt3 {

enum class WaitResult { Ready, Timeout, Error, Cancelled };

struct ReceivedDatagram {
  int length = -1;         // bytes stored, -1 on error
  int fullLength = -1;     // the datagram's real length (longer than stored when truncated)
  Ipv4 source{};
  std::uint16_t sourcePort = 0;
  bool timedOut = false;   // EAGAIN / ETIMEDOUT
};

class UdpSocket {
 public:
  UdpSocket() = default;
  ~UdpSocket() { Close(); }
  UdpSocket(UdpSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  bool Open();
  bool IsOpen() const { return fd_ >= 0; }
  void Close();
  bool SetReuseAddress();
  bool SetBroadcast();
  bool Bind(const Ipv4& address, std::uint16_t port);
  bool Connect(const Ipv4& address, std::uint16_t port);
  // Bytes sent, or -1.
  long Send(std::span<const std::uint8_t> data);
  long SendTo(std::span<const std::uint8_t> data, const Ipv4& address, std::uint16_t port);
  WaitResult WaitReadable(int timeoutMs);
  // The same, ending with Cancelled as soon as `cancelFd` is readable (-1: never).
  WaitResult WaitReadable(int timeoutMs, int cancelFd);
  WaitResult WaitReadableMicroseconds(int timeoutUs);
  ReceivedDatagram Receive(std::span<std::uint8_t> buffer);
  std::uint16_t LocalPort() const;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace kt3
