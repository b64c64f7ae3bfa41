// SPDX-License-Identifier: Apache-2.0
#include "trace.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "json/json_fields.h"

namespace kt3::cli {

namespace {

// Local wall-clock time as HH:MM:SS.mmm; the milliseconds are the epoch count modulo 1000, so an
// instant 1,700,000,000,042 ms after the epoch ends in ".042".
std::string TimeOfDay() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return text;
}

}  // namespace

std::string FormatTraceLine(const TraceEvent& event) {
  std::string line = TimeOfDay();
  line += event.direction == TraceDirection::Sent ? " sent " : " recv ";
  line += FormatIpv4(event.peer) + ":" + std::to_string(event.peerPort);
  line += " local " + std::to_string(event.localPort);
  line += " " + std::to_string(event.length) + " bytes:";
  // The null test sits in the loop condition, so a null data pointer still prints the header with
  // its byte count but no bytes.
  for (std::size_t i = 0; event.data != nullptr && i < event.length; ++i) {
    char hex[4];
    // Each byte becomes a space and two uppercase hex digits; hex holds those three characters
    // plus the terminator.
    std::snprintf(hex, sizeof hex, " %02X", event.data[i]);
    line += hex;
  }
  return line;
}

void PrintTrace(const TraceEvent& event) { std::cerr << FormatTraceLine(event) << '\n' << std::flush; }

}  // namespace kt3::cli
