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
  // With the library's result code that ended the command.
  CommandError(int exitCode, const std::string& message, ResultCode code)
      : std::runtime_error(message), exitCode_(exitCode), code_(code) {}
  int exitCode() const { return exitCode_; }
  // The library's code, or -1 when the failure has none of its own.
  ResultCode code() const { return code_; }

 private:
  int exitCode_;
  ResultCode code_ = kFailure;
};

// `text` with every byte that is no printable ASCII (and the backslash) shown
// as \xNN, for echoing what came from a file or a command line.
std::string Printable(const std::string& text);

[[noreturn]] void ThrowUsage(const std::string& message);

// "error 0x400C: <meaning>", with an optional second line of advice.
std::string LibraryErrorText(ResultCode code);
[[noreturn]] void ThrowLibraryError(ResultCode code, const std::string& advice = {});

}  // namespace kt3::cli
