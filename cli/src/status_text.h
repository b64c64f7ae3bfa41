// SPDX-License-Identifier: Apache-2.0
// The status summary as the console's main window shows it: lock states as
// words, then signal strength, code rate, VBER, CNR, carrier and symbol rate,
// formatted by the console's own status display so the two never differ.
#pragma once

#include <string>

#include "kt3comm/records.h"

namespace kt3::cli {

std::string StatusSummaryText(unsigned kind, const StatusRecord& record);

}  // namespace kt3::cli
