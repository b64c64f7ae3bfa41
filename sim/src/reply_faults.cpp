// SPDX-License-Identifier: Apache-2.0
#include "reply_faults.h"

#include <algorithm>

namespace kt3sim {

void DropDice::Restart(std::uint32_t seed) {
  // Remembering the seed lets Drop notice when faults with another seed arrive.
  seed_ = seed;
  rng_.seed(seed);
}

bool DropDice::Drop(const ReceiverFaults& faults) {
  // Faults that arrive with another seed start that seed's sequence.
  if (faults.seed != seed_) Restart(faults.seed);
  // The short-circuit means the generator advances only while a share is set. A share of 1 or more
  // drops every reply.
  return faults.dropReplyFraction > 0 &&
         std::uniform_real_distribution<double>(0, 1)(rng_) < faults.dropReplyFraction;
}

FaultedReply ApplyReplyFaults(ReceiverFaults& f, DropDice& dice, std::uint16_t port,
                              std::vector<std::uint8_t> bytes, bool echo) {
  FaultedReply out;
  if (dice.Drop(f)) {
    out.dropped = true;
    return out;
  }
  if (f.wrongLengthReplies != 0) {
    // A 10-byte reply with delta -15 becomes empty. A delta of +70000 is clamped to 65507, and any
    // growth is filled with zero bytes.
    const long long delta = std::clamp<long long>(f.wrongLengthDelta, -kMaxReplyPayload, kMaxReplyPayload);
    if (delta < 0) {
      bytes.resize(bytes.size() - std::min(bytes.size(), static_cast<std::size_t>(-delta)));
    } else {
      bytes.resize(std::min(bytes.size() + static_cast<std::size_t>(delta),
                            static_cast<std::size_t>(kMaxReplyPayload)),
                   0);
    }
    if (f.wrongLengthReplies > 0) --f.wrongLengthReplies;
  }
  if (echo && f.corruptEchoes != 0 && !bytes.empty()) {
    // An offset that is negative or past the end changes the last byte instead.
    const auto at = (f.corruptOffset < 0 || static_cast<std::size_t>(f.corruptOffset) >= bytes.size())
                        ? bytes.size() - 1
                        : static_cast<std::size_t>(f.corruptOffset);
    bytes[at] ^= 0xFF;
    if (f.corruptEchoes > 0) --f.corruptEchoes;
  }
  out.fromPort = port;
  // Status-request replies come from the reboot port; every other reply comes from the
  // status-request port.
  if (f.replyFromOtherPort) out.fromPort = port == kPortStatusRequest ? kPortReboot : kPortStatusRequest;
  out.copies = 1 + std::clamp(f.duplicateReplies, 0, kMaxDuplicateReplies);
  out.delayMs = std::max(0, f.replyDelayMs);
  out.bytes = std::move(bytes);
  return out;
}

}  // namespace kt3sim
