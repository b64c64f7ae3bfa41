// SPDX-License-Identifier: Apache-2.0
#include "web_config.h"

#include <crypt.h>
#include <yaml.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "kt3console/receiver_inventory.h"

namespace kt3exporter {

using kt3console::Printable;
namespace {

// Upper bound for the config file and for the certificate and key it names.
constexpr std::size_t kLargestFile = 1024 * 1024;

std::optional<std::string> ReadSmallFile(const std::string& path, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read " + Printable(path);
    return std::nullopt;
  }
  // Reads one byte more than the bound. A file of exactly 1 MiB fits, and a larger one shows as 1
  // MiB + 1 bytes without being read in full.
  std::string text(kLargestFile + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A short read sets eof and fail, which is expected; only bad() is a real read error.
  if (file.bad()) {
    error = "cannot read " + Printable(path);
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kLargestFile) {
    error = Printable(path) + ": larger than 1 MiB";
    return std::nullopt;
  }
  return text;
}

// Frees the document only if yaml_parser_load filled it, on every return path of ParseWebConfig.
struct YamlDocument {
  yaml_document_t document{};
  bool loaded = false;
  ~YamlDocument() {
    if (loaded) yaml_document_delete(&document);
  }
};

std::string Scalar(yaml_node_t* node) {
  // Takes the node's stored length rather than stopping at a NUL.
  return std::string(reinterpret_cast<const char*>(node->data.scalar.value), node->data.scalar.length);
}

// Walks a mapping node; `onPair` gets each key and its value node, and
// returns an error or "".
template <typename OnPair>
std::string EachPair(yaml_document_t& document, yaml_node_t* mapping, const std::string& where, OnPair onPair) {
  // A missing value or one that is not a mapping gives an error named by `where`.
  if (mapping == nullptr || mapping->type != YAML_MAPPING_NODE) return where + ": expected a mapping";
  for (yaml_node_pair_t* pair = mapping->data.mapping.pairs.start; pair < mapping->data.mapping.pairs.top;
       ++pair) {
    yaml_node_t* key = yaml_document_get_node(&document, pair->key);
    yaml_node_t* value = yaml_document_get_node(&document, pair->value);
    // Keys must be scalars. The first error that onPair returns stops the walk and is passed up
    // unchanged.
    if (key == nullptr || key->type != YAML_SCALAR_NODE || value == nullptr)
      return where + ": a key that is not plain text";
    if (std::string error = onPair(Scalar(key), value); !error.empty()) return error;
  }
  return {};
}

std::string ScalarValue(yaml_node_t* value, const std::string& name, std::string& out) {
  if (value->type != YAML_SCALAR_NODE) return name + ": expected a text";
  out = Scalar(value);
  return {};
}

std::string Resolved(const std::string& path, const std::string& folder) {
  // Absolute and empty paths are kept as they are; a relative one is joined to the folder, so
  // "server.crt" under "/etc/kt3" becomes "/etc/kt3/server.crt".
  if (path.empty() || path.front() == '/' || folder.empty()) return path;
  return folder + "/" + path;
}

}  // namespace

bool IsBcryptHash(std::string_view hash) {
  // $2b$10$ + 22 salt characters + 31 hash characters
  if (hash.size() != 60 || hash[0] != '$' || hash[1] != '2' || hash[3] != '$' || hash[6] != '$') return false;
  if (hash[2] != 'a' && hash[2] != 'b' && hash[2] != 'y') return false;
  if (hash[4] < '0' || hash[4] > '3' || hash[5] < '0' || hash[5] > '9') return false;
  // "$2y$10$" gives cost 10; "$2y$03$" and "$2y$32$" are refused.
  const int cost = (hash[4] - '0') * 10 + (hash[5] - '0');
  if (cost < 4 || cost > 31) return false;
  // The 53 characters after the third '$' must all come from bcrypt's base64 alphabet.
  for (const char c : hash.substr(7)) {
    const bool base64 = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '/';
    if (!base64) return false;
  }
  return true;
}

bool PasswordMatches(const std::string& password, const std::string& hash) {
  // A NUL would cut the password short at c_str(), so "a\0b" could match a hash made from "a";
  // such passwords are refused outright.
  if (!IsBcryptHash(hash) || password.find('\0') != std::string::npos) return false;
  // crypt_data is large (32 KiB); each check has its own, so checks on
  // several web threads never share one.
  auto data = std::make_unique<crypt_data>();
  const char* computed = crypt_r(password.c_str(), hash.c_str(), data.get());
  // A null result, or one of another length, counts as a mismatch without comparing bytes.
  bool same = computed != nullptr && std::strlen(computed) == hash.size();
  unsigned char difference = same ? 0 : 1;
  if (same) {
    // ORs together the XOR of every byte with no early exit, so the time taken does not depend on
    // where the first difference lies.
    for (std::size_t i = 0; i < hash.size(); ++i)
      difference |= static_cast<unsigned char>(computed[i] ^ hash[i]);
  }
  // Clears the working data crypt_r left behind before the memory is freed.
  std::memset(data.get(), 0, sizeof(crypt_data));
  return difference == 0;
}

WebConfigResult ParseWebConfig(std::string_view text, const std::string& folder) {
  WebConfigResult result;
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) return {{}, "out of memory"};
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  YamlDocument doc;
  // Only the first YAML document in the text is loaded.
  doc.loaded = yaml_parser_load(&parser, &doc.document) != 0;
  if (!doc.loaded) {
    std::string error = "not YAML: " + Printable(parser.problem ? parser.problem : "unreadable") + " at line " +
                        std::to_string(parser.problem_mark.line + 1);
    yaml_parser_delete(&parser);
    return {{}, error};
  }
  // The parser is freed on both paths; the document is freed by YamlDocument.
  yaml_parser_delete(&parser);
  yaml_node_t* root = yaml_document_get_root_node(&doc.document);
  if (root == nullptr) return result;  // an empty file: plain HTTP, no users
  // A document holding only an empty scalar also counts as an empty configuration.
  if (root->type == YAML_SCALAR_NODE && Scalar(root).empty()) return result;

  std::string certFile;
  std::string keyFile;
  bool tlsGiven = false;
  // Walks the top-level keys; any key other than the two handled below refuses the whole file.
  std::string error = EachPair(doc.document, root, "the file", [&](const std::string& key, yaml_node_t* value) {
    if (key == "tls_server_config") {
      // Set as soon as the key is seen, so a section lacking either file is refused after the
      // walk.
      tlsGiven = true;
      return EachPair(doc.document, value, key, [&](const std::string& tlsKey, yaml_node_t* tlsValue) {
        if (tlsKey == "cert_file") return ScalarValue(tlsValue, key + "." + tlsKey, certFile);
        if (tlsKey == "key_file") return ScalarValue(tlsValue, key + "." + tlsKey, keyFile);
        return key + "." + Printable(tlsKey) + ": not supported (cert_file and key_file are)";
      });
    }
    if (key == "basic_auth_users") {
      // "basic_auth_users:" with nothing after it means no users: requests are served without
      // authentication.
      if (value->type == YAML_SCALAR_NODE && Scalar(value).empty()) return std::string();
      return EachPair(doc.document, value, key, [&](const std::string& user, yaml_node_t* hashNode) {
        std::string hash;
        if (std::string e = ScalarValue(hashNode, key + "." + Printable(user), hash); !e.empty()) return e;
        // Basic authentication splits user from password at the first colon, so a name containing
        // one could never be sent.
        if (user.empty() || user.find(':') != std::string::npos)
          return key + ": \"" + Printable(user) + "\" cannot be a user name (empty, or holds a colon)";
        if (!IsBcryptHash(hash)) return key + "." + Printable(user) + ": not a bcrypt hash ($2y$..., 60 characters)";
        // If a user name appears twice, the later hash replaces the earlier one.
        result.config.users[user] = hash;
        return std::string();
      });
    }
    return Printable(key) + ": not supported (tls_server_config and basic_auth_users are)";
  });
  if (!error.empty()) return {{}, error};
  if (tlsGiven) {
    if (certFile.empty() || keyFile.empty())
      return {{}, "tls_server_config: needs both cert_file and key_file"};
    TlsFiles tls;
    // `error` is empty after EachPair succeeds; it is reused here to receive ReadSmallFile's
    // reason.
    const auto cert = ReadSmallFile(Resolved(certFile, folder), error);
    if (!cert) return {{}, "tls_server_config.cert_file: " + error};
    const auto key = ReadSmallFile(Resolved(keyFile, folder), error);
    if (!key) return {{}, "tls_server_config.key_file: " + error};
    tls.certificatePem = *cert;
    tls.keyPem = *key;
    result.config.tls = std::move(tls);
  }
  return result;
}

WebConfigResult ReadWebConfig(const std::string& path) {
  std::string error;
  const auto text = ReadSmallFile(path, error);
  if (!text) return {{}, error};
  const std::size_t slash = path.rfind('/');
  // "conf/web.yml" gives "conf", "/web.yml" gives "/" and "web.yml" gives ".".
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  WebConfigResult result = ParseWebConfig(*text, folder);
  // Each error is prefixed with the file's path, so the message names the file it came from.
  if (!result.error.empty()) result.error = Printable(path) + ": " + result.error;
  return result;
}

}  // namespace kt3exporter
