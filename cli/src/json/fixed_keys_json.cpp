// SPDX-License-Identifier: Apache-2.0
#include "json/fixed_keys_json.h"

#include <cstdio>

namespace kt3::cli {

namespace {

// Two hex digits per byte of an 8-byte key.
constexpr std::size_t kKeyDigits = 16;

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes pairs first byte first, high digit then low, so "1A" gives 26, and either case is
// accepted. A non-string or a wrong length skips the loop, and the first bad pair stops it.
std::array<std::uint8_t, 8> ReadKey(const Json& value, const std::string& path) {
  std::array<std::uint8_t, 8> key{};
  const bool isText = value.is_string();
  const std::string text = isText ? value.get<std::string>() : std::string();
  bool good = isText && text.size() == kKeyDigits;
  for (std::size_t i = 0; good && i < key.size(); ++i) {
    const int high = HexDigitValue(text[2 * i]);
    const int low = HexDigitValue(text[2 * i + 1]);
    good = high >= 0 && low >= 0;
    key[i] = static_cast<std::uint8_t>(good ? high * 16 + low : 0);
  }
  // Key material is never shown, not even a malformed part of it.
  if (!good) throw InputError(path, "expected a key of 16 hex digits (the value is not shown)");
  return key;
}

std::string FormatKey(const std::array<std::uint8_t, 8>& key) {
  std::string text;
  for (auto byte : key) {
    char pair[3];
    // %02X writes two uppercase digits, so a key read in lowercase is written back in uppercase;
    // pair holds both digits and the terminator.
    std::snprintf(pair, sizeof pair, "%02X", byte);
    text += pair;
  }
  return text;
}

}  // namespace

Json FixedKeysToJson(const FixedKeyTable& table) {
  Json keys = Json::array();
  // Keys go out as text in table order, the order FixedKeysFromJson reads them back into.
  for (const auto& key : table.keys) keys.push_back(FormatKey(key));
  Json json = Json::object();
  json["keys"] = std::move(keys);
  json["keyParities"] = table.keyParities;
  json["keyPids"] = table.keyPids;
  return json;
}

FixedKeyTable FixedKeysFromJson(const Json& json) {
  // Any key other than these three is refused before anything is read.
  RequireOnlyFields(json, "", {"keys", "keyParities", "keyPids"});
  FixedKeyTable table;
  const Json& keys = RequireField(json, "keys", "");
  // The array must have exactly as many entries as the table has keys; a partial table is not
  // accepted.
  if (!keys.is_array() || keys.size() != table.keys.size()) {
    throw InputError("keys", "expected an array of " + std::to_string(table.keys.size()) +
                                 " keys (the value is not shown)");
  }
  for (std::size_t i = 0; i < table.keys.size(); ++i) table.keys[i] = ReadKey(keys[i], IndexPath("keys", i));
  // 1 odd, 0 even: the parity becomes one bit of the PID word.
  ReadUnsignedArray(json, "keyParities", "", table.keyParities, 1);
  ReadUnsignedArray(json, "keyPids", "", table.keyPids);
  return table;
}

}  // namespace kt3::cli
