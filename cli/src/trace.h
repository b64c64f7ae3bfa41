// SPDX-License-Identifier: Apache-2.0
// --trace: one line on stderr per datagram the library sends or receives.
#pragma once

#include <string>

#include "kt3comm/settings.h"

namespace kt3::cli {

// "21:07:13.042 sent 127.0.0.2:6519 local 40123 248 bytes: 00 01 1F FF ..."
std::string FormatTraceLine(const TraceEvent& event);
void PrintTrace(const TraceEvent& event);

}  // namespace kt3::cli
