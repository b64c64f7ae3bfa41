// SPDX-License-Identifier: Apache-2.0
#include "transport.h"

#include <chrono>
#include <thread>

namespace kt3 {
namespace {

class RealClock final : public Clock {
 public:
  // Counts whole seconds since the system_clock epoch, truncated to 32 bits.
  std::uint32_t NowSeconds() override {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
  }
  // Uses steady_clock, so timeouts computed as differences stay right when the wall clock is
  // changed.
  std::int64_t MonotonicMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // Zero or negative durations return at once.
  void SleepMs(int milliseconds) override {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
};

}  // namespace

// A function-local static: one instance per process, made on first use.
Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

Clock& ClockOf(const LibrarySettings& settings) { return settings.clock ? *settings.clock : SystemClock(); }

// Does nothing without a trace callback. The event holds a raw pointer into the caller's data, so
// a callback that keeps the bytes must copy them during the call.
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

// Makes one attempt on a new connected socket and expects the receiver to echo the datagram. The
// reply buffer is exactly as long as data. For 8 bytes sent: a 10-byte reply gives
// kEchoReceiveError, a 6-byte reply gives kEchoNoReply, and 8 bytes that differ give kEchoDiffers.
ResultCode Transport::EchoWrite(std::uint16_t port, std::span<const std::uint8_t> data) const {
  UdpSocket socket;
  if (!socket.Open()) return kEchoSocketFailed;
  if (!socket.Connect(ip_, port)) return kEchoConnectFailed;
  std::vector<std::uint8_t> reply(data.size());
  const long sent = socket.Send(data);
  // A short send is not traced and gets no wait for a reply.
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
  // A shorter reply counts as no reply, not as a mismatch.
  if (got.fullLength != static_cast<int>(data.size())) return kEchoNoReply;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (reply[i] != data[i]) return kEchoDiffers;
  }
  return kSuccess;
}

// Each attempt goes through EchoWrite and so gets a new socket. The last attempt's code is
// returned, and kFailure is returned when attempts is zero or negative.
ResultCode Transport::RetriedEchoWrite(std::uint16_t port, std::span<const std::uint8_t> data) const {
  ResultCode result = kFailure;
  for (int attempt = 0; attempt < settings_.timing.attempts; ++attempt) {
    result = EchoWrite(port, data);
    if (result == kSuccess) break;
  }
  return result;
}

// Unlike EchoWrite, all attempts share one socket, so a late reply to an earlier send can be read
// in a later attempt. Every failure code is family plus an offset, and the last failure's code is
// returned.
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
      // Goes back to send the table again; it is not a further wait for the same send.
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
    // Stops at the first differing byte.
    for (std::size_t i = 0; i < data.size() && same; ++i) same = reply[i] == data[i];
    if (same) return kSuccess;
    result = family + kFamilyReplyMismatch;
  }
  return result;
}

// The request and reply may differ in length. The caller's reply buffer is written only on
// success, so after a failure it keeps its former contents.
ResultCode Transport::TableRead(std::uint16_t port, std::span<const std::uint8_t> request,
                                std::span<std::uint8_t> reply, ResultCode family) const {
  UdpSocket socket;
  if (!socket.Open()) return family + kFamilySocketFailed;
  if (!socket.Connect(ip_, port)) return family + kFamilyConnectFailed;
  std::vector<std::uint8_t> received(reply.size());
  ResultCode result = family + kFamilyNoReply;
  for (int attempt = 0; attempt < settings_.timing.attempts; ++attempt) {
    // Unlike TableWrite, a short send goes straight to the next attempt without waiting.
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

// Sends the fixed status request and copies a reply of exactly reply.size() bytes into reply
// before calling accept. Accept therefore reads it through context, and a rejection leads to
// another request. After a rejected reply the buffer holds that rejected datagram. timeoutMs takes
// the place of the configured reply wait.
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

// Sends a single request with no retries and takes the first datagram of any length up to
// reply.size(). `received` stays 0 on every failure.
ResultCode Transport::AnyStatusReply(std::span<std::uint8_t> reply, int timeoutMs, int& received) const {
  received = 0;
  UdpSocket socket;
  if (!socket.Open()) return kStatusRequestSocketFailed;
  if (!socket.Connect(ip_, kPortStatusRequest)) return kStatusRequestConnectFailed;
  if (socket.Send(kStatusRequest) < static_cast<long>(sizeof kStatusRequest))
    return kStatusRequestSendIncomplete;
  Trace(TraceDirection::Sent, kPortStatusRequest, socket.LocalPort(), kStatusRequest);
  Clock& clock = ClockOf(settings_);
  const std::int64_t start = clock.MonotonicMs();
  for (;;) {
    // The time left is recomputed on each pass, so a receive that timed out goes on waiting only
    // for what is left of timeoutMs.
    const std::int64_t remaining = timeoutMs - (clock.MonotonicMs() - start);
    if (remaining <= 0 || socket.WaitReadable(static_cast<int>(remaining)) != WaitResult::Ready)
      return kStatusRequestNoReply;
    const ReceivedDatagram got = socket.Receive(reply);
    if (got.length < 0) {
      if (got.timedOut) continue;
      return kStatusRequestNoReply;
    }
    Trace(TraceDirection::Received, kPortStatusRequest, socket.LocalPort(),
          reply.first(static_cast<std::size_t>(got.length)));
    // The reply is truncated here, so its length and bytes are not reported.
    if (got.fullLength > static_cast<int>(reply.size())) return kStatusRequestWrongLength;
    received = got.length;
    return kSuccess;
  }
}

// ---------------------------------------------------------------- status listener

StatusListener::~StatusListener() { Close(); }

// Refused while open; Bind requires a prior Configure with a buffer.
bool StatusListener::Configure(const Destination& destination) {
  if (IsOpen()) return false;
  destination_ = destination;
  configured_ = true;
  return true;
}

// Rebinding closes the current subscription first. Success is reported as kListenerBound, not
// kSuccess.
ResultCode StatusListener::Bind(std::uint16_t port) {
  if (!configured_ || destination_.buffer == nullptr) return kListenerNoDestination;
  if (IsOpen()) Close();
  std::shared_ptr<StatusPortHub> hub = StatusPortHub::Join(settings_.statusBindAddress, port);
  if (!hub) return kStatusSocketFailed;
  subscriber_ = hub->Subscribe();
  hub_ = std::move(hub);
  return kListenerBound;
}

// Dropping the subscriber takes it off the hub's list. The hub itself goes once no subscriber and
// no listener holds it.
void StatusListener::Close() {
  subscriber_.reset();
  hub_.reset();
}

// Built again on each Receive and Flush, so changes to the destination apply from the next call.
// Source filtering needs sourceFilter present and true, and a MAC address counts only when
// macKnown is true and one is given.
HubFilter StatusListener::Filter() const {
  HubFilter filter;
  filter.sourceFilter = destination_.sourceFilter && *destination_.sourceFilter;
  if (destination_.expectedSource) filter.source = *destination_.expectedSource;
  if (destination_.macKnown && *destination_.macKnown && destination_.mac) filter.mac = *destination_.mac;
  return filter;
}

// Uses the configured per-datagram wait to read the shared socket empty before this listener's
// queue is cleared.
bool StatusListener::Flush() {
  if (!IsOpen()) return false;
  hub_->Flush(*subscriber_, Filter(), settings_.timing.flushWaitUs);
  return true;
}

// Refuses datagrams longer than the capacity. An empty datagram is stored with lastLength_ 0.
bool StatusListener::Store(std::span<const std::uint8_t> datagram, const Ipv4& source) {
  if (!configured_ || destination_.buffer == nullptr ||
      datagram.size() > static_cast<std::size_t>(destination_.capacity))
    return false;
  std::copy(datagram.begin(), datagram.end(), destination_.buffer);
  lastLength_ = static_cast<int>(datagram.size());
  lastSource_ = source;
  *destination_.receiveTime = ClockOf(settings_).NowSeconds();
  return true;
}

// Each hub call gets what is left of timeoutMs, so skipped datagrams use up time. Cancellation
// ends the wait like a timeout. For example, if one over-long datagram arrives in a 500 ms wait
// and nothing else does, the result is kStatusTooLong instead of kStatusTimeout.
ResultCode StatusListener::Receive(int timeoutMs) {
  if (!IsOpen()) return kListenerNotOpen;
  Clock& clock = ClockOf(settings_);
  const std::int64_t start = clock.MonotonicMs();
  bool sawOverLong = false;
  for (;;) {
    const std::int64_t remaining = timeoutMs - (clock.MonotonicMs() - start);
    if (remaining <= 0) break;
    HubDatagram got;
    const StatusPortHub::Outcome outcome = hub_->Receive(*subscriber_, Filter(), static_cast<int>(remaining),
                                                         settings_.statusWaitCancelFd, clock, got);
    if (outcome == StatusPortHub::Outcome::Timeout || outcome == StatusPortHub::Outcome::Cancelled) break;
    if (outcome == StatusPortHub::Outcome::Error) return kStatusReceiveError;
    // Set before filtering, so it also records datagrams that are then skipped.
    lastSource_ = got.source;
    if (settings_.trace) {
      TraceEvent event;
      event.direction = TraceDirection::Received;
      event.peer = got.source;
      event.peerPort = got.sourcePort;
      event.localPort = hub_->port();
      event.data = got.bytes.data();
      event.length = got.bytes.size();
      settings_.trace(event);
    }
    // The hub hands over only what the filter lets through; the filter may
    // have changed since a datagram was queued.
    if (destination_.sourceFilter && *destination_.sourceFilter && got.source != *destination_.expectedSource)
      continue;
    // No receiver sends more than its kind's status size; a longer datagram is
    // not a report of this kind, and a truncated copy must never be decoded.
    if (got.fullLength > destination_.capacity) {
      sawOverLong = true;
      continue;
    }
    // fullLength is within the capacity here, and bytes is no longer than fullLength, so the copy
    // fits the buffer.
    std::copy(got.bytes.begin(), got.bytes.end(), destination_.buffer);
    lastLength_ = static_cast<int>(got.bytes.size());
    *destination_.receiveTime = clock.NowSeconds();
    return kSuccess;
  }
  return sawOverLong ? kStatusTooLong : kStatusTimeout;
}

}  // namespace kt3
