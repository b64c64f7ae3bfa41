// SPDX-License-Identifier: Apache-2.0
// Files the console and kt3ctl read and write for the operator
// (configuration backups and loads, firmware images, kt3ctl's input files,
// exported history) and the time stamps they carry.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace kt3console {

// Why a file was not read.
enum class FileRefusal {
  None,
  CannotOpen,  // missing, not permitted, ...: `error` says which
  Directory,
  NotRegular,  // a device, FIFO or socket
  NotPrivate,  // group or others may read or write it (FileLimits::ownerOnly)
  TooLarge,
  CannotRead,  // a read failed: `error` says why
  Changed,     // it grew while it was read
};

struct FileLimits {
  std::size_t maxBytes = 0;
  bool ownerOnly = false;  // for secrets
};

struct FileContent {
  std::string bytes;
  FileRefusal refusal = FileRefusal::None;
  int error = 0;  // errno of CannotOpen and CannotRead
  bool ok() const { return refusal == FileRefusal::None; }
};

// The whole of a regular file of at most `limits.maxBytes`. It is opened
// without waiting, so a FIFO named as the file is refused instead of hanging
// the reader; the opened file itself is judged (kind, mode, size) before a
// byte is read, so it cannot be swapped after the check; and it is read into
// one buffer sized once, wiped when the read is refused, so that a secret is
// never left behind in a released copy.
FileContent ReadRegularFile(const std::string& path, const FileLimits& limits);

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
