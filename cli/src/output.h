// SPDX-License-Identifier: Apache-2.0
// What commands print on stdout: JSON with --json, otherwise text in the
// console's formats ("%u (0x%x)" for PIDs, "a.b.c.d" and ":port").
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "json/json_fields.h"
#include "options.h"

namespace kt3::cli {

// Where a command's output goes: standard output, or, while a receiver of
// several is being worked on, that receiver's own capture.
struct CapturedOutput {
  std::string text;
  std::optional<Json> json;  // what --json would have printed
};
// Sends this thread's output into `capture` until the scope ends.
class CaptureScope {
 public:
  explicit CaptureScope(CapturedOutput& capture);
  ~CaptureScope();
  CaptureScope(const CaptureScope&) = delete;
  CaptureScope& operator=(const CaptureScope&) = delete;

 private:
  CapturedOutput* previous_;
};
// Standard output, or the capture of this thread.
std::ostream& Out();

void PrintJson(const Json& json);
std::string RenderText(const Json& json);
// JSON or text, as the options say.
void Emit(const GlobalOptions& options, const Json& json);
// A one-line confirmation of a write; JSON output stays empty, the exit
// status tells the result.
void Confirm(const GlobalOptions& options, const std::string& text);

// Flushes and closes standard output at the end of a run. A full disk, a
// closed pipe or any other write error is the text to report; nothing when
// everything written arrived.
std::optional<std::string> FinishStandardOutput();

}  // namespace kt3::cli
