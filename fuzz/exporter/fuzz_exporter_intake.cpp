// SPDX-License-Identifier: Apache-2.0
// The exporter's intake on arbitrary datagrams: several per input, from a few
// senders, at times that move on, into a table with a small limit; then the
// metrics a scrape would serve. Each datagram starts with a control byte: its
// low bits pick the sender and how far time moves, its top bit shapes the
// rest into the size of the kind it names with a receiver's MAC address, so
// that every kind's decoder is reached, not only the refusals.
#include <prometheus/text_serializer.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <vector>

#include "kt3comm/kinds.h"
#include "metrics.h"

namespace {

constexpr std::size_t kIdentifierOffset = 32;

void Shape(std::vector<std::uint8_t>& datagram) {
  if (datagram.size() <= kIdentifierOffset) datagram.resize(kIdentifierOffset + 1);
  const unsigned kind = kt3::KindFromStatusIdentifier(datagram[kIdentifierOffset]);
  const int size = kt3::StatusSizeOfKind(kind);
  if (size == 0) return;
  datagram.resize(static_cast<std::size_t>(size));
  const auto mac = static_cast<std::size_t>(kt3::MacOffsetOfKind(kind));
  datagram[mac] = 0x02;
  datagram[mac + 1] = 0xA7;
  datagram[mac + 2] = 0x3C;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace std::chrono;
  kt3exporter::ReceiverTable table({.maxReceivers = 4, .timeout = seconds(30)});
  // Two listed receivers, one by MAC address and one by its address alone.
  table.SetExpected({{{127, 0, 0, 2}, kt3::MacAddress{0x02, 0xA7, 0x3C, 0, 0, 1}, std::nullopt},
                     {{127, 0, 0, 3}, std::nullopt, 6516}});
  const steady_clock::time_point start{};
  milliseconds now{0};
  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t control = data[at++];
    // Up to 255 bytes of datagram, or up to 600 when shaped (the longest report is 426).
    const std::size_t want = control & 0x80 ? 600 : (at < size ? data[at++] : 0);
    const std::size_t length = std::min(want, size - at);
    std::vector<std::uint8_t> datagram(data + at, data + at + length);
    at += length;
    if (control & 0x80) Shape(datagram);
    now += milliseconds((control >> 3 & 0x0F) * 997);
    const kt3::Ipv4 sender{127, 0, 0, static_cast<std::uint8_t>(2 + (control & 0x07))};
    table.Accept(datagram, sender, kt3::kStatusPorts[control % kt3::kStatusPorts.size()],
                 {start + now, system_clock::time_point{} + now});
    table.Sweep(start + now);
    (void)table.TakeEvents();
  }
  table.Expire(start + now);
  const kt3exporter::StatusPortState ports[] = {{6516, true}};
  std::ostringstream text;
  prometheus::TextSerializer().Serialize(text, kt3exporter::CollectMetrics(table, start + now, ports));
  // Listed receivers keep their place beyond the limit; the others never pass it.
  std::size_t unlisted = 0;
  for (const auto& [key, r] : table.receivers()) unlisted += table.Listed(r) ? 0 : 1;
  if (unlisted > table.limits().maxReceivers) __builtin_trap();
  return 0;
}
