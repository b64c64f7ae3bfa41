// SPDX-License-Identifier: Apache-2.0
#include "bootloader.h"

#include <algorithm>
#include <cstdio>

#include "be.h"

namespace kt3sim {
namespace {

// The announcement layout: the bootloader text takes up to 9 bytes plus a terminator at byte 9,
// just before the 6-byte MAC at 10..15. The application text takes up to 63 bytes plus a
// terminator at byte 103. The download status fills bytes 104..105, the last two of the 106.
constexpr std::size_t kBootVersionAt = 0, kBootVersionMax = 9;
constexpr std::size_t kMacAt = 10, kIpAt = 16;
constexpr std::size_t kAppVersionAt = 40, kAppVersionMax = 63;
constexpr std::size_t kDownloadStatusAt = 104;
// A data block starts with three big-endian 16-bit words (transfer, sequence, word count) ahead of
// its payload.
constexpr std::size_t kBlockHeader = 6;

// Writes at most `max` bytes of text and then a zero right after them, so a field uses up to max+1
// bytes and longer text is cut short. For example, "1.4" with max 9 fills at..at+2 and zeroes
// at+3. The caller must size `out` to hold at+max.
void PutText(std::vector<std::uint8_t>& out, std::size_t at, const std::string& text, std::size_t max) {
  const std::size_t n = std::min(text.size(), max);
  std::copy_n(text.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(at));
  out[at + n] = 0;
}

std::vector<std::uint8_t> BlockReply(std::uint16_t code, std::uint16_t transfer, std::uint16_t sequence) {
  std::vector<std::uint8_t> r(6, 0);
  be::PutU16(r, 0, code);
  be::PutU16(r, 2, transfer);
  be::PutU16(r, 4, sequence);
  return r;
}

}  // namespace

// The buffer starts zeroed, so the bytes after each terminator and every unset field stay zero.
std::vector<std::uint8_t> BuildAnnouncement(const ReceiverState& state) {
  std::vector<std::uint8_t> out(kAnnouncementSize, 0);
  PutText(out, kBootVersionAt, state.bootloaderVersion, kBootVersionMax);
  be::PutBytes(out, kMacAt, state.mac);
  be::PutBytes(out, kIpAt, state.network.ip);
  PutText(out, kAppVersionAt, state.applicationVersion, kAppVersionMax);
  be::PutU16(out, kDownloadStatusAt, state.downloadStatus);
  return out;
}

bool SelectNamesReceiver(const ReceiverState& state, std::span<const std::uint8_t> datagram) {
  // A select is exactly the six MAC bytes; any other length never matches.
  return datagram.size() == 6 && std::equal(state.mac.begin(), state.mac.end(), datagram.begin());
}

std::vector<std::uint8_t> HandleDataBlock(BootSession& session, ReceiverState& state, ReceiverFaults& faults,
                                          std::span<const std::uint8_t> d) {
  // Returning an empty vector means no reply is sent. Accepted datagrams carry 1 to 1024 payload
  // bytes, so 7..1030 bytes in all.
  if (d.size() <= kBlockHeader || d.size() > kBlockHeader + kMaxBlock) return {};
  const auto transfer = be::U16(d, 0);
  const auto sequence = be::U16(d, 2);
  const auto words = be::U16(d, 4);
  const auto block = d.subspan(kBlockHeader);
  // Each failure records its code in both the announcement status and the session, and clears
  // `complete` so that a following finish installs nothing.
  auto fail = [&](std::uint16_t code) {
    state.downloadStatus = code;
    session.lastCode = code;
    session.complete = false;
    return BlockReply(code, transfer, sequence);
  };
  // An injected failure is tested before any check on the block, so it strikes even a malformed
  // block. A negative sequence matches the next block whatever its number. Zeroing the code makes
  // it one-shot.
  if (faults.bootFailureCode != 0 &&
      (faults.bootFailureSequence < 0 || faults.bootFailureSequence == static_cast<int>(sequence))) {
    const auto code = faults.bootFailureCode;
    faults.bootFailureCode = 0;
    return fail(code);
  }
  // The word count is compared with half the payload, rounded down; a 1024-byte block must say
  // 512.
  if (words != block.size() / 2) return fail(kBootWrongLength);
  // Sequence 0 always starts over, dropping any partial image. A repeated block 0 therefore
  // restarts the transfer instead of being answered as a repeat.
  if (sequence == 0) {
    session.active = true;
    session.transfer = transfer;
    session.nextSequence = 0;
    session.image.clear();
  } else if (!session.active || transfer != session.transfer) {
    return fail(kBootWrongTransfer);
  }
  // After block k is accepted, nextSequence is k+1, so a resent block k meets `sequence + 1 ==
  // nextSequence`. The stored code is sent again and nothing is appended.
  if (session.active && sequence + 1 == session.nextSequence && transfer == session.transfer) {
    // The console repeated a block whose reply it lost: answer again, keep the image.
    return BlockReply(session.lastCode, transfer, sequence);
  }
  if (sequence != session.nextSequence) return fail(kBootWrongSequence);
  // 65536 bytes is 64 full blocks; any block after those fails here.
  if (session.image.size() + block.size() > kMaxImage) return fail(kBootImageTooLarge);
  session.image.insert(session.image.end(), block.begin(), block.end());
  ++session.nextSequence;
  // The transfer has no length field: a short block is the last one. An
  // image that fills the largest size is whole too, though its last block
  // is answered as any full one.
  session.lastCode = block.size() < kMaxBlock ? kBootDownloadComplete : kBootBlockAccepted;
  // Example: 64 blocks of 1024 bytes reach kMaxImage exactly, so the image is whole even though
  // the last reply says "accepted".
  session.complete = block.size() < kMaxBlock || session.image.size() == kMaxImage;
  // A good block clears a failure code left in the announcement by an earlier block.
  state.downloadStatus = 0;
  return BlockReply(session.lastCode, transfer, sequence);
}

// A finish is exactly two bytes holding that fixed value.
bool IsFinish(std::span<const std::uint8_t> d) { return d.size() == 2 && be::U16(d, 0) == 6488; }

void InstallImage(BootSession& session, ReceiverState& state) {
  // `complete` is cleared on both paths, so a second finish without a new transfer installs
  // nothing.
  const bool whole = session.complete && !session.image.empty();
  session.complete = false;
  if (!whole) {
    session.image.clear();
    return;
  }
  state.lastImage = std::move(session.image);
  // The moved-from vector is cleared so that the session is certain to hold no bytes.
  session.image.clear();
  // The version byte is two 4-bit parts shown as "high.low". The low part carries into the high
  // one, and the high part wraps: 0x1F becomes 0x20 ("2.0"), and 0xFF becomes 0x00 ("0.0").
  unsigned high = state.versionByte >> 4, low = state.versionByte & 0x0F;
  if (++low > 15) {
    low = 0;
    high = (high + 1) & 0x0F;
  }
  state.versionByte = static_cast<std::uint8_t>((high << 4) | low);
  // 16 bytes hold the longest result, "15.15", and its terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u", high, low);
  state.applicationVersion = text;
}

}  // namespace kt3sim
