// SPDX-License-Identifier: Apache-2.0
#include "launch_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>

namespace kt3sim {
namespace {

// When ReadPrivateTextFile yields nothing, the error text it filled in becomes a LaunchError. Only
// the text up to the first newline is kept; if there is no newline, find gives npos and substr
// keeps the whole text.
std::string ReadFirstLine(const std::string& path) {
  std::string error;
  const auto text = ReadPrivateTextFile(path, &error);
  if (!text) throw LaunchError("password file: " + error);
  std::string line = text->substr(0, text->find('\n'));
  // A trailing CR is dropped, so a file written with CRLF line ends gives the same password as one
  // with LF.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void ParseStatusTo(const std::string& text, ReceiverConfig& rx) {
  const auto colon = text.rfind(':');
  const auto ip = colon == std::string::npos ? std::nullopt : ParseIpv4(text.substr(0, colon));
  if (!ip) throw LaunchError("status-to needs IP:PORT, got " + text);
  const std::string portText = text.substr(colon + 1);
  char* end = nullptr;
  const unsigned long port = std::strtoul(portText.c_str(), &end, 10);
  // strtoul returns 0 with end at the start for empty text, so the explicit empty check keeps a
  // lone "IP:" from passing as port 0 through a different path.
  if (portText.empty() || *end != '\0' || port == 0 || port > 65535) {
    throw LaunchError("bad status port in " + text);
  }
  rx.statusDestinationIp = *ip;
  rx.statusDestinationPort = static_cast<std::uint16_t>(port);
}

// A whole number within [low, high], decimal or 0x hexadecimal.
long Integer(const std::string& key, const std::string& value, long low, long high) {
  char* end = nullptr;
  // errno is cleared first because strtol only sets ERANGE on overflow and never resets it.
  errno = 0;
  // Base 0 makes strtol read a 0x prefix as hexadecimal and a leading 0 as octal, so "0x23" gives
  // 35 and "010" gives 8.
  const long n = std::strtol(value.c_str(), &end, 0);
  if (value.empty() || *end != '\0' || errno == ERANGE || n < low || n > high) {
    throw LaunchError(key + " needs a number from " + std::to_string(low) + " to " + std::to_string(high) +
                      ", got " + value);
  }
  return n;
}

// One hour in milliseconds.
constexpr long kMaxIntervalMs = 3600000;
constexpr long kMaxKind = 15;

}  // namespace

// Items are split at commas and then at their first '=', so a value may itself hold '='. A
// repeated key overwrites the earlier one, and unnamed fields keep ReceiverConfig's defaults. An
// empty item such as the middle of ",," has no '=' and is refused.
ReceiverConfig ParseReceiverSpec(const std::string& spec) {
  ReceiverConfig rx;
  bool haveMac = false;
  std::stringstream in(spec);
  for (std::string item; std::getline(in, item, ',');) {
    const auto eq = item.find('=');
    if (eq == std::string::npos) throw LaunchError("expected key=value in --receiver, got " + item);
    const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    if (key == "kind") {
      rx.kind = static_cast<std::uint16_t>(Integer(key, value, 0, kMaxKind));
    } else if (key == "ip") {
      auto ip = ParseIpv4(value);
      if (!ip) throw LaunchError("bad ip " + value);
      rx.ip = *ip;
    } else if (key == "mac") {
      auto mac = ParseMac(value);
      if (!mac) throw LaunchError("bad mac " + value);
      rx.mac = *mac;
      haveMac = true;
    } else if (key == "password") {
      // Refused outright, with the message pointing to the two other sources.
      throw LaunchError(
          "a password is never given on the command line: use password-env=NAME or password-file=PATH");
    } else if (key == "password-env") {
      const char* text = std::getenv(value.c_str());
      // A variable that is set but empty is accepted and gives an empty password.
      if (text == nullptr) throw LaunchError("environment variable " + value + " is not set");
      rx.password = text;
    } else if (key == "password-file") {
      rx.password = ReadFirstLine(value);
    } else if (key == "status-to") {
      ParseStatusTo(value, rx);
    } else if (key == "interval") {
      rx.statusIntervalMs = static_cast<int>(Integer(key, value, 0, kMaxIntervalMs));
    } else if (key == "version") {
      rx.versionByte = static_cast<std::uint8_t>(Integer(key, value, 0, 0xFF));
    } else if (key == "micro") {
      rx.microVersion = static_cast<std::uint16_t>(Integer(key, value, 0, 0xFFFF));
    } else if (key == "drift") {
      rx.drift = Integer(key, value, 0, 1) != 0;
    } else if (key == "boot") {
      rx.startInBootloader = Integer(key, value, 0, 1) != 0;
    } else if (key == "letter") {
      if (value.size() != 1) throw LaunchError("letter needs one character, got " + value);
      rx.statusIdentifier = static_cast<std::uint8_t>(value[0]);
    } else {
      throw LaunchError("unknown key " + key + " in --receiver");
    }
  }
  if (!haveMac) rx.mac[5] = rx.ip[3];
  return rx;
}

namespace {

using Json = nlohmann::json;

Json ParseLimited(const std::string& text) {
  // nlohmann calls this for each parse event with the current depth, and throwing aborts the
  // parse. Opening an object or array at depth 8 or more is refused. Returning true keeps every
  // element.
  const auto depthCheck = [](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxConfigDepth) {
      throw LaunchError("the configuration file is nested deeper than " + std::to_string(kMaxConfigDepth) +
                        " levels");
    }
    return true;
  };
  try {
    return Json::parse(text, depthCheck);
  } catch (const Json::exception& e) {
    throw LaunchError(std::string("the configuration file is not valid JSON: ") + e.what());
  }
}

// A value of the expected type and range, or the default when absent.
long Number(const Json& object, const char* name, long fallback, long low, long high) {
  // Only JSON integers are accepted; floats, strings and booleans are refused. An unsigned value
  // too large for long long is also compared in its unsigned form, so its signed reading cannot
  // slip it under the upper bound.
  if (!object.contains(name)) return fallback;
  const Json& value = object.at(name);
  if (!value.is_number_integer() || value.get<long long>() < low || value.get<long long>() > high ||
      (value.is_number_unsigned() &&
       value.get<unsigned long long>() > static_cast<unsigned long long>(high))) {
    throw LaunchError(std::string(name) + " needs a number from " + std::to_string(low) + " to " +
                      std::to_string(high));
  }
  return static_cast<long>(value.get<long long>());
}

bool Flag(const Json& object, const char* name) {
  // An absent key means false. Only JSON true or false is accepted, not 0 or 1.
  if (!object.contains(name)) return false;
  if (!object.at(name).is_boolean()) throw LaunchError(std::string(name) + " needs true or false");
  return object.at(name).get<bool>();
}

std::string Text(const Json& object, const char* name, const std::string& fallback) {
  if (!object.contains(name)) return fallback;
  if (!object.at(name).is_string()) throw LaunchError(std::string(name) + " needs a text");
  return object.at(name).get<std::string>();
}

// A misspelt key ("pasword") would otherwise start a receiver without what
// it was meant to have.
void RequireKnownKeys(const Json& object, std::initializer_list<std::string_view> known,
                      const std::string& where) {
  // The first key not in the list throws, and the message names every known key.
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) != known.end()) continue;
    std::string list;
    for (const std::string_view name : known) list += (list.empty() ? "" : ", ") + std::string(name);
    throw LaunchError("unknown key \"" + key + "\" in " + where +
                      " of the configuration file (known: " + list + ")");
  }
}

ReceiverConfig ReceiverFromJson(const Json& item, std::size_t index, bool& holdsPassword) {
  if (!item.is_object()) throw LaunchError("each receiver in the configuration file is an object");
  RequireKnownKeys(item,
                   {"kind", "ip", "mac", "password", "passwordEnv", "statusTo", "interval", "version",
                    "drift", "boot", "letter"},
                   "receiver " + std::to_string(index + 1));
  ReceiverConfig rx;
  rx.kind = static_cast<std::uint16_t>(Number(item, "kind", 12, 0, kMaxKind));
  auto ip = ParseIpv4(Text(item, "ip", "127.0.0.2"));
  if (!ip) throw LaunchError("bad ip in the configuration file");
  rx.ip = *ip;
  if (item.contains("mac")) {
    auto mac = ParseMac(Text(item, "mac", ""));
    if (!mac) throw LaunchError("bad mac in the configuration file");
    rx.mac = *mac;
  } else {
    rx.mac[5] = rx.ip[3];
  }
  // The key's presence is what counts, even with an empty string as its value.
  holdsPassword = holdsPassword || item.contains("password");
  rx.password = Text(item, "password", "");
  // When both keys are given, passwordEnv replaces the literal password read just above.
  if (item.contains("passwordEnv")) {
    const char* text = std::getenv(Text(item, "passwordEnv", "").c_str());
    if (text == nullptr) throw LaunchError("passwordEnv names an unset variable");
    rx.password = text;
  }
  if (item.contains("statusTo")) ParseStatusTo(Text(item, "statusTo", ""), rx);
  rx.statusIntervalMs = static_cast<int>(Number(item, "interval", 1000, 0, kMaxIntervalMs));
  rx.versionByte = static_cast<std::uint8_t>(Number(item, "version", 0x23, 0, 0xFF));
  rx.drift = Flag(item, "drift");
  rx.startInBootloader = Flag(item, "boot");
  // An empty or absent letter keeps the default status identifier.
  const std::string letter = Text(item, "letter", "");
  if (letter.size() > 1) throw LaunchError("letter needs one character");
  if (!letter.empty()) rx.statusIdentifier = static_cast<std::uint8_t>(letter[0]);
  return rx;
}

}  // namespace

std::vector<ReceiverConfig> ParseConfigText(const std::string& text, bool ownerOnly,
                                            SimulatorConfig& config) {
  // A missing "receivers" key gives an empty list here; main then refuses to start with no
  // receivers.
  const Json doc = ParseLimited(text);
  if (!doc.is_object()) throw LaunchError("the configuration file holds an object with \"receivers\"");
  RequireKnownKeys(doc, {"receivers", "rebootSilenceMs", "bootloaderWindowMs", "announceIntervalMs"},
                   "the top level");
  std::vector<ReceiverConfig> receivers;
  bool holdsPassword = false;
  if (doc.contains("receivers")) {
    if (!doc.at("receivers").is_array()) throw LaunchError("\"receivers\" needs an array");
    for (const auto& item : doc.at("receivers"))
      receivers.push_back(ReceiverFromJson(item, receivers.size(), holdsPassword));
  }
  // A file holding passwords must be private, like the key file.
  if (holdsPassword && !ownerOnly) {
    // The check comes after every receiver is parsed, so a malformed receiver reports its own
    // error first. config has not been changed yet when this throws.
    throw LaunchError(
        "the configuration file holds passwords and may be read or written by other users; "
        "allow its owner only (chmod 600)");
  }
  constexpr long kMaxMs = 3600000;
  // Each timing value falls back to what config already holds, so values set on the command line
  // survive unless the file names them.
  config.rebootSilenceMs =
      static_cast<int>(Number(doc, "rebootSilenceMs", config.rebootSilenceMs, 0, kMaxMs));
  config.bootloaderWindowMs =
      static_cast<int>(Number(doc, "bootloaderWindowMs", config.bootloaderWindowMs, 0, kMaxMs));
  config.announceIntervalMs =
      static_cast<int>(Number(doc, "announceIntervalMs", config.announceIntervalMs, 0, kMaxMs));
  return receivers;
}

std::vector<ReceiverConfig> ReadConfigFile(const std::string& path, SimulatorConfig& config) {
  // O_NONBLOCK: a FIFO in place of the file must be refused, not waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw LaunchError("cannot open the configuration file " + path);
  struct stat st {};
  std::string text;
  std::string problem;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem = path + " is not a regular file";
  } else if (static_cast<std::uintmax_t>(st.st_size) > kMaxConfigFileBytes) {
    problem = path + " is larger than " + std::to_string(kMaxConfigFileBytes) + " bytes";
  } else {
    // The size is checked before any read, so at most kMaxConfigFileBytes are buffered.
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // If the file shrank or a read failed, the text is cut to what was actually read.
    text.resize(got);
  }
  ::close(fd);
  if (!problem.empty()) throw LaunchError(problem);
  // If fstat failed, the throw above has already happened, so st is filled here. Mode 0600 gives
  // true; 0640 or 0604 gives false.
  const bool ownerOnly = (st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) == 0;
  return ParseConfigText(text, ownerOnly, config);
}

}  // namespace kt3sim
