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
  std::string ip;   // empty: find the receiver by discovery; a comma-separated list: several
  std::string mac;  // optional, "XX:XX:XX:XX:XX:XX" (or with dashes)
  std::uint16_t statusPort = 6516;
  // The whole opening: asking the receiver, then waiting for its report. A
  // receiver reporting every 2.5 s fits.
  int timeoutMs = 3000;
  std::string passwordFile;
  // Local address of the status listeners; tests point it at loopback.
  std::string bindAddress = "0.0.0.0";
  // Several receivers at once: a file of them ("-": stdin), and how many run
  // at the same time.
  std::string receiversFile;
  int jobs = 0;  // 0: as many as there are receivers, up to 256
  // The receiver's kind where the receivers file says it (discover writes it);
  // 0: found out on opening.
  unsigned kind = 0;
};

}  // namespace kt3::cli
