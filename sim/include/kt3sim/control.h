// SPDX-License-Identifier: Apache-2.0
// Run-time faults for a running simulator, as text lines (the kt3-sim control
// socket takes these; tests may call ApplyControlLine directly). The lines
// and their commands are listed in kControlHelp, which kt3-sim's --help and
// the "help" line print too.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "kt3sim/simulator.h"

namespace kt3sim {

extern const char* const kControlHelp;

std::string ApplyControlLine(Simulator& simulator, const std::string& line);

// Answers control lines on UDP `port` of 127.0.0.1 (never another address)
// until `stop` is set; checks it at least every 200 ms. Every line and its
// answer, and a port that cannot be bound, go to `print`.
void ServeControlPort(Simulator& simulator, std::uint16_t port, const std::atomic<bool>& stop,
                      const std::function<void(const std::string&)>& print);

}  // namespace kt3sim
