// SPDX-License-Identifier: Apache-2.0
// The page at "/": what this is and where the metrics are, as exporters have it.
#pragma once

#include <string>

namespace kt3exporter {

std::string LandingPageHtml(const std::string& telemetryPath);

}  // namespace kt3exporter
