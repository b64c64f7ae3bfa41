// SPDX-License-Identifier: Apache-2.0
// Where receiver passwords come from. They are never taken as a plain
// argument (other users can read command lines) and never printed.
#pragma once

#include <optional>
#include <string>

namespace kt3::cli {

inline constexpr const char* kPasswordVariable = "KT3_PASSWORD";
inline constexpr const char* kNewPasswordVariable = "KT3_NEW_PASSWORD";
// The receivers keep at most this many characters.
inline constexpr std::size_t kMaxPasswordLength = 8;

// A password file holds one short line; anything larger is not one.
inline constexpr std::size_t kMaxPasswordFileBytes = 4096;

// --password-file (first line, of a regular file only its owner may read), else KT3_PASSWORD, else a prompt
// without echo when stdin is a terminal; nothing when none of them is available.
std::optional<std::string> ObtainPassword(const std::string& passwordFile);

// KT3_NEW_PASSWORD, else asked twice without echo on a terminal.
std::string ObtainNewPassword();

bool StdinIsTerminal();
// Prompts on stderr and reads one line from stdin with echo switched off.
std::string PromptWithoutEcho(const char* prompt);

// The text up to the first line end, without it.
std::string FirstLine(const std::string& text);

// Overwrites the characters before the string is released.
void Scrub(std::string& secret);

}  // namespace kt3::cli
