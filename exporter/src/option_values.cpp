// SPDX-License-Identifier: Apache-2.0
#include "option_values.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>

#include "kt3comm/address_text.h"

namespace kt3exporter {
namespace {

// A unit suffix and how many milliseconds one of it is worth; a smaller index in kUnits means a
// larger unit, which is what the ordering check in ParsePrometheusDuration relies on.
struct Unit {
  std::string_view suffix;
  std::int64_t milliseconds;
};
// Largest first; "ms" before "m" is decided by the suffix check below.
constexpr std::array<Unit, 7> kUnits = {{{"y", 365LL * 24 * 3600 * 1000},
                                         {"w", 7LL * 24 * 3600 * 1000},
                                         {"d", 24LL * 3600 * 1000},
                                         {"h", 3600LL * 1000},
                                         {"m", 60LL * 1000},
                                         {"s", 1000},
                                         {"ms", 1}}};

// Accepts only the ASCII digits '0' to '9', whatever the locale.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The unit at the start of `rest`: "ms" and "m" share a letter.
std::optional<std::size_t> UnitAt(std::string_view rest) {
  // "ms" is tested before the loop, and the loop stops short of the last entry, so "1ms" is never
  // read as one minute followed by a stray "s"; the index returned is 6.
  if (rest.starts_with("ms")) return kUnits.size() - 1;
  for (std::size_t i = 0; i + 1 < kUnits.size(); ++i) {
    if (rest.starts_with(kUnits[i].suffix)) return i;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::chrono::milliseconds> ParsePrometheusDuration(std::string_view text) {
  // A bare "0" is the only number allowed without a unit; "10" or "00" reach the loop, and UnitAt
  // finds nothing on the empty rest.
  if (text == "0") return std::chrono::milliseconds(0);
  if (text.empty()) return std::nullopt;
  std::int64_t total = 0;
  std::size_t nextUnit = 0;  // units must come largest first, each once
  while (!text.empty()) {
    std::size_t digits = 0;
    while (digits < text.size() && IsDigit(text[digits])) ++digits;
    if (digits == 0) return std::nullopt;
    std::int64_t count = 0;
    // A count too large for int64 makes from_chars report an error, so the text is refused rather
    // than wrapped.
    const auto [end, error] = std::from_chars(text.data(), text.data() + digits, count);
    if (error != std::errc{} || end != text.data() + digits) return std::nullopt;
    text.remove_prefix(digits);
    const std::optional<std::size_t> unit = UnitAt(text);
    // `nextUnit` is one past the last unit used: "1h30m" passes (h is index 3, then m is index 4,
    // which is at least 4), while "5m1h" and "1m1m" fail because the second index is below it.
    if (!unit || *unit < nextUnit) return std::nullopt;
    const std::int64_t scale = kUnits[*unit].milliseconds;
    // Checked before adding, so total never overflows: count may add at most (max - total) /
    // scale. For "1h30m", 3,600,000 comes first, then 30 × 60,000, giving 5,400,000.
    if (count > (std::numeric_limits<std::int64_t>::max() - total) / scale) return std::nullopt;
    total += count * scale;
    nextUnit = *unit + 1;
    text.remove_prefix(kUnits[*unit].suffix.size());
  }
  return std::chrono::milliseconds(total);
}

namespace {

// A host name as DNS writes it: labels of letters, digits and '-', not
// starting or ending with '-', joined by dots.
bool ValidHostName(std::string_view name) {
  // 253 characters is the longest host name DNS allows in text; 63 is the longest label, checked
  // below.
  if (name.empty() || name.size() > 253) return false;
  std::size_t label = 0;
  // Runs one position past the end so the last label is checked just like one ended by a dot.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '.') {
      // label == 0 is tested first, so name[i - 1] is never read at i == 0. That test also refuses
      // "a..b", a leading dot and a trailing dot. name[i - label] is the label's first character.
      if (label == 0 || label > 63 || name[i - 1] == '-' || name[i - label] == '-') return false;
      label = 0;
      continue;
    }
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '-')) return false;
    ++label;
  }
  return true;
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& error) {
  // The last colon is used, so an address in brackets keeps its own colons in the host:
  // "[::1]:9641" splits at the colon before 9641.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    error = "expected [host]:port, such as :9641, 127.0.0.1:9641, [::1]:9641 or localhost:9641";
    return std::nullopt;
  }
  const std::string_view host = text.substr(0, colon);
  const std::string_view portText = text.substr(colon + 1);
  unsigned port = 0;
  const auto [end, failed] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // An empty port, trailing characters and 0 are all refused; from_chars does not accept a leading
  // '+' or '-'.
  if (portText.empty() || failed != std::errc{} || end != portText.data() + portText.size() || port == 0 ||
      port > 65535) {
    error = "the port must be a number from 1 to 65535";
    return std::nullopt;
  }
  ListenAddress address{{}, static_cast<std::uint16_t>(port)};
  // An empty host means every address, as in ":9641".
  if (host.empty()) return address;
  kt3::Ipv4 ipv4{};
  if (kt3::ParseIpv4(host, ipv4)) {
    address.host = host;
    return address;
  }
  // "[]" has size 2 and is refused here. The brackets are stripped before inet_pton, and the host
  // is stored without them.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    // inet_pton needs a NUL-terminated string, hence the copy.
    const std::string inner(host.substr(1, host.size() - 2));
    in6_addr ipv6{};
    if (::inet_pton(AF_INET6, inner.c_str(), &ipv6) == 1) {
      address.host = inner;
      return address;
    }
  }
  // Digits and dots alone are a mistyped IPv4 address, not a name.
  const bool numeric = host.find_first_not_of("0123456789.") == std::string_view::npos;
  if (!numeric && ValidHostName(host)) {
    address.host = host;
    return address;
  }
  error = "the host must be empty, an IPv4 address, an IPv6 address in brackets or a host name";
  return std::nullopt;
}

bool ValidTelemetryPath(std::string_view path) {
  // A length of at least 2 excludes "/" alone. ".." is refused anywhere, even inside "/a..b".
  if (path.size() < 2 || path.front() != '/' || path.find("..") != std::string_view::npos) return false;
  // Only letters, digits, '-', '_', '.', '~' and '/' are allowed, so '%', '?', '#' and blanks are
  // refused.
  for (char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '/' ||
                       c == '-' || c == '_' || c == '.' || c == '~';
    if (!plain) return false;
  }
  return true;
}

}  // namespace kt3exporter
