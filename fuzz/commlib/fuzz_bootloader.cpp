// SPDX-License-Identifier: Apache-2.0
// The bootloader datagram decoders on arbitrary bytes, and the info text made
// from whatever announcement they accept.
#include <cstddef>
#include <cstdint>
#include <span>

#include "kt3comm/bootloader.h"
#include "kt3console/code_download.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> datagram(data, size);
  if (const auto announcement = kt3::ParseAnnouncement(datagram)) {
    (void)kt3console::FormatBootloaderInfo(*announcement);
  }
  (void)kt3::ParseBlockReply(datagram);
  return 0;
}
