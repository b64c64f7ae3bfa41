// SPDX-License-Identifier: Apache-2.0
// One command on several receivers: each in a thread of its own with its
// own result, the lines printed in the order the receivers were given.
#pragma once

#include <functional>
#include <vector>

#include "options.h"
#include "receiver_list.h"

namespace kt3::cli {

struct FleetRun {
  int jobs = 32;                    // receivers worked on at the same time
  bool stopAtFirstFailure = false;  // the rest are reported as not attempted
  // When it says so, the rest are not attempted whatever else is set.
  std::function<bool()> stopWhen;
};

// Runs `action` once per receiver and prints one line each (text or
// NDJSON), then a summary on stderr. 0 when every receiver succeeded, 2 when
// every one failed on a usage error, else 1.
int RunOnReceivers(const GlobalOptions& options, const std::vector<ReceiverTarget>& targets,
                   const std::function<int()>& action, const FleetRun& run);

}  // namespace kt3::cli
