// SPDX-License-Identifier: Apache-2.0
// The exporter's files on arbitrary text: the receivers file and the web
// configuration (YAML), by the input's first byte. Neither may crash, and an
// error never carries a byte a terminal would act on.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kt3console/receiver_inventory.h"
#include "web_config.h"

namespace {

void CheckPrintable(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    const kt3console::InventoryResult result = kt3console::ParseInventory(text, "receivers");
    CheckPrintable(result.error);
    if (!result.error.empty() && !result.receivers.empty()) __builtin_trap();
  } else {
    // Certificate paths lead nowhere: only the parsing is fuzzed.
    const kt3exporter::WebConfigResult result = kt3exporter::ParseWebConfig(text, "/nonexistent");
    for (const auto& [user, hash] : result.config.users) {
      if (!kt3exporter::IsBcryptHash(hash)) __builtin_trap();
    }
  }
  return 0;
}
