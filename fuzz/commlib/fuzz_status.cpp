// SPDX-License-Identifier: Apache-2.0
// Every status decoder on arbitrary bytes: the first byte picks the kind, the
// rest is the report (cut or zero-padded to the kind's size, as acceptance
// guarantees), plus the address and MAC text parsers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kt3comm/address_text.h"
#include "kt3comm/kinds.h"
#include "status.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned kind = data[0] % 16;
  const std::vector<std::uint8_t> rest(data + 1, data + size);
  const kt3::StatusLayout* layout = kt3::StatusLayoutOfKind(kind);
  if (layout != nullptr) {
    std::vector<std::uint8_t> report(rest);
    report.resize(static_cast<std::size_t>(layout->size), 0);
    kt3::StatusRecord record;
    kt3::DecodeStatus(kind, report, kt3::Ipv4{127, 0, 0, 2}, (data[0] & 0x10) != 0, record);
    // A decoder given less than a whole report must leave the record alone.
    kt3::DecodeStatus(kind, rest, kt3::Ipv4{}, false, record);
  }
  const std::string text(rest.begin(), rest.end());
  kt3::Ipv4 ip{};
  kt3::MacAddress mac{};
  if (kt3::ParseIpv4(text, ip) && kt3::FormatIpv4(ip).size() > 15) __builtin_trap();
  if (kt3::ParseMac(text, mac) && kt3::FormatMac(mac, '-').size() != 17) __builtin_trap();
  return 0;
}
