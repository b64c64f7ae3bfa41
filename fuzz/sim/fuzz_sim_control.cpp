// SPDX-License-Identifier: Apache-2.0
// Any line on the control port: an answer ("ok..." or "error: ..."), never
// undefined behaviour, an overflow or an allocation the line asked for.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "kt3sim/control.h"

namespace {

// One receiver on a loopback address; the simulator is never started, so
// nothing is sent. Without the address (another program holds its ports) the
// lines still reach every parser but the per-receiver commands.
kt3sim::Simulator& Sim() {
  static const std::unique_ptr<kt3sim::Simulator> sim = [] {
    auto made = std::make_unique<kt3sim::Simulator>();
    kt3sim::ReceiverConfig rx;
    rx.ip = {127, 0, 0, 251};
    rx.statusIntervalMs = 0;
    try {
      made->AddReceiver(rx);
    } catch (const std::exception&) {
    }
    return made;
  }();
  return *sim;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const std::string answer = kt3sim::ApplyControlLine(Sim(), line);
  if (answer.rfind("ok", 0) != 0 && answer.rfind("error: ", 0) != 0) __builtin_trap();
  // Faults are per line; the next input starts from none.
  kt3sim::ApplyControlLine(Sim(), "all clear");
  return 0;
}
