// SPDX-License-Identifier: Apache-2.0
// The receivers kt3-sim starts with: "--receiver key=value,..." texts and the
// JSON file of --config. Both come from people and scripts, so every value is
// checked and a bad one is a LaunchError naming it.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "kt3sim/simulator.h"

namespace kt3sim {

struct LaunchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Far above any real list of receivers, and no deeper than its form.
inline constexpr std::size_t kMaxConfigFileBytes = 1024 * 1024;
inline constexpr int kMaxConfigDepth = 8;

ReceiverConfig ParseReceiverSpec(const std::string& spec);

// The receivers of a JSON configuration and its timing values (written into
// `config`). `ownerOnly`: the file may be read by its owner only, which a
// file holding passwords must be.
std::vector<ReceiverConfig> ParseConfigText(const std::string& text, bool ownerOnly, SimulatorConfig& config);

// Reads and parses the --config file: a regular file no larger than
// kMaxConfigFileBytes (a FIFO or device is refused without waiting on it).
std::vector<ReceiverConfig> ReadConfigFile(const std::string& path, SimulatorConfig& config);

}  // namespace kt3sim
