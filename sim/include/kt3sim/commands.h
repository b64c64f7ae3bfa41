// SPDX-License-Identifier: Apache-2.0
// The command decoder of a simulated receiver in its application: one
// datagram on one port in, the verdict, the reply and the change of state out.
// Pure apart from the state it is given, so tests and the fuzz target can drive
// it without sockets.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "kt3sim/simulator.h"

namespace kt3sim {

enum class Verdict {
  Echo,           // a write, obeyed; reply is the datagram itself
  Answer,         // a read or status request; reply is the answer
  Bad,            // wrong size, unknown operation, garbage: ignored
  DigestFailure,  // authenticated command with a wrong digest: ignored
  Refused,        // authenticated command while every one is refused: ignored
  NoCipher,       // needs the cipher key, which is not configured: ignored
};

struct CommandOutcome {
  Verdict verdict = Verdict::Bad;
  std::vector<std::uint8_t> reply;
  const char* what = "bad datagram";
  bool networkChanged = false;  // the address, status destination or listen port may have changed
  bool reboot = false;          // go silent after the echo
};

// The command key of the receiver's MAC address and password, kept between
// commands because deriving it takes eight hashes.
struct KeyCache {
  Mac mac{};
  Password8 password{};
  std::array<std::uint8_t, 20> key{};
  bool valid = false;
};

struct CommandContext {
  const CipherConfig* cipher = nullptr;  // null: not configured
  bool refuseAuthenticated = false;
  KeyCache* keyCache = nullptr;  // optional
};

CommandOutcome HandleCommand(ReceiverState& state, std::uint16_t port, std::span<const std::uint8_t> datagram,
                             const CommandContext& context);

// The keyed digest a receiver expects at the end of `command` (over every byte
// before `digestAt`), for its MAC address and password.
std::array<std::uint8_t, 20> ExpectedDigest(const Mac& mac, const Password8& password,
                                            std::span<const std::uint8_t> signedBytes);

}  // namespace kt3sim
