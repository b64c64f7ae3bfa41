// SPDX-License-Identifier: Apache-2.0
// The exchange patterns every command uses: the echo-confirmed write, the
// table write and read with their code families, the status request, and the
// status listener on which receivers report.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kt3comm/kinds.h"
#include "kt3comm/records.h"
#include "kt3comm/result_codes.h"
#include "kt3comm/settings.h"
#include "udp_socket.h"

namespace kt3 {

Clock& ClockOf(const LibrarySettings& settings);

// One exchange partner: the receiver's address and the library settings. Each
// exchange opens its own socket, connects it to the receiver (so only the
// receiver's datagrams are read) and closes it before returning.
class Transport {
 public:
  Transport(const Ipv4& ip, const LibrarySettings& settings) : ip_(ip), settings_(settings) {}

  // One echo-confirmed write: 0x2001 to 0x2007.
  ResultCode EchoWrite(std::uint16_t port, std::span<const std::uint8_t> data) const;
  // Up to `attempts` echo writes, stopping at the first confirmed one; the
  // code of the last attempt.
  ResultCode RetriedEchoWrite(std::uint16_t port, std::span<const std::uint8_t> data) const;
  // Echo-confirmed table write with the family's codes.
  ResultCode TableWrite(std::uint16_t port, std::span<const std::uint8_t> data, ResultCode family) const;
  // Query with a fixed reply length; the reply buffer is filled only by a
  // reply of exactly its size.
  ResultCode TableRead(std::uint16_t port, std::span<const std::uint8_t> request, std::span<std::uint8_t> reply,
                       ResultCode family) const;

  struct StatusRequestAttempt {
    ResultCode code = kFailure;  // 0: a reply of `reply.size()` bytes is in the buffer
    int received = 0;
  };
  // "GGHHII" to port 8209, up to `attempts` times; `accept` judges each reply
  // of the expected size and returns 0 to stop, or the code of the attempt.
  template <typename Accept>
  ResultCode StatusRequest(std::span<std::uint8_t> reply, int timeoutMs, Accept&& accept) const;

  const LibrarySettings& settings() const { return settings_; }
  const Ipv4& ip() const { return ip_; }

 private:
  ResultCode StatusRequestImpl(std::span<std::uint8_t> reply, int timeoutMs,
                               ResultCode (*accept)(void*, int), void* context) const;
  void Trace(TraceDirection direction, std::uint16_t peerPort, std::uint16_t localPort,
             std::span<const std::uint8_t> data) const;
  friend class StatusListener;

  Ipv4 ip_;
  const LibrarySettings& settings_;
};

template <typename Accept>
ResultCode Transport::StatusRequest(std::span<std::uint8_t> reply, int timeoutMs, Accept&& accept) const {
  auto thunk = [](void* ctx, int received) -> ResultCode { return (*static_cast<Accept*>(ctx))(received); };
  return StatusRequestImpl(reply, timeoutMs, thunk, &accept);
}

inline constexpr std::uint8_t kStatusRequest[6] = {0x47, 0x47, 0x48, 0x48, 0x49, 0x49};  // "GGHHII"

// The socket on which one receiver object hears its status reports.
class StatusListener {
 public:
  struct Destination {
    const bool* sourceFilter = nullptr;
    const Ipv4* expectedSource = nullptr;
    std::uint8_t* buffer = nullptr;
    int capacity = 0;
    std::uint32_t* receiveTime = nullptr;
  };

  explicit StatusListener(const LibrarySettings& settings) : settings_(settings) {}

  bool Configure(const Destination& destination);
  ResultCode Bind(std::uint16_t port);  // 0x6001 when listening
  void Close() { socket_.Close(); }
  bool IsOpen() const { return socket_.IsOpen(); }
  bool Flush();
  ResultCode Receive(int timeoutMs);
  const Ipv4& LastSource() const { return lastSource_; }
  // Length of the datagram last stored in the destination buffer.
  int LastLength() const { return lastLength_; }

 private:
  const LibrarySettings& settings_;
  UdpSocket socket_;
  Destination destination_;
  bool configured_ = false;
  Ipv4 lastSource_{};
  int lastLength_ = 0;
  std::vector<std::uint8_t> scratch_ = std::vector<std::uint8_t>(1500);
};

}  // namespace kt3
