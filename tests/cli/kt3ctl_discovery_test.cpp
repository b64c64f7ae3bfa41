// SPDX-License-Identifier: Apache-2.0
// kt3ctl discover. Discovery listens for about 12 to
// 15 s whatever it finds, so these runs live apart from the other commands.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kt3sim/simulator.h"
#include "run_kt3ctl.h"
#include "sim_receivers.h"

namespace kt3::cli::testing {
namespace {

using Json = nlohmann::ordered_json;

TEST(Kt3ctlDiscovery, ListsEveryReceiverSortedAndSaysWhyNoneWasFound) {
  kt3sim::Simulator sim;
  // Added out of address order; the list comes back sorted.
  for (std::uint8_t lastOctet : {10, 2, 3}) {
    sim.AddReceiver(kt3sim::testing::LoopbackReceiver(lastOctet == 3 ? 4 : 11, lastOctet, 8309, ""));
  }
  sim.Start();

  const RunResult found = RunKt3ctl({"discover", "--json", "--bind-address", "127.0.0.1"});
  ASSERT_EQ(found.exitStatus, 0) << found.err;
  const Json list = Json::parse(found.out);
  ASSERT_EQ(list.size(), 3u) << found.out;
  EXPECT_EQ(list[0], (Json{{"ip", "127.0.0.2"},
                           {"mac", "02:A7:3C:00:00:02"},
                           {"statusPort", 8309},
                           {"kind", 11},
                           {"kindName", "KT3 Epsilon"}}));
  EXPECT_EQ(list[1]["kindName"], "KT3 Gamma");
  EXPECT_EQ(list[2]["ip"], "127.0.0.10");

  // The text form is a receivers file: discovery's output feeds any command.
  const RunResult text = RunKt3ctl({"discover", "--bind-address", "127.0.0.1"});
  ASSERT_EQ(text.exitStatus, 0) << text.err;
  EXPECT_EQ(text.out,
            "127.0.0.2  02:A7:3C:00:00:02  8309  # kind 11 KT3 Epsilon\n"
            "127.0.0.3  02:A7:3C:00:00:03  8309  # kind 4 KT3 Gamma\n"
            "127.0.0.10  02:A7:3C:00:00:0A  8309  # kind 11 KT3 Epsilon\n");
  for (const std::string& listing : {text.out, found.out}) {
    RunOptions piped;
    piped.stdinText = listing;
    const RunResult status = RunKt3ctl({"status", "--receivers", "-", "--bind-address", "127.0.0.1"}, piped);
    EXPECT_EQ(status.exitStatus, 0) << status.err;
    EXPECT_NE(status.err.find("3 receivers: 3 succeeded, 0 failed"), std::string::npos) << status.err;
  }

  // Nothing arrives on this address, as with a firewall in the way; a
  // command without --ip then has no receiver to open.
  const RunResult nothing = RunKt3ctl({"status", "--bind-address", "127.0.0.7"});
  EXPECT_EQ(nothing.exitStatus, 1);
  EXPECT_NE(nothing.err.find("6516, 8309, 8565, 8821, 9077, 9333, 13429, 17525, 17781, 18037"),
            std::string::npos)
      << nothing.err;
  EXPECT_NE(nothing.err.find("firewall"), std::string::npos);
}

}  // namespace
}  // namespace kt3::cli::testing
