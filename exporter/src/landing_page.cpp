// SPDX-License-Identifier: Apache-2.0
#include "landing_page.h"

namespace kt3exporter {

std::string LandingPageHtml(const std::string& telemetryPath) {
  // The path holds no character that HTML would read as markup.
  return "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"><title>KT3 Exporter</title></head>\n"
         "<body>\n<h1>KT3 Exporter</h1>\n<p>Status reports of KT3 receivers, for Prometheus.</p>\n"
         "<p><a href=\"" +
         telemetryPath + "\">Metrics</a></p>\n</body>\n</html>\n";
}

}  // namespace kt3exporter
