// SPDX-License-Identifier: Apache-2.0
// Opening by discovery. Each run listens for about 12 to 15 s, so it has an
// executable of its own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kt3sim/simulator.h"
#include "run_kt3ctl.h"
#include "sim_receivers.h"

namespace kt3::cli::testing {
namespace {

using Json = nlohmann::ordered_json;

// Without --ip a command opens the one receiver discovery finds; with
// several it lists them and asks for --ip, unless --mac picks one.
TEST(Kt3ctlDiscovery, OpensTheOneReceiverFoundOrAsksForAnAddress) {
  kt3sim::Simulator sim;
  for (std::uint8_t lastOctet : {2, 3}) {
    sim.AddReceiver(kt3sim::testing::LoopbackReceiver(4, lastOctet, 6516, ""));
  }
  sim.Start();

  const RunResult several = RunKt3ctl({"status", "--json", "--bind-address", "127.0.0.1"});
  EXPECT_EQ(several.exitStatus, 2);
  EXPECT_NE(several.err.find("choose one with --ip"), std::string::npos) << several.err;
  EXPECT_NE(several.err.find("127.0.0.3  02:A7:3C:00:00:03"), std::string::npos) << several.err;

  const RunResult picked =
      RunKt3ctl({"status", "--json", "--mac", "02-A7-3C-00-00-03", "--bind-address", "127.0.0.1"});
  ASSERT_EQ(picked.exitStatus, 0) << picked.err;
  EXPECT_EQ(Json::parse(picked.out)["receiverIp"], "127.0.0.3");
}

}  // namespace
}  // namespace kt3::cli::testing
