// SPDX-License-Identifier: Apache-2.0
// The page at "/": what this is and where the metrics are, as exporters have
// it. prometheus-cpp serves only metric paths, so the page is answered by the
// web server's request hook before the paths are looked up.
#pragma once

#include <CivetServer.h>

#include <string>

namespace kt3exporter {

std::string LandingPageHtml(const std::string& telemetryPath);

// Hooks that answer "/" with `html`, which must outlive the web server.
CivetCallbacks LandingPageCallbacks(const std::string& html);

}  // namespace kt3exporter
