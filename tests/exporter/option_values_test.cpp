// SPDX-License-Identifier: Apache-2.0
// Option values as Prometheus's own tools write them.
#include "option_values.h"

#include <gtest/gtest.h>

namespace kt3exporter {
namespace {

using namespace std::chrono_literals;

// Units run from y to ms, largest first, each at most once, lowercase and whole numbers only, with
// no sign or spaces. A bare number is accepted only as "0". 1y counts 365 days. 9223372036854775 s
// is 9223372036854775000 ms, and adding 1000 ms passes 9223372036854775807, so the sum fails
// although each part fits.
TEST(OptionValues, PrometheusDurations) {
  struct Case {
    const char* text;
    std::optional<std::chrono::milliseconds> value;
  };
  const Case cases[] = {
      {"90s", 90s},
      {"5m", 5min},
      {"1h30m", 90min},
      {"1d", 24h},
      {"2w", 14 * 24h},
      {"1y", 365 * 24h},
      {"1m30s500ms", 90500ms},
      {"250ms", 250ms},
      {"0", 0ms},
      {"0s", 0ms},
      {"", std::nullopt},
      {"5", std::nullopt},
      {"m", std::nullopt},
      {"1.5m", std::nullopt},
      {"-5m", std::nullopt},
      {"+5m", std::nullopt},
      {"5 m", std::nullopt},
      {" 5m", std::nullopt},
      {"5M", std::nullopt},
      {"30m1h", std::nullopt},  // largest unit first
      {"1m1m", std::nullopt},   // each unit once
      {"5ms1s", std::nullopt},
      {"1x", std::nullopt},
      {"5mm", std::nullopt},
      {"99999999999999999999s", std::nullopt},
      {"9223372036854775807ms", 9223372036854775807ms},
      {"9223372036854775s1000ms", std::nullopt},  // fits alone, not together
  };
  for (const Case& c : cases) EXPECT_EQ(ParsePrometheusDuration(c.text), c.value) << '"' << c.text << '"';
}

// The host may be empty, an IPv4 address, a bracketed IPv6 address without a zone, or a hostname
// without leading hyphens or empty labels. The port must be 1 to 65535, and only one address is
// allowed.
TEST(OptionValues, ListenAddresses) {
  struct Case {
    const char* text;
    std::optional<ListenAddress> address;
  };
  const Case cases[] = {
      {":9641", ListenAddress{"", 9641}},
      {"127.0.0.1:9641", ListenAddress{"127.0.0.1", 9641}},
      {"[::1]:9641", ListenAddress{"::1", 9641}},
      {"[::]:80", ListenAddress{"::", 80}},
      {"[fe80::1%eth0]:80", std::nullopt},
      {"localhost:9641", ListenAddress{"localhost", 9641}},
      {"monitor-1.example.org:9641", ListenAddress{"monitor-1.example.org", 9641}},
      {"9641", std::nullopt},
      {":0", std::nullopt},
      {":65536", std::nullopt},
      {":96x1", std::nullopt},
      {":", std::nullopt},
      {"127.0.0.1.5:9641", std::nullopt},
      {"300.1.1.1:9641", std::nullopt},
      {"[nonsense]:9641", std::nullopt},
      {"::1:9641", std::nullopt},
      {"-bad.example:9641", std::nullopt},
      {"a..b:9641", std::nullopt},
      {"host name:9641", std::nullopt},
      {"127.0.0.1:9641,0.0.0.0:22", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(ParseListenAddress(c.text, error), c.address) << c.text;
    // The error text is set exactly when parsing fails.
    EXPECT_EQ(error.empty(), c.address.has_value()) << c.text;
  }
}

// A path must start with '/' and hold more than it. Spaces, '?', quotes, '%' and ".." segments are
// refused, while a trailing '/' is allowed.
TEST(OptionValues, TelemetryPaths) {
  for (const char* good : {"/metrics", "/kt3/metrics", "/m_1.txt", "/a-b~c/"})
    EXPECT_TRUE(ValidTelemetryPath(good));
  for (const char* bad : {"", "/", "metrics", "/a b", "/a?b", "/a\"><script>", "/../etc", "/a%20b"}) {
    EXPECT_FALSE(ValidTelemetryPath(bad)) << bad;
  }
}

}  // namespace
}  // namespace kt3exporter
