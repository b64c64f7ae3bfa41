// SPDX-License-Identifier: Apache-2.0
#include "kt3comm/address_text.h"

#include <charconv>
#include <cstdio>

namespace kt3 {
namespace {

// Accepts exactly two hexadecimal digits in either case; the end-pointer check rejects a pair like
// "0G", where from_chars stops after one digit and would otherwise succeed.
bool ParseHexPair(std::string_view text, std::uint8_t& out) {
  if (text.size() != 2) return false;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + 2, value, 16);
  if (ec != std::errc() || end != text.data() + 2) return false;
  out = static_cast<std::uint8_t>(value);
  return true;
}

}  // namespace

// Takes four decimal octets separated by single dots and nothing after them; out is written only
// on success, so a failed parse leaves the caller's value as it was.
bool ParseIpv4(std::string_view text, Ipv4& out) {
  Ipv4 ip{};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return false;
      ++p;
    }
    const char* start = p;
    unsigned octet = 0;
    auto [next, ec] = std::from_chars(p, end, octet);
    // An empty octet fails in from_chars, "0001" fails on length and "256" fails on range, while
    // "010" is read as decimal 10.
    if (ec != std::errc() || next - start > 3 || octet > 255) return false;
    ip[i] = static_cast<std::uint8_t>(octet);
    p = next;
  }
  if (p != end) return false;
  out = ip;
  return true;
}

// The character at index 2 fixes the separator for the whole text, so "00:11-22:33:44:55" is
// refused; the separators sit at 2, 5, 8, 11 and 14, and the pairs start at 0, 3, …, 15.
bool ParseMac(std::string_view text, MacAddress& out) {
  if (text.size() != 17) return false;
  const char separator = text[2];
  if (separator != ':' && separator != '-') return false;
  MacAddress mac{};
  for (std::size_t i = 0; i < 6; ++i) {
    if (i > 0 && text[i * 3 - 1] != separator) return false;
    if (!ParseHexPair(text.substr(i * 3, 2), mac[i])) return false;
  }
  out = mac;
  return true;
}

std::string FormatIpv4(const Ipv4& ip) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
  return text;
}

std::string FormatMac(const MacAddress& mac, char separator) {
  // 18 bytes hold the 17 characters of six uppercase pairs and five separators, plus the
  // terminator.
  char text[18];
  std::snprintf(text, sizeof text, "%02X%c%02X%c%02X%c%02X%c%02X%c%02X", mac[0], separator, mac[1], separator,
                mac[2], separator, mac[3], separator, mac[4], separator, mac[5]);
  return text;
}

}  // namespace kt3
