// SPDX-License-Identifier: Apache-2.0
// The text commands of the control socket, without sockets of their own.
#include "kt3sim/control.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(SimControl, LinesSetFaultsAndStateOrExplainWhyNot) {
  // Control lines name a receiver by ip, by "#index" or as "all", and answer "ok" or a text
  // starting "error: ".
  kt3sim::Simulator sim;
  kt3sim::ReceiverConfig rx;
  rx.ip = {127, 0, 0, 2};
  rx.statusIntervalMs = 0;
  kt3sim::ReceiverId id = 0;
  try {
    id = sim.AddReceiver(rx);
  } catch (const std::runtime_error& e) {
    GTEST_SKIP() << "cannot bind 127.0.0.2 here: " << e.what();
  }
  EXPECT_EQ(kt3sim::ApplyControlLine(sim, "127.0.0.2 drop 0.25 42"), "ok");
  EXPECT_EQ(kt3sim::ApplyControlLine(sim, "#0 corrupt-echo 2 5"), "ok");
  EXPECT_EQ(kt3sim::ApplyControlLine(sim, "all status off"), "ok");
  EXPECT_EQ(kt3sim::ApplyControlLine(sim, "127.0.0.2 refuse-auth on"), "ok");
  EXPECT_EQ(kt3sim::ApplyControlLine(sim, "127.0.0.2 mac 02-A7-3C-00-00-99"), "ok");
  // Faults is read back after all five lines, so each line set its own field without clearing the
  // others.
  auto f = sim.Faults(id);
  EXPECT_DOUBLE_EQ(f.dropReplyFraction, 0.25);
  EXPECT_EQ(f.seed, 42u);
  EXPECT_EQ(f.corruptEchoes, 2);
  EXPECT_EQ(f.corruptOffset, 5);
  EXPECT_TRUE(f.statusStopped);
  EXPECT_TRUE(f.refuseAuthenticated);
  EXPECT_EQ(sim.State(id).mac[5], 0x99);

  // Large negative lengths and duplicate counts in range are taken; the list below shows where
  // they stop.
  EXPECT_EQ(kt3sim::ApplyControlLine(sim, "#0 wrong-length -1 -65507"), "ok");
  EXPECT_EQ(kt3sim::ApplyControlLine(sim, "#0 duplicate 100"), "ok");
  EXPECT_EQ(sim.Faults(id).wrongLengthDelta, -65507);
  EXPECT_EQ(sim.Faults(id).duplicateReplies, 100);

  // lock off clears both signal and data lock. data-lock off after lock on clears data lock alone.
  EXPECT_EQ(kt3sim::ApplyControlLine(sim, "#0 lock off"), "ok");
  EXPECT_FALSE(sim.State(id).tuning.signalLock);
  EXPECT_FALSE(sim.State(id).tuning.dataLock);
  EXPECT_EQ(kt3sim::ApplyControlLine(sim, "#0 lock on"), "ok");
  EXPECT_EQ(kt3sim::ApplyControlLine(sim, "#0 data-lock off"), "ok");
  EXPECT_TRUE(sim.State(id).tuning.signalLock);
  EXPECT_FALSE(sim.State(id).tuning.dataLock);
  EXPECT_EQ(kt3sim::ApplyControlLine(sim, "#0 lock on"), "ok");
  // lock on puts the AGC level back to its TuningState default.
  EXPECT_EQ(sim.State(id).tuning.agcLevel, kt3sim::TuningState{}.agcLevel);

  EXPECT_EQ(kt3sim::ApplyControlLine(sim, "#0 clear"), "ok");
  EXPECT_FALSE(sim.Faults(id).statusStopped);
  // The kind was never set in rx, so show reports the default kind 12, and prints the MAC with
  // colons although it was given with dashes.
  EXPECT_EQ(kt3sim::ApplyControlLine(sim, "#0 show").rfind("ok 127.0.0.2 kind 12 mac 02:A7:3C:", 0), 0u);

  // Each line must answer with a text starting "error: ": empty input, unknown receivers,
  // out-of-range or malformed values, missing arguments, and counts or sizes too big.
  for (const char* bad :
       {"", "127.0.0.2", "127.0.0.9 drop 0.1", "#7 clear", "#0 drop 2", "#0 boot-fail 8001", "#0 mac 02-A7",
        "#0 status maybe", "#0 lock", "#0 data-lock sometimes", "#0 explode",
        // Values that would overflow a count or allocate gigabytes per reply.
        "#0 duplicate 2147483647", "#0 wrong-length 1 -2147483648", "#0 wrong-length 1 2147483647",
        "#0 wrong-length -2 1", "#0 corrupt-echo -5", "#0 delay 2147483647", "#0 interval 2147483647"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(kt3sim::ApplyControlLine(sim, bad).rfind("error: ", 0), 0u);
  }

  // "help" lists every command with its arguments; each one listed exists.
  const std::string help = kt3sim::ApplyControlLine(sim, "help");
  EXPECT_EQ(help.rfind("ok Control lines: ", 0), 0u) << help;
  std::istringstream lines(help);
  int listed = 0;
  for (std::string line; std::getline(lines, line);) {
    // Only lines starting with two spaces list a command, whose first word is the command name.
    if (line.rfind("  ", 0) != 0) continue;
    std::istringstream words(line);
    std::string command;
    words >> command;
    ++listed;
    // Sent with no arguments, a listed command may fail on its arguments but must not be unknown.
    EXPECT_EQ(kt3sim::ApplyControlLine(sim, "#0 " + command).find("unknown command"), std::string::npos)
        << command;
  }
  EXPECT_EQ(listed, 16);
}

}  // namespace
