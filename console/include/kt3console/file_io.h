// SPDX-License-Identifier: Apache-2.0
// Files the console and kt3ctl write for the operator (configuration backups,
// exported history) and the time stamps they carry.
#pragma once

#include <chrono>
#include <string>

namespace kt3console {

// Writes `content` to a temporary file beside `path` and renames it over
// `path`, so that a failure never leaves half a file; false on any failure
// (and `path` is untouched, no temporary file is left, and errno says why).
// A replaced file keeps its permissions without set-id bits; a new one gets
// what the umask allows. A termination signal during the write takes effect
// once the temporary file is gone.
bool WriteFileAtomically(const std::string& path, const std::string& content);

// A file-size limit (ulimit -f) would otherwise end the process in the middle
// of a write; ignored, the write fails with EFBIG and is reported.
void IgnoreFileSizeLimitSignal();

// "2026-12-13T04:17:47.123Z": UTC with milliseconds, the same in every locale
// and time zone, so that feeds and exports from different hosts line up.
std::string FormatIsoTime(std::chrono::system_clock::time_point time);

}  // namespace kt3console
