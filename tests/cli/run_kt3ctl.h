// SPDX-License-Identifier: Apache-2.0
// Runs the kt3ctl binary as a child process with a controlled environment
// and collects its exit status and output.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kt3::cli::testing {

struct RunResult {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

struct RunOptions {
  // Set in the child's environment; every other KT3_ variable is removed,
  // so the tester's own shell cannot change the outcome.
  std::map<std::string, std::string> env;
  std::string stdinText;  // fed through a file, so stdin is never a terminal
  // Where standard output goes instead of being collected (/dev/full).
  std::string stdoutPath;
  // The child's soft limit of open files, when not 0.
  int openFileLimit = 0;
};

RunResult RunKt3ctl(const std::vector<std::string>& args, const RunOptions& options = {});

// A kt3ctl run whose standard output is read while it runs, for commands that
// keep going until stopped.
class RunningKt3ctl {
 public:
  explicit RunningKt3ctl(const std::vector<std::string>& args, const RunOptions& options = {});
  ~RunningKt3ctl();  // kills and reaps a child that still runs
  RunningKt3ctl(const RunningKt3ctl&) = delete;
  RunningKt3ctl& operator=(const RunningKt3ctl&) = delete;

  // The next line of standard output without its newline; nothing when the
  // output ended or no complete line came within `limitMs` (a safety net,
  // not a measurement).
  std::optional<std::string> ReadLine(int limitMs);
  void Signal(int signalNumber);
  // Makes the output pipe as small as the system allows (one page), so that a
  // reader who stops reading fills it with a few lines.
  void ShrinkOutputPipe();
  // True once the unread output has stopped growing for `quietMs` (for a
  // command that writes more often than that: its pipe is full and it is
  // held); false when it did not come to that within `limitMs` (a safety net,
  // not a measurement).
  bool WaitUntilBlockedOnOutput(int limitMs, int quietMs);
  // The exit status once the child has ended, without reading any more of its
  // output; nothing when it still runs after `limitMs` (a safety net).
  std::optional<int> WaitExitUnread(int limitMs);
  // Waits for the end: the exit status, what is left of standard output and
  // the whole of standard error. A child whose output has not ended within
  // `limitMs` (again a safety net) is killed, which shows in its status.
  RunResult Wait(int limitMs);

 private:
  pid_t pid_ = -1;
  int outFd_ = -1;
  std::string pending_;
  std::string errPath_;
};

// A file in the test's temporary folder holding `text`; returns its path.
std::string WriteTempFile(const std::string& name, const std::string& text);

}  // namespace kt3::cli::testing
