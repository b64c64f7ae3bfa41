// SPDX-License-Identifier: Apache-2.0
// Any datagram on any port of any kind: the receiver's decoder must never read
// past it, and whatever it answers must be a whole reply or nothing. A flag
// byte lets the harness sign the body with the receiver's password (and, for
// the password change, encrypt it with the cipher key), so the handlers
// behind the digest are explored too, not only the digest check.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bootloader.h"
#include "kt3comm/crypto.h"
#include "kt3sim/commands.h"

namespace {

constexpr std::uint16_t kPorts[] = {kt3sim::kPortPat,      kt3sim::kPortCamPrograms,   kt3sim::kPortNetwork,
                                    kt3sim::kPortPidTable, kt3sim::kPortTuning,        kt3sim::kPortTraps,
                                    kt3sim::kPortPassword, kt3sim::kPortStatusRequest, kt3sim::kPortFixedKeys,
                                    kt3sim::kPortIpRemap,  kt3sim::kPortCamWatchdog,   kt3sim::kPortCamReset,
                                    kt3sim::kPortReboot,   kt3sim::kPortBootData};

constexpr std::size_t kDigestSize = 20;

// The receivers' own signature: the keyed digest over everything before the
// last 20 bytes, in those bytes.
void Sign(const kt3sim::ReceiverState& state, std::vector<std::uint8_t>& d) {
  if (d.size() < kDigestSize) return;
  const std::size_t at = d.size() - kDigestSize;
  const auto digest = kt3sim::ExpectedDigest(state.mac, state.password, std::span(d).first(at));
  std::copy(digest.begin(), digest.end(), d.begin() + static_cast<std::ptrdiff_t>(at));
}

// A password change names the receiver's MAC, is signed with the new password
// and travels encrypted, as the library builds it.
void SignPasswordChange(const kt3sim::ReceiverState& state, const kt3sim::CipherConfig& cipher,
                        std::vector<std::uint8_t>& d) {
  const std::size_t digestAt = state.kind == 9 ? 16 : 18;
  if (d.size() != digestAt + kDigestSize) return;
  std::copy(state.mac.begin(), state.mac.end(), d.begin());
  kt3sim::Password8 fresh{};
  std::copy(d.begin() + 8, d.begin() + 16, fresh.begin());
  const auto digest = kt3sim::ExpectedDigest(state.mac, fresh, std::span(d).first(digestAt));
  std::copy(digest.begin(), digest.end(), d.begin() + static_cast<std::ptrdiff_t>(digestAt));
  kt3::TeaEncryptBlock(std::span<std::uint8_t, 8>(d.data(), 8), cipher.key);
  kt3::TeaEncryptBlock(std::span<std::uint8_t, 8>(d.data() + 8, 8), cipher.key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  kt3sim::ReceiverState state;
  state.kind = static_cast<std::uint16_t>(3 + data[0] % 13);
  state.password = {'s', 'e', 'c', 'r', 'e', 't', 0, 0};
  const auto port = kPorts[data[1] % (sizeof kPorts / sizeof kPorts[0])];
  kt3sim::CipherConfig cipher;
  cipher.increment = 0x01010101;
  for (std::size_t i = 0; i < cipher.key.size(); ++i) cipher.key[i] = static_cast<std::uint8_t>(0x11 * i);
  // An exact copy, so that the sanitizer sees any read past its end.
  std::vector<std::uint8_t> body(data + 3, data + size);
  if ((data[2] & 1) != 0) {
    if (port == kt3sim::kPortPassword) {
      SignPasswordChange(state, cipher, body);
    } else {
      Sign(state, body);
    }
  }
  const std::span<const std::uint8_t> datagram(body);
  kt3sim::CommandContext context;
  context.cipher = &cipher;
  if (port == kt3sim::kPortBootData) {
    kt3sim::BootSession session;
    kt3sim::ReceiverFaults faults;
    const auto reply = kt3sim::HandleDataBlock(session, state, faults, datagram);
    if (!reply.empty() && reply.size() != 6) __builtin_trap();
    return 0;
  }
  const auto out = kt3sim::HandleCommand(state, port, datagram, context);
  const bool replies = out.verdict == kt3sim::Verdict::Echo || out.verdict == kt3sim::Verdict::Answer;
  if (replies == out.reply.empty()) __builtin_trap();
  if (out.verdict == kt3sim::Verdict::Echo &&
      (out.reply.size() != datagram.size() ||
       !std::equal(out.reply.begin(), out.reply.end(), datagram.begin()))) {
    __builtin_trap();
  }
  // A change the decoder made must still encode as a whole report.
  if (kt3sim::EncodeStatusReport(state).size() != kt3sim::StatusReportSize(state.kind)) __builtin_trap();
  return 0;
}
