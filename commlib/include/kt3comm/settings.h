// SPDX-License-Identifier: Apache-2.0
// Settings of the library: the protocol timings, the addresses that tests must
// be able to point at loopback, the clock, the datagram trace and the cipher.
// The shipped programs use the defaults, which are the protocol's values.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kt3comm/records.h"

namespace kt3 {

struct Timing {
  int sendPauseMs = 30;             // receivers need a moment before the reply is looked for
  int replyWaitMs = 1000;           // per attempt of an echo or table exchange
  int attempts = 4;                 // attempts of every exchange and command
  int freshnessMs = 4000;           // a status older than this is stale
  int pollPauseMs = 600;            // pause before a status request (twice in RequestStatus)
  int statusWaitMs = 2000;          // GetStatus, and each status poll of a write confirmation
  int confirmWaitMs = 4000;         // status waits after a network or tuning change
  int discoveryFirstWaitMs = 3000;  // a port that has listened for at most discoveryEarlySeconds
  int discoveryWaitMs = 1000;       // later ports
  int discoveryEarlySeconds = 3;
  int discoveryQuietSeconds = 3;  // leave a port this long after the last new receiver
  int flushWaitUs = 400;          // per datagram while draining stale status
  int bootloaderWaitMs = 3000;    // firmware download waits
  // The first announcement after the reboot; a receiver that never comes
  // back in its bootloader must not hold the download forever.
  int bootloaderAnnounceLimitMs = 60000;
  // After the first announcement: how long further ones are listened for, so
  // that a second bootloader announcing the same MAC address is noticed.
  int bootloaderGatherMs = 1500;
  // After a block reply that does not name its block, before the next block:
  // a copy of that reply arriving once the next block is out would be taken
  // for its answer, so it is given this long to show itself first.
  int bootloaderQuietMs = 50;
};

// Time and sleep behind one small interface so that tests can steer them.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint32_t NowSeconds() = 0;  // wall clock, seconds since the epoch
  virtual std::int64_t MonotonicMs() = 0;  // for measuring waits
  virtual void SleepMs(int milliseconds) = 0;
};

Clock& SystemClock();

enum class TraceDirection { Sent, Received };

struct TraceEvent {
  TraceDirection direction = TraceDirection::Sent;
  Ipv4 peer{};
  std::uint16_t peerPort = 0;
  std::uint16_t localPort = 0;
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
};

// The TEA key that starts the password and fixed-key encryption, and the
// 32-bit increment of the fixed-key schedule. They must match the receivers,
// so they are configuration, never part of the code.
struct CipherSettings {
  std::array<std::uint8_t, 16> key{};
  std::uint32_t increment = 0;
};

// Reads KT3_CIPHER_KEY (32 hex digits) and KT3_CIPHER_INCREMENT (8 hex digits),
// or the key file named by KT3_KEY_FILE holding the same two values. Returns
// nothing and sets `error` when they are missing, malformed, or the key file
// can be read or written by other users.
std::optional<CipherSettings> LoadCipherSettings(std::string* error = nullptr);

struct LibrarySettings {
  Timing timing;
  // Local address the status listeners bind; any address by default.
  Ipv4 statusBindAddress{0, 0, 0, 0};
  // The firmware download's socket, and where its select message goes.
  Ipv4 bootloaderBindAddress{0, 0, 0, 0};
  Ipv4 bootloaderBroadcastAddress{255, 255, 255, 255};
  // Null means the system clock.
  Clock* clock = nullptr;
  // Called for every datagram sent or received by an exchange, when set.
  std::function<void(const TraceEvent&)> trace;
  // When empty, the cipher settings are read from the environment at the call.
  std::optional<CipherSettings> cipher;
  // A descriptor the caller owns (the read end of a pipe, say): while it is
  // readable, every wait for a status report ends at once as if timed out.
  // A program uses it to stop a long wait on a signal, which the waits
  // otherwise sleep through. -1: none. The library only polls it.
  int statusWaitCancelFd = -1;
};

}  // namespace kt3
