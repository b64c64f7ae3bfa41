// The status summary as the console's main window shows it: lock LEDs as
// words, signal strength, code rate, VBER, CNR, carrier and symbol rate.
#pragma once

#include <string>

#include "json/json_fields.h"

namespace kt3::cli {

// `status` is the JSON form of a decoded report with "kind" added.
std::string StatusSummaryText(const Json& status);

}  // namespace kt3::cli
