// Any datagram on any port of any kind: the receiver's decoder must never read
// past it, and whatever it answers must be a whole reply or nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bootloader.h"
#include "kt3sim/commands.h"

namespace {

constexpr std::uint16_t kPorts[] = {kt3sim::kPortPat,      kt3sim::kPortCamPrograms,   kt3sim::kPortNetwork,
                                    kt3sim::kPortPidTable, kt3sim::kPortTuning,        kt3sim::kPortTraps,
                                    kt3sim::kPortPassword, kt3sim::kPortStatusRequest, kt3sim::kPortFixedKeys,
                                    kt3sim::kPortIpRemap,  kt3sim::kPortCamWatchdog,   kt3sim::kPortCamReset,
                                    kt3sim::kPortReboot,   kt3sim::kPortBootData};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  kt3sim::ReceiverState state;
  state.kind = static_cast<std::uint16_t>(3 + data[0] % 13);
  const auto port = kPorts[data[1] % (sizeof kPorts / sizeof kPorts[0])];
  const std::span<const std::uint8_t> datagram(data + 2, size - 2);
  kt3sim::CipherConfig cipher;
  cipher.increment = 0x01010101;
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
