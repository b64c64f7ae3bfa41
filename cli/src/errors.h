// SPDX-License-Identifier: Apache-2.0
// Exit statuses and the errors that end a command with one of them.
#pragma once

#include <stdexcept>
#include <string>

#include "kt3comm/result_codes.h"

namespace kt3::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitLibraryFailure = 1;
inline constexpr int kExitUsage = 2;

// Ends the command; main prints the message on stderr and exits with `exitCode`.
class CommandError : public std::runtime_error {
 public:
  CommandError(int exitCode, const std::string& message) : std::runtime_error(message), exitCode_(exitCode) {}
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

[[noreturn]] void ThrowUsage(const std::string& message);

// "error 0x400C: <meaning>", with an optional second line of advice.
std::string LibraryErrorText(ResultCode code);
[[noreturn]] void ThrowLibraryError(ResultCode code, const std::string& advice = {});

}  // namespace kt3::cli
