// SPDX-License-Identifier: Apache-2.0
// What commands print on stdout: JSON with --json, otherwise text in the
// console's formats ("%u (0x%x)" for PIDs, "a.b.c.d" and ":port").
#pragma once

#include <optional>
#include <string>

#include "json/json_fields.h"
#include "options.h"

namespace kt3::cli {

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
