// SPDX-License-Identifier: Apache-2.0
#include "landing_page.h"

#include <civetweb.h>

#include <cstring>

namespace kt3exporter {
namespace {

constexpr int kHttpOk = 200;

// The hook is a plain function pointer; the page is set once, before the
// server starts, and only read afterwards.
const std::string* gPage = nullptr;

int AnswerLandingPage(mg_connection* connection) {
  const mg_request_info* request = mg_get_request_info(connection);
  if (gPage == nullptr || request == nullptr || request->local_uri == nullptr ||
      std::strcmp(request->local_uri, "/") != 0) {
    return 0;  // the server's own handling: the metrics path, or 404
  }
  mg_send_http_ok(connection, "text/html; charset=utf-8", static_cast<long long>(gPage->size()));
  if (request->request_method == nullptr || std::strcmp(request->request_method, "HEAD") != 0) {
    mg_write(connection, gPage->data(), gPage->size());
  }
  return kHttpOk;
}

}  // namespace

std::string LandingPageHtml(const std::string& telemetryPath) {
  // The path holds no character that HTML would read as markup.
  return "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"><title>KT3 Exporter</title></head>\n"
         "<body>\n<h1>KT3 Exporter</h1>\n<p>Status reports of KT3 receivers, for Prometheus.</p>\n"
         "<p><a href=\"" +
         telemetryPath + "\">Metrics</a></p>\n</body>\n</html>\n";
}

CivetCallbacks LandingPageCallbacks(const std::string& html) {
  gPage = &html;
  CivetCallbacks callbacks;
  callbacks.begin_request = AnswerLandingPage;
  return callbacks;
}

}  // namespace kt3exporter
