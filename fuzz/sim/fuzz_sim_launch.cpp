// SPDX-License-Identifier: Apache-2.0
// kt3-sim's start-up settings: any --receiver text and any --config file end
// in receivers or in a LaunchError naming the fault, nothing else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "launch_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    if ((data[0] & 1) != 0) {
      (void)kt3sim::ParseReceiverSpec(text);
    } else {
      kt3sim::SimulatorConfig config;
      (void)kt3sim::ParseConfigText(text, (data[0] & 2) != 0, config);
    }
  } catch (const kt3sim::LaunchError&) {
  }
  return 0;
}
