// SPDX-License-Identifier: Apache-2.0
// Only one console per user session: an advisory lock on a file named after
// the guard's GUID in the user's runtime directory. The lock goes with the
// process, so a crashed console never blocks the next start.
#pragma once

#include <string>

#include "kt3console/ui.h"

namespace kt3console {

inline constexpr const char* kInstanceGuardName = "{3F2A9C51-7B04-4E6D-A1C8-5D92E0B7F413}";
inline constexpr const char* kAlreadyRunningMessage = "KT3 Management Console already running";
inline constexpr const char* kAlreadyRunningTitle = "KT3 Management Console";

class SingleInstanceGuard {
 public:
  // `directory` empty: XDG_RUNTIME_DIR, else a private folder of this user
  // in $TMPDIR or /tmp ("kt3-console-<uid>", created with mode 0700), else,
  // when another user holds that name, "kt3-console" in the user's cache
  // folder ($XDG_CACHE_HOME or ~/.cache).
  explicit SingleInstanceGuard(const std::string& directory = {});
  ~SingleInstanceGuard();  // releases the lock
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  // True when another process holds the lock. A lock file that cannot be
  // opened at all does not stop the console; it runs without the guard.
  bool alreadyExists() const { return alreadyExists_; }
  const std::string& path() const { return path_; }
  // Not empty when the lock file or its folder belongs to another user or
  // may be changed by others: the guard cannot be trusted, and says why.
  const std::string& problem() const { return problem_; }

 private:
  std::string path_;
  std::string problem_;
  int fd_ = -1;
  bool alreadyExists_ = false;
};

// The start of the process: false (after the warning) when another console
// runs, or when the guard's file is not safely ours.
bool CheckSingleInstance(const SingleInstanceGuard& guard, Ui& ui);

}  // namespace kt3console
