// SPDX-License-Identifier: Apache-2.0
#include "log.h"

#include <chrono>
#include <ctime>

namespace kt3exporter {
namespace {

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Error:
      return "error";
    case LogLevel::Warn:
      return "warn";
    case LogLevel::Info:
      return "info";
    case LogLevel::Debug:
      return "debug";
  }
  // Reached only for a value outside the four levels.
  return "info";
}

// JSON's string escapes; logfmt takes the same inside its quotes.
void AppendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F || byte >= 0x80) {
          // Bytes beyond ASCII may be no UTF-8 at all: written as escapes
          // they keep every line valid JSON.
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
}

bool NeedsQuotes(std::string_view value) {
  if (value.empty()) return true;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Quoting is needed for empty text, spaces and control bytes, quotes, '=', backslashes and
    // anything from 0x7F up; otherwise the value is written bare.
    if (byte <= ' ' || c == '"' || c == '=' || c == '\\' || byte >= 0x7F) return true;
  }
  return false;
}

void AppendLogfmt(std::string& line, std::string_view key, std::string_view value) {
  // Every pair after the first is separated by one space.
  if (!line.empty()) line += ' ';
  line += key;
  line += '=';
  if (NeedsQuotes(value)) {
    line += '"';
    AppendEscaped(line, value);
    line += '"';
  } else {
    line += value;
  }
}

void AppendJson(std::string& line, std::string_view key, std::string_view value) {
  // A line longer than "{" already holds a pair, so a comma comes first.
  line += line.size() > 1 ? ",\"" : "\"";
  AppendEscaped(line, key);
  line += "\":\"";
  AppendEscaped(line, value);
  line += '"';
}

std::string Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Only the sub-second part is taken here, since strftime prints whole seconds.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  // gmtime_r is the POSIX reentrant form, so Now can run on several threads at once.
  gmtime_r(&seconds, &utc);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  // Appends milliseconds and "Z" right after the strftime output, giving an ISO 8601 UTC time.
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis));
  return text;
}

}  // namespace

std::optional<LogLevel> ParseLogLevel(std::string_view text) {
  for (const LogLevel level : {LogLevel::Error, LogLevel::Warn, LogLevel::Info, LogLevel::Debug}) {
    // Only the exact lowercase names match; "INFO" or "warning" yield nothing.
    if (text == LevelName(level)) return level;
  }
  return std::nullopt;
}

std::optional<LogFormat> ParseLogFormat(std::string_view text) {
  if (text == "logfmt") return LogFormat::Logfmt;
  if (text == "json") return LogFormat::Json;
  return std::nullopt;
}

std::string FormatLogLine(LogFormat format, std::string_view time, LogLevel level, std::string_view message,
                          std::initializer_list<LogField> fields) {
  std::string line;
  if (format == LogFormat::Json) {
    line = "{";
    AppendJson(line, "time", time);
    AppendJson(line, "level", LevelName(level));
    AppendJson(line, "msg", message);
    // Caller fields follow time, level and msg in the order given; repeated keys are all written.
    for (const auto& [key, value] : fields) AppendJson(line, key, value);
    line += "}";
  } else {
    AppendLogfmt(line, "time", time);
    AppendLogfmt(line, "level", LevelName(level));
    AppendLogfmt(line, "msg", message);
    for (const auto& [key, value] : fields) AppendLogfmt(line, key, value);
  }
  line += '\n';
  return line;
}

void Logger::Log(LogLevel level, std::string_view message, std::initializer_list<LogField> fields) {
  if (!Enabled(level)) return;
  // The line is built before the lock is taken, so only the write and flush are serialized and
  // lines from several threads never interleave.
  const std::string line = FormatLogLine(format_, Now(), level, message, fields);
  const std::lock_guard<std::mutex> guard(lock_);
  std::fwrite(line.data(), 1, line.size(), out_);
  // Flushing each line keeps output visible even if the process ends abruptly.
  std::fflush(out_);
}

}  // namespace kt3exporter
