// SPDX-License-Identifier: Apache-2.0
// The key file readers of the library and of the simulator on any content:
// settings or a refusal, never a crash; and what the library takes, the
// simulator takes the same way, so one file serves both sides.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "memory_file.h"
#include "kt3comm/settings.h"
#include "kt3sim/simulator.h"

namespace {

using kt3fuzz::MemoryFile;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MemoryFile file(data, size, 0600);
  if (!file.ok()) return 0;
  setenv("KT3_KEY_FILE", file.path().c_str(), 1);
  std::string libraryError, simulatorError;
  const auto library = kt3::LoadCipherSettings(&libraryError);
  const auto simulator = kt3sim::CipherConfigFromEnvironment(&simulatorError);
  if (library &&
      (!simulator || simulator->key != library->key || simulator->increment != library->increment)) {
    __builtin_trap();
  }
  return 0;
}
