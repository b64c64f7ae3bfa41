// SPDX-License-Identifier: Apache-2.0
// The values of the exporter's options as Prometheus's own tools write them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kt3exporter {

// The web port scrapes reach by default; the firewall rules open it.
inline constexpr unsigned kDefaultWebPort = 9641;

// A Prometheus duration: whole numbers with units from the largest down, each
// unit at most once: "90s", "5m", "1h30m", "1d", "250ms" (y = 365 days, w, d,
// h, m, s, ms), or "0". Nothing for anything else, or a duration whose
// milliseconds do not fit 64 bits.
std::optional<std::chrono::milliseconds> ParsePrometheusDuration(std::string_view text);

// Where the web server listens: a host (empty for every address) and a port.
struct ListenAddress {
  std::string host;  // an IPv4 address, an IPv6 address without its brackets, or a host name
  std::uint16_t port = 0;
  bool operator==(const ListenAddress&) const = default;
};

// "[host]:port": ":9641" (every address, IPv4 and IPv6), an IPv4 address
// ("127.0.0.1:9641"), an IPv6 address in brackets ("[::1]:9641") or a host
// name ("localhost:9641", every address it resolves to), port 1 to 65535.
// Nothing for anything else, with the reason in `error`.
std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& error);

// A path of its own for the metrics: starts with "/", is not "/" itself (the
// landing page), has no "..", and holds only the characters a URL path needs
// no escaping for.
bool ValidTelemetryPath(std::string_view path);

}  // namespace kt3exporter
