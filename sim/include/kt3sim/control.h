// SPDX-License-Identifier: Apache-2.0
// Run-time faults for a running simulator, as text lines (the kt3-sim control
// socket takes these; tests may call ApplyControlLine directly). The lines
// and their commands are listed in kControlHelp, which kt3-sim's --help and
// the "help" line print too.
#pragma once

#include <string>

#include "kt3sim/simulator.h"

namespace kt3sim {

extern const char* const kControlHelp;

std::string ApplyControlLine(Simulator& simulator, const std::string& line);

}  // namespace kt3sim
