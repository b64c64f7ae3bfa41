// SPDX-License-Identifier: Apache-2.0
// What each receiver kind is: its status report, its letter, its ports; and
// the small text forms of addresses used by the configuration.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "kt3sim/simulator.h"

namespace kt3sim {

// Supported kinds run from 3 to 15 inclusive, so 0, 1, 2 and anything above 15 are refused.
bool KindSupported(unsigned kind) { return kind >= 3 && kind <= 15; }

// Kinds 7 and 9 to 15 are authenticated. CommandPortsOfKind gives exactly these kinds the password
// port, so changing this set changes their port lists.
bool KindAuthenticated(unsigned kind) { return kind == 7 || (kind >= 9 && kind <= 15); }

// Each listed kind has a fixed report length. Every other supported kind (7 and 10 to 15) falls to
// the default of 426 bytes. An unsupported kind gets 0, which callers can take as "no report".
std::size_t StatusReportSize(unsigned kind) {
  switch (kind) {
    case 3:
    case 4:
      return 164;
    case 5:
      return 138;
    case 6:
    case 8:
      return 170;
    case 9:
      return 180;
    default:
      return KindSupported(kind) ? 426 : 0;
  }
}

// The table is indexed by kind. Entries 0 to 2 are 0, matching the unsupported kinds. A kind of 16
// or more also yields 0 instead of reading past the table.
std::uint8_t StatusIdentifierOfKind(unsigned kind) {
  static constexpr char kLetters[16] = {0,   0,   0,   '2', '3', 'C', '4', 'g',
                                        'D', 'U', 'k', 'i', 'f', 'j', 'h', 'l'};
  return kind < 16 ? static_cast<std::uint8_t>(kLetters[kind]) : 0;
}

// Every supported kind gets the five common ports, plus extras that depend on the kind. The list
// is sorted at the end, so callers see ascending order whatever the insertion order. For example,
// kind 13 gets 5 + 2 (PAT, traps) + 1 (fixed keys) + 1 (password) = 9 ports. An unsupported kind
// gets an empty list.
std::vector<std::uint16_t> CommandPortsOfKind(unsigned kind) {
  if (!KindSupported(kind)) return {};
  std::vector<std::uint16_t> ports = {kPortNetwork, kPortTuning, kPortPidTable, kPortStatusRequest,
                                      kPortReboot};
  const bool pat = kind == 12 || kind == 13 || kind == 14;
  const bool cam = kind == 7 || kind == 12;
  if (pat) ports.insert(ports.end(), {kPortPat, kPortTraps});
  if (cam) ports.insert(ports.end(), {kPortCamPrograms, kPortCamWatchdog, kPortCamReset});
  if (kind == 10 || kind == 13) ports.push_back(kPortFixedKeys);
  if (kind == 15) ports.push_back(kPortIpRemap);
  if (KindAuthenticated(kind)) ports.push_back(kPortPassword);
  std::sort(ports.begin(), ports.end());
  return ports;
}

// Reads six groups of one or two hex digits. Each separator is checked on its own, so '-' and ':'
// may be mixed, and "2:a7:3C:0:0:1" gives 02 A7 3C 00 00 01. A three-digit group fails at the next
// separator check, and leftover text fails the final length check.
std::optional<Mac> ParseMac(const std::string& text) {
  Mac mac{};
  std::size_t pos = 0;
  for (std::size_t i = 0; i < mac.size(); ++i) {
    if (i > 0) {
      if (pos >= text.size() || (text[pos] != '-' && text[pos] != ':')) return std::nullopt;
      ++pos;
    }
    unsigned value = 0;
    int digits = 0;
    // Stopping at two digits keeps the value at or below 255, so the narrowing cast below never
    // loses bits.
    while (pos < text.size() && digits < 2 && std::isxdigit(static_cast<unsigned char>(text[pos]))) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[pos])));
      value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    mac[i] = static_cast<std::uint8_t>(value);
  }
  if (pos != text.size()) return std::nullopt;
  return mac;
}

// Reads four dot-separated decimal groups of one to three digits, each at most 255. Leading zeros
// are accepted, so "010" gives 10. "1.2.3.4.5" fails because text is left after the fourth group.
std::optional<Ipv4> ParseIpv4(const std::string& text) {
  Ipv4 ip{};
  std::size_t pos = 0;
  for (std::size_t i = 0; i < ip.size(); ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    unsigned value = 0;
    int digits = 0;
    while (pos < text.size() && digits < 3 && std::isdigit(static_cast<unsigned char>(text[pos]))) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0 || value > 255) return std::nullopt;
    ip[i] = static_cast<std::uint8_t>(value);
  }
  if (pos != text.size()) return std::nullopt;
  return ip;
}

std::string FormatMac(const Mac& mac) {
  // "XX:XX:XX:XX:XX:XX" is 17 characters plus the terminator, well inside 24.
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                mac[5]);
  return buf;
}

std::string FormatIpv4(const Ipv4& ip) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
  return buf;
}

Password8 PasswordFromText(const std::string& text) {
  // Value-initialisation zero-fills the array. Shorter text therefore leaves trailing zero bytes,
  // and text longer than the array is cut to its size.
  Password8 out{};
  std::copy_n(text.begin(), std::min(text.size(), out.size()), out.begin());
  return out;
}

std::string FormatTraceLine(const TraceLine& line) {
  char buf[160];
  const bool rx = line.direction == Direction::Received;
  std::snprintf(buf, sizeof buf, "#%zu %s %s:%u %s %s:%u %zu bytes %s", line.receiver, rx ? "rx" : "tx",
                FormatIpv4(line.localIp).c_str(), line.localPort, rx ? "<-" : "->",
                FormatIpv4(line.peerIp).c_str(), line.peerPort, line.length, line.what);
  return buf;
}

}  // namespace kt3sim
