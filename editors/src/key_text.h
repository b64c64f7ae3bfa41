// SPDX-License-Identifier: Apache-2.0
// The rules a typed key follows, shared by the commit of pending keys and the
// fixed key dialog, and the entries of a key table.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "kt3editors/editor_message.h"
#include "kt3editors/key_entry.h"

namespace kt3editors::keytext {

inline constexpr const char* kKeyChars = "AaBbCcDdEeFf0123456789";
inline constexpr const char* kOddWord = "PLUMB";
inline constexpr const char* kEvenWord = "CRATE";
inline constexpr const char* kKeyErrorTitle = "Error";
inline constexpr const char* kUpperErrorTitle = "ERROR";

inline EditorMessage Plain(const char* text, const char* title) {
  return EditorMessage{text, title, MessageIcon::None, MessageButtons::Ok};
}

inline bool OnlyOf(std::string_view text, const char* chars) {
  return text.find_first_not_of(chars) == std::string_view::npos;
}

// Which half of a key an entry holds, and the texts that refuse it.
struct Parity {
  std::uint32_t value;
  const char* invalidText;
  const char* lengthText;
};
inline constexpr Parity kOdd{1, "The odd key is invalid!", "The odd key is not the correct length"};
inline constexpr Parity kEven{0, "The even key is invalid!", "The even key is not the correct length"};

inline bool Holds(const kt3::FixedKeyTable& keys, std::size_t i, std::uint16_t pid, std::uint32_t parity) {
  return keys.keyPids[i] == pid && (keys.keyParities[i] != 0) == (parity != 0);
}

inline void FreeEntry(kt3::FixedKeyTable& keys, std::size_t i) {
  keys.keyPids[i] = kFreeKeyPid;
  keys.keyParities[i] = 0;
  keys.keys[i] = {};
}

// Nothing when `text` is a key, else the refusal.
inline Refusal CheckKeyText(const std::string& text, const Parity& parity) {
  if (!OnlyOf(text, kKeyChars)) return Plain(parity.invalidText, kKeyErrorTitle);
  if (text.size() != kKeyTextLength) return Plain(parity.lengthText, kKeyErrorTitle);
  return std::nullopt;
}

inline std::array<std::uint8_t, 8> KeyBytes(const std::string& text) {
  std::array<std::uint8_t, 8> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i)
    std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, bytes[i], 16);
  return bytes;
}

}  // namespace kt3editors::keytext
