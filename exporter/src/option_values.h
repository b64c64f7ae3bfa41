// SPDX-License-Identifier: Apache-2.0
// The values of the exporter's options as Prometheus's own tools write them.
#pragma once

#include <chrono>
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

// "[host]:port" as the web server takes it: ":9641" (every address), an IPv4
// address ("127.0.0.1:9641") or an IPv6 address in brackets ("[::1]:9641"),
// port 1 to 65535. Nothing for anything else, with the reason in `error`.
std::optional<std::string> ServerListenAddress(std::string_view text, std::string& error);

// A path of its own for the metrics: starts with "/", is not "/" itself (the
// landing page), has no "..", and holds only the characters a URL path needs
// no escaping for.
bool ValidTelemetryPath(std::string_view path);

}  // namespace kt3exporter
