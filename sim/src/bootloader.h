// SPDX-License-Identifier: Apache-2.0
// The bootloader of a simulated receiver: its announcement and the firmware
// transfer (select, data blocks, finish). Pure over the session it is given.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kt3sim/simulator.h"

namespace kt3sim {

struct BootSession {
  bool selected = false;  // a select with our MAC keeps the bootloader running
  bool active = false;    // a transfer has started (block 0 seen)
  std::uint16_t transfer = 0;
  std::uint16_t nextSequence = 0;
  std::uint16_t lastCode = 0;
  // The last block answered "download complete", or the image reached its
  // largest size: only then is it whole, and only a whole image is installed
  // at the finish.
  bool complete = false;
  std::vector<std::uint8_t> image;
};

inline constexpr std::size_t kAnnouncementSize = 106;
inline constexpr std::size_t kMaxImage = 65536;
inline constexpr std::size_t kMaxBlock = 1024;

std::vector<std::uint8_t> BuildAnnouncement(const ReceiverState& state);

// True when the select names this receiver.
bool SelectNamesReceiver(const ReceiverState& state, std::span<const std::uint8_t> datagram);

// The reply to a data block (code, transfer number, sequence), or empty for a
// datagram too short to be one. Uses up an injected failure in `faults`.
std::vector<std::uint8_t> HandleDataBlock(BootSession& session, ReceiverState& state, ReceiverFaults& faults,
                                          std::span<const std::uint8_t> datagram);

bool IsFinish(std::span<const std::uint8_t> datagram);

// Installs the image taken as the new application, when its download
// completed: it remembers the bytes and reports a version one step higher. A
// failed or unfinished download leaves the application as it was, as a
// bootloader that checks its image would.
void InstallImage(BootSession& session, ReceiverState& state);

}  // namespace kt3sim
