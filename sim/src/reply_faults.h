// SPDX-License-Identifier: Apache-2.0
// What the injected faults do to a reply on its way out: dropped, cut or
// lengthened, one byte changed, sent from another port, repeated, held back.
// Pure over the faults and the dice it is given, so the event loop only has
// to carry out the answer.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "kt3sim/simulator.h"

namespace kt3sim {

// Bounds on faults, whoever sets them (the control lines refuse more, the
// interface clamps): nothing beyond a datagram's payload, and not so many
// copies that one command floods the loop.
inline constexpr int kMaxReplyPayload = 65507;
inline constexpr int kMaxDuplicateReplies = 100;

// The drop decisions of one receiver. The same seed drops the same replies, and
// setting the faults restarts the sequence so that a run can be repeated.
class DropDice {
 public:
  explicit DropDice(std::uint32_t seed = 1) { Restart(seed); }
  void Restart(std::uint32_t seed);
  // Rolls only while a share is set, so that switching drops on and off keeps
  // the sequence of a seed.
  bool Drop(const ReceiverFaults& faults);

 private:
  std::mt19937 rng_{1};
  std::uint32_t seed_ = 1;
};

struct FaultedReply {
  bool dropped = false;
  std::uint16_t fromPort = 0;
  std::vector<std::uint8_t> bytes;
  int copies = 1;
  int delayMs = 0;  // each copy waits this long
};

// Uses up one of every counted fault it applies (a count of -1 is never used up).
FaultedReply ApplyReplyFaults(ReceiverFaults& faults, DropDice& dice, std::uint16_t port,
                              std::vector<std::uint8_t> bytes, bool echo);

}  // namespace kt3sim
