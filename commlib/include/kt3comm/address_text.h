// SPDX-License-Identifier: Apache-2.0
// Addresses as people type and read them. One home for the whole toolset: the
// library's opening by text, the console's device lines and kt3ctl's options
// and JSON all parse and print addresses here, so a form accepted in one place
// is accepted everywhere.
#pragma once

#include <string>
#include <string_view>

#include "kt3comm/records.h"

namespace kt3 {

// "a.b.c.d": four decimal octets of one to three digits, nothing before or
// after, so that signs, blanks or "1.2.3.0004" never pass. `out` is untouched
// on failure.
bool ParseIpv4(std::string_view text, Ipv4& out);
// Six pairs of hex digits separated all by ':' or all by '-'.
bool ParseMac(std::string_view text, MacAddress& out);

// "%d.%d.%d.%d".
std::string FormatIpv4(const Ipv4& ip);
// "%02X:%02X:%02X:%02X:%02X:%02X", or with '-' between the pairs.
std::string FormatMac(const MacAddress& mac, char separator = ':');

}  // namespace kt3
