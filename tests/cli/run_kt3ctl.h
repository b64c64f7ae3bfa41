// Runs the kt3ctl binary as a child process with a controlled environment
// and collects its exit status and output.
#pragma once

#include <map>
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
};

RunResult RunKt3ctl(const std::vector<std::string>& args, const RunOptions& options = {});

// A file in the test's temporary folder holding `text`; returns its path.
std::string WriteTempFile(const std::string& name, const std::string& text);

}  // namespace kt3::cli::testing
