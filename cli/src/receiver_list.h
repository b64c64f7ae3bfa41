// SPDX-License-Identifier: Apache-2.0
// The receivers one kt3ctl run works on: --ip with a comma-separated list, or
// a file of them. Every entry is checked before anything is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kt3::cli {

// One receiver of a run; it takes the place of --ip, --mac and --status-port.
struct ReceiverTarget {
  std::string ip;
  std::string mac;                          // empty: any
  std::optional<std::uint16_t> statusPort;  // empty: --status-port
  unsigned kind = 0;                        // as discover said it ("# kind 12 ..."); 0: not known
};

// "a,b,c": the addresses in their order. A malformed or empty entry, or an
// address no receiver can have, is a usage error.
std::vector<ReceiverTarget> ParseReceiverAddressList(const std::string& list);

// One receiver a line: the address, then optionally the MAC address and the
// status port, separated by blanks; '#' starts a comment, blank lines are
// skipped; a comment "# kind N ..." (as discover writes it) gives the kind.
// Or what discover --json prints: an array of objects with ip and optionally
// mac, statusPort and kind. `shownName` names the file in messages, with the
// line number.
std::vector<ReceiverTarget> ParseReceiverList(const std::string& text, const std::string& shownName);

// The file's receivers ("-": stdin).
std::vector<ReceiverTarget> ReadReceiverFile(const std::string& path);

}  // namespace kt3::cli
