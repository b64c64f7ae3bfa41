// SPDX-License-Identifier: Apache-2.0
// The web configuration file (--web.config.file), in the YAML form
// operators already write for Prometheus exporters:
//
//   tls_server_config:
//     cert_file: server.crt     # PEM, relative to this file's folder
//     key_file: server.key
//   basic_auth_users:
//     prometheus: $2y$10$...    # bcrypt hashes only
//
// Keys it does not know are refused rather than ignored: a misspelt
// basic_auth_users must not leave the metrics open.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kt3exporter {

struct TlsFiles {
  std::string certificatePem;
  std::string keyPem;
};

struct WebConfig {
  std::optional<TlsFiles> tls;
  std::map<std::string, std::string> users;  // name -> bcrypt hash
};

struct WebConfigResult {
  WebConfig config;
  std::string error;  // empty on success
};

// The file's text; `folder` is where relative certificate and key paths start.
WebConfigResult ParseWebConfig(std::string_view text, const std::string& folder);
WebConfigResult ReadWebConfig(const std::string& path);

// Whether `hash` is a bcrypt hash ($2a$, $2b$ or $2y$, cost 4 to 31).
bool IsBcryptHash(std::string_view hash);
// Whether `password` matches the bcrypt `hash`, compared in constant time.
bool PasswordMatches(const std::string& password, const std::string& hash);

}  // namespace kt3exporter
