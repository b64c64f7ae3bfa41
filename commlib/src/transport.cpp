// SPDX-License-Identifier: Apache-2.0
#include "transport.h"

#include <chrono>
#include <thread>

namespace kt3 {
namespace {

class RealClock final : public Clock {
 public:
  std::uint32_t NowSeconds() override {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
  }
  std::int64_t MonotonicMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void SleepMs(int milliseconds) override {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
};

}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

Clock& ClockOf(const LibrarySettings& settings) { return settings.clock ? *settings.clock : SystemClock(); }

void Transport::Trace(TraceDirection direction, std::uint16_t peerPort, std::uint16_t localPort,
                      std::span<const std::uint8_t> data) const {
  if (!settings_.trace) return;
  TraceEvent event;
  event.direction = direction;
  event.peer = ip_;
  event.peerPort = peerPort;
  event.localPort = localPort;
  event.data = data.data();
  event.length = data.size();
  settings_.trace(event);
}

ResultCode Transport::EchoWrite(std::uint16_t port, std::span<const std::uint8_t> data) const {
  UdpSocket socket;
  if (!socket.Open()) return kEchoSocketFailed;
  if (!socket.Connect(ip_, port)) return kEchoConnectFailed;
  std::vector<std::uint8_t> reply(data.size());
  const long sent = socket.Send(data);
  if (sent < static_cast<long>(data.size())) return kEchoSendIncomplete;
  Trace(TraceDirection::Sent, port, socket.LocalPort(), data);
  ClockOf(settings_).SleepMs(settings_.timing.sendPauseMs);
  if (socket.WaitReadable(settings_.timing.replyWaitMs) != WaitResult::Ready) return kEchoNoReply;
  const ReceivedDatagram got = socket.Receive(reply);
  if (got.length < 0) return got.timedOut ? kEchoNoReply : kEchoReceiveError;
  Trace(TraceDirection::Received, port, socket.LocalPort(),
        std::span(reply.data(), static_cast<std::size_t>(got.length)));
  // A datagram longer than the buffer failed to receive on the receivers'
  // first platform; that is how it is still reported.
  if (got.fullLength > static_cast<int>(data.size())) return kEchoReceiveError;
  if (got.fullLength != static_cast<int>(data.size())) return kEchoNoReply;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (reply[i] != data[i]) return kEchoDiffers;
  }
  return kSuccess;
}

ResultCode Transport::RetriedEchoWrite(std::uint16_t port, std::span<const std::uint8_t> data) const {
  ResultCode result = kFailure;
  for (int attempt = 0; attempt < settings_.timing.attempts; ++attempt) {
    result = EchoWrite(port, data);
    if (result == kSuccess) break;
  }
  return result;
}

ResultCode Transport::TableWrite(std::uint16_t port, std::span<const std::uint8_t> data,
                                 ResultCode family) const {
  UdpSocket socket;
  if (!socket.Open()) return family + kFamilySocketFailed;
  if (!socket.Connect(ip_, port)) return family + kFamilyConnectFailed;
  std::vector<std::uint8_t> reply(data.size());
  ResultCode result = family + kFamilyNoReply;
  for (int attempt = 0; attempt < settings_.timing.attempts; ++attempt) {
    const long sent = socket.Send(data);
    // A short send still waits for the reply: the receiver may have taken it.
    if (sent < static_cast<long>(data.size())) {
      result = family + kFamilySendIncomplete;
    } else {
      Trace(TraceDirection::Sent, port, socket.LocalPort(), data);
    }
    ClockOf(settings_).SleepMs(settings_.timing.sendPauseMs);
    if (socket.WaitReadable(settings_.timing.replyWaitMs) != WaitResult::Ready) {
      result = family + kFamilyNoReply;
      continue;
    }
    const ReceivedDatagram got = socket.Receive(reply);
    if (got.length < 0) {
      result = family + kFamilyNoReply;
      continue;
    }
    Trace(TraceDirection::Received, port, socket.LocalPort(),
          std::span(reply.data(), static_cast<std::size_t>(got.length)));
    if (got.fullLength > static_cast<int>(data.size())) {
      result = family + kFamilyNoReply;  // a receive error, as for an echo
      continue;
    }
    if (got.fullLength != static_cast<int>(data.size())) {
      // The family has one code for a wrong length and a differing echo.
      result = family + kFamilyReplyMismatch;
      continue;
    }
    bool same = true;
    for (std::size_t i = 0; i < data.size() && same; ++i) same = reply[i] == data[i];
    if (same) return kSuccess;
    result = family + kFamilyReplyMismatch;
  }
  return result;
}

ResultCode Transport::TableRead(std::uint16_t port, std::span<const std::uint8_t> request,
                                std::span<std::uint8_t> reply, ResultCode family) const {
  UdpSocket socket;
  if (!socket.Open()) return family + kFamilySocketFailed;
  if (!socket.Connect(ip_, port)) return family + kFamilyConnectFailed;
  std::vector<std::uint8_t> received(reply.size());
  ResultCode result = family + kFamilyNoReply;
  for (int attempt = 0; attempt < settings_.timing.attempts; ++attempt) {
    if (socket.Send(request) < static_cast<long>(request.size())) {
      result = family + kFamilySendIncomplete;
      continue;
    }
    Trace(TraceDirection::Sent, port, socket.LocalPort(), request);
    ClockOf(settings_).SleepMs(settings_.timing.sendPauseMs);
    if (socket.WaitReadable(settings_.timing.replyWaitMs) != WaitResult::Ready) {
      result = family + kFamilyNoReply;
      continue;
    }
    const ReceivedDatagram got = socket.Receive(received);
    if (got.length < 0) {
      result = family + kFamilyNoReply;
      continue;
    }
    Trace(TraceDirection::Received, port, socket.LocalPort(),
          std::span(received.data(), static_cast<std::size_t>(got.length)));
    if (got.fullLength > static_cast<int>(reply.size())) {
      result = family + kFamilyNoReply;  // a receive error, as for an echo
      continue;
    }
    if (got.fullLength != static_cast<int>(reply.size())) {
      result = family + kFamilyReplyMismatch;
      continue;
    }
    std::copy(received.begin(), received.end(), reply.begin());
    return kSuccess;
  }
  return result;
}

ResultCode Transport::StatusRequestImpl(std::span<std::uint8_t> reply, int timeoutMs,
                                        ResultCode (*accept)(void*, int), void* context) const {
  UdpSocket socket;
  if (!socket.Open()) return kStatusRequestSocketFailed;
  socket.SetReuseAddress();
  if (!socket.Connect(ip_, kPortStatusRequest)) return kStatusRequestConnectFailed;
  std::vector<std::uint8_t> received(reply.size());
  ResultCode result = kStatusRequestNoReply;
  for (int attempt = 0; attempt < settings_.timing.attempts; ++attempt) {
    if (socket.Send(kStatusRequest) < static_cast<long>(sizeof kStatusRequest)) {
      result = kStatusRequestSendIncomplete;
      continue;
    }
    Trace(TraceDirection::Sent, kPortStatusRequest, socket.LocalPort(), kStatusRequest);
    ClockOf(settings_).SleepMs(settings_.timing.sendPauseMs);
    if (socket.WaitReadable(timeoutMs) != WaitResult::Ready) {
      result = kStatusRequestNoReply;
      continue;
    }
    const ReceivedDatagram got = socket.Receive(received);
    if (got.length < 0) {
      result = kStatusRequestNoReply;
      continue;
    }
    Trace(TraceDirection::Received, kPortStatusRequest, socket.LocalPort(),
          std::span(received.data(), static_cast<std::size_t>(got.length)));
    if (got.fullLength > static_cast<int>(reply.size())) {
      result = kStatusRequestNoReply;  // a receive error, as for an echo
      continue;
    }
    if (got.fullLength != static_cast<int>(reply.size())) {
      result = kStatusRequestWrongLength;
      continue;
    }
    std::copy(received.begin(), received.end(), reply.begin());
    result = accept(context, got.length);
    if (result == kSuccess) break;
  }
  return result;
}

// ---------------------------------------------------------------- status listener

bool StatusListener::Configure(const Destination& destination) {
  if (IsOpen()) return false;
  destination_ = destination;
  configured_ = true;
  return true;
}

ResultCode StatusListener::Bind(std::uint16_t port) {
  if (!configured_ || destination_.buffer == nullptr) return kListenerNoDestination;
  if (IsOpen()) Close();
  if (!socket_.Open()) return kStatusSocketFailed;
  if (!socket_.SetReuseAddress() || !socket_.Bind(settings_.statusBindAddress, port)) {
    socket_.Close();
    return kStatusSocketFailed;
  }
  return kListenerBound;
}

bool StatusListener::Flush() {
  if (!IsOpen()) return false;
  while (socket_.WaitReadableMicroseconds(settings_.timing.flushWaitUs) == WaitResult::Ready) {
    const ReceivedDatagram got = socket_.Receive(scratch_);
    if (got.length < 0 && !got.timedOut) break;
  }
  return true;
}

ResultCode StatusListener::Receive(int timeoutMs) {
  if (!IsOpen()) return kListenerNotOpen;
  Clock& clock = ClockOf(settings_);
  const std::int64_t start = clock.MonotonicMs();
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(destination_.capacity));
  bool sawOverLong = false;
  for (;;) {
    const std::int64_t remaining = timeoutMs - (clock.MonotonicMs() - start);
    if (remaining <= 0) break;
    const WaitResult ready = socket_.WaitReadable(static_cast<int>(remaining), settings_.statusWaitCancelFd);
    if (ready == WaitResult::Timeout || ready == WaitResult::Cancelled) break;
    if (ready == WaitResult::Error) return kStatusReceiveError;
    const ReceivedDatagram got = socket_.Receive(buffer);
    if (got.length < 0) {
      if (got.timedOut) continue;
      return kStatusReceiveError;
    }
    lastSource_ = got.source;
    if (settings_.trace) {
      TraceEvent event;
      event.direction = TraceDirection::Received;
      event.peer = got.source;
      event.peerPort = got.sourcePort;
      event.localPort = socket_.LocalPort();
      event.data = buffer.data();
      event.length = static_cast<std::size_t>(got.length);
      settings_.trace(event);
    }
    if (destination_.sourceFilter && *destination_.sourceFilter && got.source != *destination_.expectedSource)
      continue;
    // No receiver sends more than its kind's status size; a longer datagram is
    // not a report of this kind, and a truncated copy must never be decoded.
    if (got.fullLength > destination_.capacity) {
      sawOverLong = true;
      continue;
    }
    std::copy(buffer.begin(), buffer.begin() + got.length, destination_.buffer);
    lastLength_ = got.length;
    *destination_.receiveTime = clock.NowSeconds();
    return kSuccess;
  }
  return sawOverLong ? kStatusTooLong : kStatusTimeout;
}

}  // namespace kt3
