#pragma once

#include <optional>
#include <string>

#include "kt3comm/api.h"

namespace kt3 {

// "a.b.c.d" with each part 0-255; nothing else may follow.
std::optional<Ipv4> ParseIpv4Text(const std::string& text);
// "xx-xx-xx-xx-xx-xx" (or with colons), hexadecimal.
std::optional<MacAddress> ParseMacText(const std::string& text);

}  // namespace kt3
