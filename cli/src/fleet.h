// SPDX-License-Identifier: Apache-2.0
// One command on several receivers: each in a thread of its own with its
// own result, the lines printed in the order the receivers were given.
#pragma once

#include <functional>
#include <thread>
#include <vector>

#include "commands/commands.h"
#include "options.h"
#include "receiver_list.h"

namespace kt3::cli {

// The most receivers worked on at the same time unless --jobs says otherwise.
inline constexpr int kDefaultMaxJobs = 256;

struct FleetRun {
  // Starts a worker; the system may refuse (no memory, a thread limit), which
  // it says by throwing std::system_error. Tests put a refusing one here.
  std::function<std::thread(std::function<void()>)> startThread = [](std::function<void()> work) {
    return std::thread(std::move(work));
  };
};

// How many receivers run at once: --jobs, else one thread per receiver up to
// kDefaultMaxJobs.
int JobsFor(const GlobalOptions& options, std::size_t receivers);

// Runs the command once on each receiver and prints one line each (text, a
// table row, or NDJSON), then a summary on stderr. The command's prepare step
// runs first, once: when it refuses, its one message and "none contacted"
// are all that is printed. 0 when every receiver succeeded, 2 when the
// command was refused before any receiver or every one failed on a usage
// error, 128 + the signal when SIGINT, SIGTERM or SIGHUP stopped the run,
// else 1.
int RunOnReceivers(const GlobalOptions& options, const std::vector<ReceiverTarget>& targets,
                   const Command& command, const FleetRun& run = {});

// An error as kt3ctl prints it: "kt3ctl: " and the message.
std::string ErrorLine(const std::string& message);

}  // namespace kt3::cli
