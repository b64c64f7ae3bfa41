// SPDX-License-Identifier: Apache-2.0
// The exporter's log on stderr, which the journal keeps: one line an event,
// in logfmt or JSON, below a level chosen at start.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kt3exporter {

enum class LogLevel { Error = 0, Warn = 1, Info = 2, Debug = 3 };
enum class LogFormat { Logfmt, Json };

std::optional<LogLevel> ParseLogLevel(std::string_view text);
std::optional<LogFormat> ParseLogFormat(std::string_view text);

using LogField = std::pair<std::string_view, std::string>;

// One line: time, level, msg, then the fields; every value quoted where the
// format needs it and control characters escaped.
std::string FormatLogLine(LogFormat format, std::string_view time, LogLevel level, std::string_view message,
                          std::initializer_list<LogField> fields);

class Logger {
 public:
  Logger(LogLevel level, LogFormat format, std::FILE* out = stderr) : level_(level), format_(format), out_(out) {}
  bool Enabled(LogLevel level) const { return level <= level_; }
  void Log(LogLevel level, std::string_view message, std::initializer_list<LogField> fields = {});

 private:
  LogLevel level_;
  LogFormat format_;
  std::FILE* out_;
  std::mutex lock_;
};

}  // namespace kt3exporter
