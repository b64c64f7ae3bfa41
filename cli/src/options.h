// SPDX-License-Identifier: Apache-2.0
// Options every command shares: output form, diagnostics and how the
// receiver is reached.
#pragma once

#include <cstdint>
#include <string>

namespace kt3::cli {

struct GlobalOptions {
  bool json = false;
  bool trace = false;
  std::string ip;   // empty: find the receiver by discovery
  std::string mac;  // optional, "XX:XX:XX:XX:XX:XX" (or with dashes)
  std::uint16_t statusPort = 6516;
  int timeoutMs = 2000;
  std::string passwordFile;
  // Local address of the status listeners; tests point it at loopback.
  std::string bindAddress = "0.0.0.0";
};

}  // namespace kt3::cli
