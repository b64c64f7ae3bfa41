// SPDX-License-Identifier: Apache-2.0
// The cipher key and key-schedule increment come from the environment or from
// a key file that only its owner may read: they must match the receivers and
// are never part of the program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "kt3comm/settings.h"

namespace kt3 {
namespace {

// The same names are the keys looked for inside a key file.
constexpr const char* kKeyVariable = "KT3_CIPHER_KEY";
constexpr const char* kIncrementVariable = "KT3_CIPHER_INCREMENT";
constexpr const char* kKeyFileVariable = "KT3_KEY_FILE";
// 32 hex digits fill the 16-byte key; the 8-digit increment fills only the first 4 bytes of a
// 16-byte scratch array.
constexpr std::size_t kKeyDigits = 32;
constexpr std::size_t kIncrementDigits = 8;
// Bounds both the size fstat reports and the bytes actually read.
constexpr off_t kMaxKeyFileSize = 4096;

// A null error pointer drops the message.
void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Strips spaces, tabs, CR and LF from both ends; text of only whitespace gives an empty view.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly `digits` hex digits, most significant first.
bool ParseHex(std::string_view text, std::size_t digits, std::array<std::uint8_t, 16>& out) {
  // Both digit counts used are even, so text[i + 1] stays in range; "1a" gives 1 * 16 + 10 = 26 in
  // out[0]. Only digits / 2 bytes of out are written.
  if (text.size() != digits) return false;
  for (std::size_t i = 0; i < digits; i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out[i / 2] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

// The error texts name the setting, never its value.
std::optional<CipherSettings> FromTexts(std::optional<std::string_view> key,
                                        std::optional<std::string_view> increment, const std::string& where,
                                        std::string* error) {
  // Both values are checked before any parsing, so the message names both settings.
  if (!key || !increment) {
    SetError(error, std::string("the cipher settings are missing: ") + kKeyVariable + " and " +
                        kIncrementVariable + " must both be set" + where);
    return std::nullopt;
  }
  CipherSettings settings;
  if (!ParseHex(Trim(*key), kKeyDigits, settings.key)) {
    SetError(error, std::string(kKeyVariable) + " must be 32 hexadecimal digits" + where);
    return std::nullopt;
  }
  // For "0000012C" the parse writes word[0..3] = 00 00 01 2C, which the shifts below join into an
  // increment of 300.
  std::array<std::uint8_t, 16> word{};
  if (!ParseHex(Trim(*increment), kIncrementDigits, word)) {
    SetError(error, std::string(kIncrementVariable) + " must be 8 hexadecimal digits" + where);
    return std::nullopt;
  }
  settings.increment = (std::uint32_t{word[0]} << 24) | (std::uint32_t{word[1]} << 16) |
                       (std::uint32_t{word[2]} << 8) | std::uint32_t{word[3]};
  return settings;
}

std::optional<std::string> ReadPrivateFile(const char* path, std::string* error) {
  // O_NONBLOCK: a FIFO in place of the file must be refused, not waited on.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    SetError(error, std::string("the key file named by ") + kKeyFileVariable + " cannot be opened");
    return std::nullopt;
  }
  struct stat st {};
  std::optional<std::string> content;
  // Judged on the opened file itself, so it cannot be swapped after the check.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    SetError(error, std::string("the key file named by ") + kKeyFileVariable + " is not a regular file");
  } else if ((st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
    SetError(error, std::string("the key file named by ") + kKeyFileVariable +
                        " may be read or written by other users; allow its owner only (chmod 600)");
  } else if (st.st_size > kMaxKeyFileSize) {
    SetError(error, std::string("the key file named by ") + kKeyFileVariable + " is too large");
  } else {
    // Reads to end of file and checks the size again on each chunk, since the file can hold more
    // than fstat reported.
    std::string text;
    char buffer[512];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      // On a read error content stays empty, so the caller gets nullopt.
      if (n < 0) {
        SetError(error, std::string("the key file named by ") + kKeyFileVariable + " cannot be read");
        text.clear();
        break;
      }
      // Only reaching end of file sets content; every failure path returns nullopt with the error
      // set.
      if (n == 0) {
        content = std::move(text);
        break;
      }
      text.append(buffer, static_cast<std::size_t>(n));
      if (text.size() > static_cast<std::size_t>(kMaxKeyFileSize)) {
        SetError(error, std::string("the key file named by ") + kKeyFileVariable + " is too large");
        break;
      }
    }
  }
  ::close(fd);
  return content;
}

// "NAME=value" lines; blank lines and lines starting with '#' are skipped.
std::optional<CipherSettings> FromKeyFile(const char* path, std::string* error) {
  const std::optional<std::string> text = ReadPrivateFile(path, error);
  if (!text) return std::nullopt;
  std::optional<std::string_view> key;
  std::optional<std::string_view> increment;
  std::string_view rest = *text;
  // Each loop takes one line; a last line without a newline is handled by the npos case.
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = Trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    // Lines without '=' are passed over without any error.
    if (equals == std::string_view::npos) continue;
    const std::string_view name = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    // When a name appears twice, the later line wins; the views point into *text, which lives
    // until FromTexts returns.
    if (name == kKeyVariable) key = value;
    if (name == kIncrementVariable) increment = value;
  }
  return FromTexts(key, increment, std::string(" in the key file named by ") + kKeyFileVariable, error);
}

std::optional<std::string_view> Environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

std::optional<CipherSettings> LoadCipherSettings(std::string* error) {
  // A set, non-empty key-file variable takes over completely: the environment values are not
  // consulted, even when the file fails.
  if (const char* path = std::getenv(kKeyFileVariable); path != nullptr && *path != '\0') {
    return FromKeyFile(path, error);
  }
  return FromTexts(Environment(kKeyVariable), Environment(kIncrementVariable), " in the environment", error);
}

}  // namespace kt3
