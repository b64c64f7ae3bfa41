// SPDX-License-Identifier: Apache-2.0
#include "kt3comm/bootloader.h"

#include <algorithm>
#include <cerrno>
#include <random>

#include "bytes.h"
#include "transport.h"
#include "udp_socket.h"

namespace kt3 {
namespace {

// Announcement layout.
constexpr std::size_t kBootVersionAt = 0, kBootVersionField = 10;
constexpr std::size_t kMacAt = 10;
constexpr std::size_t kIpAt = 16;
constexpr std::size_t kAppVersionAt = 40, kAppVersionField = 64;
constexpr std::size_t kDownloadStatusAt = 104;

// Data block layout.
constexpr std::size_t kTransferAt = 0, kSequenceAt = 2, kWordsAt = 4;

constexpr std::size_t kReplyCodeBytes = 2;
constexpr std::size_t kDatagramCapacity = 1500;
// How often a long wait looks at the cancel flag.
constexpr int kCancelSliceMs = 100;

std::string FieldText(std::span<const std::uint8_t> datagram, std::size_t at, std::size_t field) {
  const auto begin = datagram.begin() + static_cast<std::ptrdiff_t>(at);
  const auto end = std::find(begin, begin + static_cast<std::ptrdiff_t>(field), std::uint8_t{0});
  return std::string(begin, end);
}

}  // namespace

bool IsDownloadFailureCode(std::uint16_t code) {
  return (code >= 8002 && code <= 8006) || code == 8012 || code == 8013;
}

std::optional<BootloaderAnnouncement> ParseAnnouncement(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < kAnnouncementBytes) return std::nullopt;
  BootloaderAnnouncement a;
  a.bootloaderVersion = FieldText(datagram, kBootVersionAt, kBootVersionField);
  getBytes(datagram, kMacAt, a.mac);
  getBytes(datagram, kIpAt, a.receiverIp);
  a.applicationVersion = FieldText(datagram, kAppVersionAt, kAppVersionField);
  a.downloadStatus = getU16be(datagram, kDownloadStatusAt);
  return a;
}

std::array<std::uint8_t, 6> BuildSelect(const MacAddress& mac) { return mac; }

std::vector<std::uint8_t> BuildDataBlock(std::uint16_t transfer, std::uint16_t sequence,
                                         std::span<const std::uint8_t> block) {
  std::vector<std::uint8_t> out(kDataBlockHeaderBytes + block.size());
  putU16be(out, kTransferAt, transfer);
  putU16be(out, kSequenceAt, sequence);
  putU16be(out, kWordsAt, static_cast<std::uint16_t>(block.size() / 2));
  std::copy(block.begin(), block.end(), out.begin() + kDataBlockHeaderBytes);
  return out;
}

std::optional<std::uint16_t> ParseBlockReply(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < kReplyCodeBytes) return std::nullopt;
  return getU16be(datagram, 0);
}

int FirmwareBlockCount(std::size_t imageBytes) {
  return static_cast<int>((imageBytes + kFirmwareBlockBytes - 1) / kFirmwareBlockBytes);
}

// ---------------------------------------------------------------- the session

struct Bootloader::Impl {
  enum class Next { Datagram, Timeout, Cancelled, Error };

  explicit Impl(const LibrarySettings& s) : settings(s) {}

  Clock& clock() { return ClockOf(settings); }
  std::int64_t DeadlineAfter(int ms) { return clock().MonotonicMs() + ms; }

  void Trace(TraceDirection direction, const Ipv4& peer, std::uint16_t peerPort,
             std::span<const std::uint8_t> data) {
    if (!settings.trace) return;
    TraceEvent event;
    event.direction = direction;
    event.peer = peer;
    event.peerPort = peerPort;
    event.localPort = kPortBootloaderLocal;
    event.data = data.data();
    event.length = data.size();
    settings.trace(event);
  }

  bool Send(std::span<const std::uint8_t> data, const Ipv4& to, std::uint16_t port) {
    const long sent = socket.SendTo(data, to, port);
    if (sent != static_cast<long>(data.size())) return false;
    Trace(TraceDirection::Sent, to, port, data);
    return true;
  }

  // The next datagram before the deadline, into `last` and `buffer`.
  Next ReceiveBefore(std::int64_t deadline, const std::atomic<bool>* cancel) {
    for (;;) {
      if (cancel && cancel->load()) return Next::Cancelled;
      const std::int64_t remaining = deadline - clock().MonotonicMs();
      if (remaining <= 0) return Next::Timeout;
      const int wait =
          static_cast<int>(cancel ? std::min<std::int64_t>(remaining, kCancelSliceMs) : remaining);
      const WaitResult ready = socket.WaitReadable(wait);
      if (ready == WaitResult::Error) return Next::Error;
      if (ready == WaitResult::Timeout) continue;
      last = socket.Receive(buffer);
      if (last.length < 0) {
        if (last.timedOut) continue;
        return Next::Error;
      }
      Trace(TraceDirection::Received, last.source, last.sourcePort, Payload());
      return Next::Datagram;
    }
  }

  // One wait for a datagram of at least `minimum` bytes from the bootloader's
  // `port`: at most bootloaderWaitMs in all and kBootloaderWaitDatagrams
  // others, however fast other datagrams arrive.
  Next WaitFrom(const Ipv4& from, std::uint16_t port, std::size_t minimum, const std::atomic<bool>* cancel) {
    const std::int64_t deadline = DeadlineAfter(settings.timing.bootloaderWaitMs);
    for (int others = 0; others < kBootloaderWaitDatagrams; ++others) {
      const Next next = ReceiveBefore(deadline, cancel);
      if (next != Next::Datagram) return next;
      if (last.sourcePort == port && last.source == from && Payload().size() >= minimum)
        return Next::Datagram;
    }
    return Next::Timeout;
  }

  // Whatever is queued now cannot answer what is sent next.
  void Drain() {
    while (socket.WaitReadable(0) == WaitResult::Ready) {
      const ReceivedDatagram got = socket.Receive(buffer);
      if (got.length < 0 && !got.timedOut) break;
    }
  }

  std::span<const std::uint8_t> Payload() const {
    return {buffer.data(), static_cast<std::size_t>(std::max(last.length, 0))};
  }

  LibrarySettings settings;
  UdpSocket socket;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kDatagramCapacity);
  ReceivedDatagram last;
};

Bootloader::Bootloader(const LibrarySettings& settings) : impl_(std::make_unique<Impl>(settings)) {}

Bootloader::~Bootloader() = default;

BootloaderOutcome Bootloader::Prepare() {
  const BootloaderState now = state();
  if (now != BootloaderState::Idle && now != BootloaderState::Finished && now != BootloaderState::Preparing)
    return BootloaderOutcome::WrongState;
  Close();
  announced_ = false;
  UdpSocket& socket = impl_->socket;
  socketFailure_ = {};
  if (!socket.Open()) {
    socketFailure_ = {SocketStep::Open, errno};
  } else if (!socket.SetBroadcast()) {
    socketFailure_ = {SocketStep::Broadcast, errno};
  } else if (!socket.Bind(impl_->settings.bootloaderBindAddress, kPortBootloaderLocal)) {
    socketFailure_ = {SocketStep::Bind, errno};
  }
  if (socketFailure_.step != SocketStep::None) {
    socket.Close();
    return BootloaderOutcome::SocketFailed;
  }
  state_ = BootloaderState::Preparing;
  return BootloaderOutcome::Success;
}

BootloaderOutcome Bootloader::AwaitAnnouncement(const MacAddress& mac, const std::atomic<bool>* cancel) {
  if (state() != BootloaderState::Preparing) return BootloaderOutcome::WrongState;
  const std::int64_t deadline = impl_->DeadlineAfter(impl_->settings.timing.bootloaderAnnounceLimitMs);
  for (;;) {
    switch (impl_->ReceiveBefore(deadline, cancel)) {
      case Impl::Next::Timeout:
        return BootloaderOutcome::NoAnnouncement;
      case Impl::Next::Cancelled:
        return BootloaderOutcome::Cancelled;
      case Impl::Next::Error:
        return BootloaderOutcome::SocketFailed;
      case Impl::Next::Datagram:
        break;
    }
    if (impl_->last.sourcePort != kPortBootloaderAnnounce) continue;
    const auto heard = ParseAnnouncement(impl_->Payload());
    if (!heard || heard->mac != mac) continue;
    announcement_ = *heard;
    bootloaderAddress_ = impl_->last.source;
    announced_ = true;
    break;
  }
  // Known from here on, so that the finish message can reach it even when the
  // select cannot be sent.
  state_ = BootloaderState::Announced;
  const auto select = BuildSelect(mac);
  if (!impl_->Send(select, impl_->settings.bootloaderBroadcastAddress, kPortBootloaderSelect))
    return BootloaderOutcome::SendFailed;
  return BootloaderOutcome::Success;
}

DownloadResult Bootloader::Download(std::span<const std::uint8_t> image, std::uint16_t transfer,
                                    const std::function<void(const BlockProgress&)>& progress,
                                    const std::atomic<bool>* cancel) {
  DownloadResult result;
  if (state() != BootloaderState::Announced) return result;
  if (image.empty() || image.size() > kFirmwareMaxBytes) {
    result.outcome = BootloaderOutcome::BadImage;
    return result;
  }
  state_ = BootloaderState::Downloading;
  result.outcome = BootloaderOutcome::Success;
  const int blocks = FirmwareBlockCount(image.size());
  for (int sequence = 0; sequence < blocks; ++sequence) {
    if (cancel && cancel->load()) {
      result.outcome = BootloaderOutcome::Cancelled;
      break;
    }
    const std::size_t at = static_cast<std::size_t>(sequence) * kFirmwareBlockBytes;
    const auto block = image.subspan(at, std::min(kFirmwareBlockBytes, image.size() - at));
    // A late reply of an earlier block or attempt would otherwise be taken for
    // this block's answer.
    impl_->Drain();
    if (!impl_->Send(BuildDataBlock(transfer, static_cast<std::uint16_t>(sequence), block),
                     bootloaderAddress_, kPortBootloaderData)) {
      result.outcome = BootloaderOutcome::SendFailed;
      break;
    }
    const Impl::Next next = impl_->WaitFrom(bootloaderAddress_, kPortBootloaderData, kReplyCodeBytes, cancel);
    if (next != Impl::Next::Datagram) {
      result.outcome =
          next == Impl::Next::Cancelled ? BootloaderOutcome::Cancelled : BootloaderOutcome::NoReply;
      break;
    }
    const std::uint16_t code = *ParseBlockReply(impl_->Payload());
    ++result.blocksSent;
    if (progress) progress(BlockProgress{sequence, blocks, at + block.size(), image.size(), code});
    if (code == kBlockAccepted || code == kDownloadComplete) continue;
    result.replyCode = code;
    result.outcome =
        IsDownloadFailureCode(code) ? BootloaderOutcome::DownloadFailed : BootloaderOutcome::UnknownReply;
    break;
  }
  state_ = BootloaderState::Announced;
  return result;
}

bool Bootloader::Finish() {
  bool sent = false;
  if (announced_ && impl_->socket.IsOpen()) {
    state_ = BootloaderState::Finishing;
    impl_->Drain();
    sent = impl_->Send(kFinishMessage, bootloaderAddress_, kPortBootloaderFinish);
    // The reply says nothing that changes what follows; it is only waited for.
    if (sent) impl_->WaitFrom(bootloaderAddress_, kPortBootloaderFinish, 0, nullptr);
  }
  Close();
  if (sent) state_ = BootloaderState::Finished;
  return sent;
}

void Bootloader::Close() {
  impl_->socket.Close();
  announced_ = false;
  state_ = BootloaderState::Idle;
}

std::uint16_t Bootloader::RandomTransferNumber() {
  std::random_device device;
  return static_cast<std::uint16_t>(std::uniform_int_distribution<unsigned>(0, 0xFFFF)(device));
}

}  // namespace kt3
