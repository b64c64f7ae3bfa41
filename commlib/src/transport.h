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
#include "status_port_hub.h"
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
  ResultCode TableRead(std::uint16_t port, std::span<const std::uint8_t> request,
                       std::span<std::uint8_t> reply, ResultCode family) const;

  struct StatusRequestAttempt {
    ResultCode code = kFailure;  // 0: a reply of `reply.size()` bytes is in the buffer
    int received = 0;
  };
  // "GGHHII" to port 8209, up to `attempts` times; `accept` judges each reply
  // of the expected size and returns 0 to stop, or the code of the attempt.
  template <typename Accept>
  ResultCode StatusRequest(std::span<std::uint8_t> reply, int timeoutMs, Accept&& accept) const;

  // One "GGHHII" to port 8209 and the reply whatever its kind: `received`
  // bytes of it in `reply` (a longer reply is 0x4035). The wait runs from the
  // send, so a prompt answer is taken at once.
  ResultCode AnyStatusReply(std::span<std::uint8_t> reply, int timeoutMs, int& received) const;

  const LibrarySettings& settings() const { return settings_; }
  const Ipv4& ip() const { return ip_; }

 private:
  ResultCode StatusRequestImpl(std::span<std::uint8_t> reply, int timeoutMs, ResultCode (*accept)(void*, int),
                               void* context) const;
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

// Where one receiver object hears its status reports: its share of the
// process's socket on the status port (status_port_hub.h).
class StatusListener {
 public:
  struct Destination {
    const bool* sourceFilter = nullptr;
    const Ipv4* expectedSource = nullptr;
    std::uint8_t* buffer = nullptr;
    int capacity = 0;
    std::uint32_t* receiveTime = nullptr;
    // The receiver's MAC address when known, so that receivers sharing one
    // address each get their own reports.
    const bool* macKnown = nullptr;
    const MacAddress* mac = nullptr;
  };

  explicit StatusListener(const LibrarySettings& settings) : settings_(settings) {}
  ~StatusListener();

  bool Configure(const Destination& destination);
  ResultCode Bind(std::uint16_t port);  // 0x6001 when listening
  void Close();
  bool IsOpen() const { return subscriber_ != nullptr; }
  bool Flush();
  ResultCode Receive(int timeoutMs);
  const Ipv4& LastSource() const { return lastSource_; }
  // Length of the datagram last stored in the destination buffer.
  int LastLength() const { return lastLength_; }
  // Stores a report that came another way (a status request) as if it had
  // been received here, for the receiver object to judge.
  bool Store(std::span<const std::uint8_t> datagram, const Ipv4& source);

 private:
  HubFilter Filter() const;

  const LibrarySettings& settings_;
  std::shared_ptr<StatusPortHub> hub_;
  std::unique_ptr<StatusPortHub::Subscriber> subscriber_;
  Destination destination_;
  bool configured_ = false;
  Ipv4 lastSource_{};
  int lastLength_ = 0;
};

}  // namespace kt3
