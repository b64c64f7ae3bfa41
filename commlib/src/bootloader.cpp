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
// A reply that goes on with the transfer number and the sequence names the
// block it answers.
constexpr std::size_t kReplyTransferAt = 2, kReplySequenceAt = 4, kNamingReplyBytes = 6;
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

  // A datagram already queued, without waiting; false when there is none.
  bool ReceiveQueued() {
    if (socket.WaitReadable(0) != WaitResult::Ready) return false;
    last = socket.Receive(buffer);
    if (last.length < 0) return false;
    Trace(TraceDirection::Received, last.source, last.sourcePort, Payload());
    return true;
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

BootloaderOutcome Bootloader::AwaitAnnouncement(const MacAddress& mac, const Ipv4& expectedFrom,
                                                const std::atomic<bool>* cancel) {
  if (state() != BootloaderState::Preparing) return BootloaderOutcome::WrongState;
  announcers_.clear();
  awaitedMac_ = mac;
  std::int64_t deadline = impl_->DeadlineAfter(impl_->settings.timing.bootloaderAnnounceLimitMs);
  bool gathering = false;
  BootloaderOutcome ended = BootloaderOutcome::Success;
  while (ended == BootloaderOutcome::Success) {
    const Impl::Next next = impl_->ReceiveBefore(deadline, cancel);
    if (next == Impl::Next::Timeout) {
      if (!gathering) return BootloaderOutcome::NoAnnouncement;
      break;
    }
    if (next == Impl::Next::Cancelled) ended = BootloaderOutcome::Cancelled;
    if (next == Impl::Next::Error) ended = BootloaderOutcome::SocketFailed;
    if (next != Impl::Next::Datagram) break;
    if (impl_->last.sourcePort != kPortBootloaderAnnounce) continue;
    const auto heard = ParseAnnouncement(impl_->Payload());
    if (!heard || heard->mac != mac) continue;
    const Ipv4 source = impl_->last.source;
    auto known = std::find_if(announcers_.begin(), announcers_.end(),
                              [&](const Announcer& a) { return a.source == source; });
    if (known == announcers_.end()) {
      announcers_.push_back(Announcer{source, *heard});
    } else {
      known->announcement = *heard;
    }
    if (!gathering) {
      gathering = true;
      deadline = impl_->DeadlineAfter(impl_->settings.timing.bootloaderGatherMs);
    }
  }
  // The receiver's own bootloader is known from here on, so that the finish
  // message reaches it whatever follows.
  const auto own = std::find_if(announcers_.begin(), announcers_.end(),
                                [&](const Announcer& a) { return a.source == expectedFrom; });
  if (own != announcers_.end()) {
    announcement_ = own->announcement;
    bootloaderAddress_ = own->source;
    announced_ = true;
  }
  if (ended != BootloaderOutcome::Success) return ended;
  // The select names a MAC address, not a host: with two bootloaders
  // answering to it, either could take the image.
  if (announcers_.size() > 1) return BootloaderOutcome::SeveralBootloaders;
  if (own == announcers_.end()) return BootloaderOutcome::OtherAddress;
  return Select();
}

BootloaderOutcome Bootloader::Accept() {
  if (state() != BootloaderState::Preparing || announced_ || announcers_.size() != 1)
    return BootloaderOutcome::WrongState;
  announcement_ = announcers_.front().announcement;
  bootloaderAddress_ = announcers_.front().source;
  announced_ = true;
  return Select();
}

BootloaderOutcome Bootloader::Select() {
  // Known from here on, so that the finish message can reach it even when the
  // select cannot be sent.
  state_ = BootloaderState::Announced;
  if (!impl_->Send(BuildSelect(awaitedMac_), impl_->settings.bootloaderBroadcastAddress,
                   kPortBootloaderSelect))
    return BootloaderOutcome::SendFailed;
  return BootloaderOutcome::Success;
}

namespace {

struct BlockReply {
  std::uint16_t code = 0;
  std::optional<std::uint16_t> sequence;  // when the reply names its block
  bool otherTransfer = false;             // it names a block of another transfer
};

BlockReply ReadBlockReply(std::span<const std::uint8_t> reply, std::uint16_t transfer) {
  BlockReply r;
  r.code = getU16be(reply, 0);
  if (reply.size() >= kNamingReplyBytes) {
    r.sequence = getU16be(reply, kReplySequenceAt);
    r.otherTransfer = getU16be(reply, kReplyTransferAt) != transfer;
  }
  return r;
}

BootloaderOutcome OutcomeOfCode(std::uint16_t code) {
  if (code == kBlockAccepted || code == kDownloadComplete) return BootloaderOutcome::Success;
  return IsDownloadFailureCode(code) ? BootloaderOutcome::DownloadFailed : BootloaderOutcome::UnknownReply;
}

}  // namespace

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
  // Late replies of an earlier Commit belong to another transfer.
  impl_->Drain();
  const int blocks = FirmwareBlockCount(image.size());
  // The code taken as each block's answer, and whether any answer did not
  // name its block (then only the count of replies can show a copy).
  std::vector<std::uint16_t> taken;
  bool unnamedTaken = false;
  bool lastAnswerBare = false;
  std::int64_t lastSentMs = 0;
  const auto fromBootloader = [this] {
    return impl_->last.sourcePort == kPortBootloaderData && impl_->last.source == bootloaderAddress_ &&
           impl_->Payload().size() >= kReplyCodeBytes;
  };
  // A reply that is not the answer awaited: a copy of an answer already
  // taken is passed over; anything else makes the answers taken uncertain.
  const auto judgeExtra = [&](const BlockReply& r) {
    // An earlier Commit's late answer, however it numbers its block.
    if (r.otherTransfer) return true;
    if (r.sequence && *r.sequence < taken.size() && taken[*r.sequence] == r.code) return true;
    // Names a block with no answer yet that is not the one awaited: not from this transfer.
    if (r.sequence && *r.sequence >= taken.size()) return true;
    result.replyCode = r.code;
    const BootloaderOutcome byCode = OutcomeOfCode(r.code);
    result.outcome = byCode == BootloaderOutcome::Success ? BootloaderOutcome::AmbiguousReply : byCode;
    return false;
  };

  for (int sequence = 0; sequence < blocks && result.outcome == BootloaderOutcome::Success; ++sequence) {
    if (cancel && cancel->load()) {
      result.outcome = BootloaderOutcome::Cancelled;
      break;
    }
    // Every block sent so far has its answer: what arrives now is extra.
    // After an answer that did not name its block, a quiet spell first lets a
    // copy of it show itself before it could pass for the next block's.
    bool clean = true;
    const bool quietSpell = sequence > 0 && !taken.empty() && lastAnswerBare;
    const std::int64_t quietUntil =
        impl_->DeadlineAfter(quietSpell ? impl_->settings.timing.bootloaderQuietMs : 0);
    // Bounded like a wait, however fast datagrams keep coming.
    for (int extra = 0; clean && extra < kBootloaderWaitDatagrams; ++extra) {
      if (quietSpell) {
        const Impl::Next next = impl_->ReceiveBefore(quietUntil, cancel);
        if (next == Impl::Next::Cancelled) result.outcome = BootloaderOutcome::Cancelled;
        if (next != Impl::Next::Datagram) break;
      } else if (!impl_->ReceiveQueued()) {
        break;
      }
      if (fromBootloader()) clean = judgeExtra(ReadBlockReply(impl_->Payload(), transfer));
    }
    if (!clean || result.outcome != BootloaderOutcome::Success) break;
    const std::size_t at = static_cast<std::size_t>(sequence) * kFirmwareBlockBytes;
    const auto block = image.subspan(at, std::min(kFirmwareBlockBytes, image.size() - at));
    if (!impl_->Send(BuildDataBlock(transfer, static_cast<std::uint16_t>(sequence), block),
                     bootloaderAddress_, kPortBootloaderData)) {
      result.outcome = BootloaderOutcome::SendFailed;
      break;
    }
    lastSentMs = impl_->clock().MonotonicMs();
    const std::int64_t deadline = lastSentMs + impl_->settings.timing.bootloaderWaitMs;
    std::optional<BlockReply> answer;
    for (int others = 0; !answer && others < kBootloaderWaitDatagrams; ++others) {
      const Impl::Next next = impl_->ReceiveBefore(deadline, cancel);
      if (next != Impl::Next::Datagram) {
        result.outcome =
            next == Impl::Next::Cancelled ? BootloaderOutcome::Cancelled : BootloaderOutcome::NoReply;
        break;
      }
      if (!fromBootloader()) continue;
      const BlockReply r = ReadBlockReply(impl_->Payload(), transfer);
      if (!r.sequence || (*r.sequence == sequence && !r.otherTransfer)) {
        answer = r;
        lastAnswerBare = !r.sequence;
        unnamedTaken = unnamedTaken || lastAnswerBare;
      } else if (!judgeExtra(r)) {
        break;
      }
    }
    if (result.outcome != BootloaderOutcome::Success) break;
    if (!answer) {
      result.outcome = BootloaderOutcome::NoReply;
      break;
    }
    taken.push_back(answer->code);
    ++result.blocksSent;
    if (progress) progress(BlockProgress{sequence, blocks, at + block.size(), image.size(), answer->code});
    if (OutcomeOfCode(answer->code) != BootloaderOutcome::Success) {
      result.replyCode = answer->code;
      result.outcome = OutcomeOfCode(answer->code);
    }
  }
  // Answers that did not name their block are only trusted once no reply to
  // any block sent can still come: a late one means one of them was a copy.
  if (result.outcome == BootloaderOutcome::Success && unnamedTaken) {
    const std::int64_t settled = lastSentMs + impl_->settings.timing.bootloaderWaitMs;
    for (int others = 0; others < kBootloaderWaitDatagrams; ++others) {
      const Impl::Next next = impl_->ReceiveBefore(settled, cancel);
      if (next == Impl::Next::Cancelled) result.outcome = BootloaderOutcome::Cancelled;
      if (next != Impl::Next::Datagram) break;
      if (fromBootloader() && !judgeExtra(ReadBlockReply(impl_->Payload(), transfer))) break;
    }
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
