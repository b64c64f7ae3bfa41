// SPDX-License-Identifier: Apache-2.0
// The cipher settings from the environment or a key file; the same names the
// library reads, so one setting serves both sides.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "kt3sim/simulator.h"

namespace kt3sim {
namespace {

// Needs exactly `digits` characters, two per byte, in either case; for example, "0aFF" with 4
// gives {0x0A, 0xFF}. On a bad character it returns false with `out` partly filled, so callers
// must ignore `out` then.
bool ParseHex(const std::string& text, std::size_t digits, std::vector<std::uint8_t>& out) {
  if (text.size() != digits) return false;
  out.clear();
  for (std::size_t i = 0; i < digits; i += 2) {
    unsigned value = 0;
    for (std::size_t k = 0; k < 2; ++k) {
      const int c = std::tolower(static_cast<unsigned char>(text[i + k]));
      if (!std::isxdigit(c)) return false;
      value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    out.push_back(static_cast<std::uint8_t>(value));
  }
  return true;
}

// A string of only whitespace becomes empty.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Yields a 16-byte key and a 32-bit increment whose four bytes are read big-endian: "00000102"
// gives 258. A null `error` just drops the message.
std::optional<CipherConfig> Build(const std::string& keyText, const std::string& incrementText,
                                  std::string* error) {
  std::vector<std::uint8_t> key, increment;
  // An empty key text (unset variable or missing line) fails here with the same message as a
  // malformed one.
  if (!ParseHex(keyText, 32, key)) {
    if (error) *error = "KT3_CIPHER_KEY must be 32 hex digits";
    return std::nullopt;
  }
  if (!ParseHex(incrementText, 8, increment)) {
    if (error) *error = "KT3_CIPHER_INCREMENT must be 8 hex digits";
    return std::nullopt;
  }
  CipherConfig config;
  std::copy(key.begin(), key.end(), config.key.begin());
  config.increment = (std::uint32_t{increment[0]} << 24) | (std::uint32_t{increment[1]} << 16) |
                     (std::uint32_t{increment[2]} << 8) | increment[3];
  return config;
}

}  // namespace

std::optional<std::string> ReadPrivateTextFile(const std::string& path, std::string* error) {
  // Key files larger than 4096 bytes are refused before anything is read.
  constexpr off_t kMaxSize = 4096;
  // O_NONBLOCK: a FIFO in place of the file must be refused, not waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (error) *error = "cannot open " + path;
    return std::nullopt;
  }
  struct stat st {};
  std::optional<std::string> content;
  // Judged on the opened file itself, so it cannot be swapped after the check.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = path + " is not a regular file";
  } else if ((st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
    if (error) *error = path + " may be read or written by other users; allow its owner only (chmod 600)";
  } else if (st.st_size > kMaxSize) {
    if (error) *error = path + " is too large";
  } else {
    // The file is taken in one read. A short read counts as a failure and is not retried. A
    // zero-length file yields an empty string and no error.
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    const auto n = ::read(fd, text.data(), text.size());
    if (n == static_cast<ssize_t>(text.size())) {
      content = std::move(text);
    } else if (error) {
      *error = "cannot read " + path;
    }
  }
  ::close(fd);
  // Holds a value only when every check and the read succeeded. The descriptor is closed on every
  // path after a successful open.
  return content;
}

// The key file holds "KT3_CIPHER_KEY=<hex>" and "KT3_CIPHER_INCREMENT=<hex>"
// lines (or just the two values, key first); '#' starts a comment.
std::optional<CipherConfig> CipherConfigFromEnvironment(std::string* error) {
  // A non-empty KT3_KEY_FILE wins: the two variables are not consulted then, even if the file
  // lacks a value.
  if (const char* path = std::getenv("KT3_KEY_FILE"); path != nullptr && *path != '\0') {
    const auto text = ReadPrivateTextFile(path, error);
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    std::string keyText, incrementText, line;
    std::vector<std::string> bare;
    while (std::getline(in, line)) {
      // The text from '#' on is dropped before trimming, so "KEY=ab # note" keeps only "KEY=ab".
      line = Trim(line.substr(0, line.find('#')));
      if (line.empty()) continue;
      const auto eq = line.find('=');
      // Lines without '=' supply whitespace-separated words, in order, to the bare list.
      if (eq == std::string::npos) {
        std::istringstream words(line);
        for (std::string w; words >> w;) bare.push_back(w);
        continue;
      }
      const auto name = Trim(line.substr(0, eq));
      const auto value = Trim(line.substr(eq + 1));
      // When a name appears more than once, the later line wins.
      if (name == "KT3_CIPHER_KEY") keyText = value;
      if (name == "KT3_CIPHER_INCREMENT") incrementText = value;
    }
    // Named lines take precedence; bare words only fill a value that no named line supplied, the
    // first bare word for the key and the second for the increment.
    if (keyText.empty() && !bare.empty()) keyText = bare[0];
    if (incrementText.empty() && bare.size() > 1) incrementText = bare[1];
    return Build(keyText, incrementText, error);
  }
  const char* key = std::getenv("KT3_CIPHER_KEY");
  const char* increment = std::getenv("KT3_CIPHER_INCREMENT");
  // With neither variable set, there is no cipher and `error` is untouched. With only one set,
  // Build fails on the empty other value and reports it.
  if (key == nullptr && increment == nullptr) return std::nullopt;
  return Build(key ? key : "", increment ? increment : "", error);
}

}  // namespace kt3sim
