// SPDX-License-Identifier: Apache-2.0
// The exporter's HTTP side: the metrics and the landing page, on any number
// of addresses (IPv4, IPv6, host names), with TLS and basic authentication
// from the web configuration file.
//
// The server is event-driven: an idle or slow client holds a connection, not
// a thread, so it can never delay a scrape. A client is dropped after a few
// seconds without a byte, and one address may hold only a few connections.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log.h"
#include "option_values.h"
#include "web_config.h"

struct MHD_Daemon;

namespace kt3exporter {

struct WebServerSettings {
  std::vector<ListenAddress> addresses;
  std::string telemetryPath = "/metrics";
  std::string landingPage;
  std::optional<TlsFiles> tls;
  std::map<std::string, std::string> users;  // none: no authentication
  // Seconds a connection may stay without a byte from or to the client.
  unsigned idleTimeoutSeconds = 5;
  unsigned connectionsPerClient = 16;
  unsigned threads = 4;
};

using MetricsText = std::function<std::string()>;

class WebServer {
 public:
  // Listens on every address, or on none: on failure `error` names the
  // address and why ("127.0.0.1:9641: address already in use").
  static std::unique_ptr<WebServer> Start(const WebServerSettings& settings, MetricsText metrics, Logger& log,
                                          std::string& error);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // The addresses it listens on, as "host:port" ("[::1]:9641").
  const std::vector<std::string>& listening() const { return listening_; }
  // New users take effect for the next request.
  void SetUsers(std::map<std::string, std::string> users);

  // For the server's request hook.
  struct Request;
  int Answer(Request& request);

 private:
  WebServer(const WebServerSettings& settings, MetricsText metrics, Logger& log);
  bool Authorized(const std::string& user, const std::string& password);

  WebServerSettings settings_;
  MetricsText metrics_;
  Logger& log_;
  std::vector<MHD_Daemon*> daemons_;
  std::vector<std::string> listening_;
  std::mutex usersLock_;
  std::shared_ptr<const std::map<std::string, std::string>> users_;
};

}  // namespace kt3exporter
