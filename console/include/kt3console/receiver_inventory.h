// SPDX-License-Identifier: Apache-2.0
// The receivers the operator expects to hear: a file of one receiver a line,
// as kt3ctl reads it (address, then optionally MAC address and status port;
// '#' starts a comment). A listed receiver stays served, down while silent,
// until it leaves the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kt3comm/records.h"

namespace kt3console {

struct ExpectedReceiver {
  kt3::Ipv4 ip{};
  std::optional<kt3::MacAddress> mac;  // without one, the receiver is known by its address
  std::optional<std::uint16_t> statusPort;
};

struct InventoryResult {
  std::vector<ExpectedReceiver> receivers;
  std::string error;  // empty on success; else "NAME:LINE: why", printable
};

// The file's text; `shownName` names it in the error.
InventoryResult ParseInventory(std::string_view text, const std::string& shownName);
// Reads and parses the file at `path`.
InventoryResult ReadInventory(const std::string& path);

// The text with every byte that is not printable ASCII written as \xHH, so
// that a line of a file can be quoted on a terminal or in a log.
std::string Printable(std::string_view text);

}  // namespace kt3console
