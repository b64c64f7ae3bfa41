// SPDX-License-Identifier: Apache-2.0
// Commands against a receiver that loses replies, and each exchange pattern
// once at the protocol's own timings.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "commands_fixture.h"
#include "kt3comm/kinds.h"

namespace kt3test {
namespace {

using namespace kt3;

// One command with the check that the receiver really holds what a
// successful call claims.
struct Step {
  // Label used only in the failure message, so a step that breaks can be told apart from the
  // others.
  const char* name;
  // Sends the command for one round; each round writes different values, so a value left over from
  // an earlier round cannot satisfy the check.
  std::function<ResultCode(int round)> run;
  // Consulted only after run returned kSuccess, against the simulator's state, to test that what
  // the call claims was written is really held.
  std::function<bool(const kt3sim::ReceiverState&, int round)> held;
};

class LossyReceiver : public SimTest, public ::testing::WithParamInterface<unsigned> {
 protected:
  // Builds the command list for one kind: three steps every kind gets, then extra steps only for
  // kKindIota, kKindLambda or kKindSigma; kind 12 ends up with eight steps.
  std::vector<Step> StepsFor(unsigned kind) {
    std::vector<Step> steps;
    steps.push_back({"pid table",
                     [this, kind](int round) {
                       PidTable table;
                       // The layout picks the variant alternative: the masks layout marks the
                       // entry with a type, the list layout counts entries instead.
                       if (PidLayoutOfKind(kind) == PidLayout::Masks) {
                         PidTableMasks t;
                         t.pids.fill(kEmptyPid);
                         // Round 3 writes PID 0x103, which the check below looks for.
                         t.pids[0] = static_cast<std::uint16_t>(0x100 + round);
                         t.pidTypes[0] = 1;
                         table = t;
                       } else {
                         PidTableList t;
                         t.pids.fill(kEmptyPid);
                         t.pids[0] = static_cast<std::uint16_t>(0x100 + round);
                         t.pidCount = 1;
                         table = t;
                       }
                       return SetPidTable(handle_, table);
                     },
                     [](const kt3sim::ReceiverState& s, int round) {
                       // Only the low 13 bits of each stored word are compared, so anything the
                       // receiver keeps above them does not spoil the match.
                       return std::any_of(s.pidTable.pidWords.begin(), s.pidTable.pidWords.end(),
                                          [&](std::uint16_t w) { return (w & 0x1FFF) == 0x100 + round; });
                     }});
    steps.push_back({"tuning",
                     [this](int round) {
                       TuningSettings t;
                       // Round 2 sends symbol rate 22.0 and L-band 1140.0, which must be held as
                       // 22000 and 11400: scaled by 1000 and 10.
                       t.symbolRate = 20.0F + static_cast<float>(round);
                       t.lbandFrequency = 1100.0F + 20.0F * static_cast<float>(round);
                       t.lnbPower = 1;
                       return SetTuning(handle_, t);
                     },
                     [](const kt3sim::ReceiverState& s, int round) {
                       return s.tuning.symbolRateKsps == 20000 + 1000 * round &&
                              s.tuning.lbandFrequency == 11000 + 200 * round;
                     }});
    steps.push_back({"network flags",
                     [this](int round) {
                       NetworkSettings n;
                       n.receiverIp = {127, 0, 0, 2};
                       n.subnetMask = {255, 0, 0, 0};
                       n.defaultGateway = {127, 0, 0, 1};
                       n.statusDestinationIp = {127, 0, 0, 1};
                       n.statusDestinationPort = 6516;
                       n.listenPort = 6516;
                       // Alternates 0 and 1, so the filter flips every round; the check reads it
                       // back from bit 2 of networkFlags.
                       n.igmpFilter = static_cast<std::uint8_t>(round % 2);
                       return SetNetworkSettings(handle_, n);
                     },
                     [](const kt3sim::ReceiverState& s, int round) {
                       return ((s.network.networkFlags >> 2) & 1) == round % 2;
                     }});
    if (kind == kKindIota) {
      steps.push_back(
          {"pat",
           [this](int round) {
             PatTable pat;
             pat.programNumbers[0] = static_cast<std::uint16_t>(round + 1);
             return SetPat(handle_, pat);
           },
           [](const kt3sim::ReceiverState& s, int round) { return s.pat.programNumbers[0] == round + 1; }});
      steps.push_back(
          {"cam programs",
           [this](int round) {
             CamProgramList list;
             list.camPrograms[0] = static_cast<std::uint16_t>(100 + round);
             return SetCamPrograms(handle_, list);
           },
           [](const kt3sim::ReceiverState& s, int round) { return s.cam.programs[0] == 100 + round; }});
      steps.push_back(
          {"cam watchdog",
           [this](int round) { return SetCamWatchdog(handle_, static_cast<std::int16_t>(round + 3)); },
           [](const kt3sim::ReceiverState& s, int round) { return s.cam.watchdog == round + 3; }});
      steps.push_back({"traps",
                       [this](int round) {
                         TrapSettings t;
                         t.monitoringInterval = static_cast<std::uint16_t>(round + 1);
                         return SetTraps(handle_, t);
                       },
                       [](const kt3sim::ReceiverState& s, int round) {
                         return s.traps.monitoringInterval == round + 1;
                       }});
      steps.push_back({"pat read",
                       [this](int round) {
                         PatTable pat;
                         const ResultCode r = GetPat(handle_, pat);
                         // A read that succeeds but returns another program number than this
                         // round's is turned into kFailure, so it drops out of the success count;
                         // if this round's PAT write failed, the read may see the previous round's
                         // value and also counts as a failure.
                         return r == kSuccess && pat.programNumbers[0] != round + 1 ? kFailure : r;
                       },
                       [](const kt3sim::ReceiverState&, int) { return true; }});
    }
    if (kind == kKindLambda) {
      steps.push_back({"fixed keys",
                       [this](int round) {
                         FixedKeyTable keys;
                         keys.keyPids.fill(kEmptyPid);
                         keys.keyPids[0] = static_cast<std::uint16_t>(0x40 + round);
                         keys.keys[0][0] = static_cast<std::uint8_t>(round);
                         return SetFixedKeys(handle_, keys);
                       },
                       [](const kt3sim::ReceiverState& s, int round) {
                         return s.fixedKeys[0].pidWord == 0x40 + round && s.fixedKeys[0].key[0] == round;
                       }});
    }
    if (kind == kKindSigma) {
      steps.push_back(
          {"ip remap",
           [this](int round) {
             IpRemapTable t;
             t.remapEnabled = 1;
             t.rules[0] = {
                 1, static_cast<std::uint8_t>(round + 1), {10, 0, 0, 1}, {10, 0, 0, 2}, {255, 255, 255, 255}};
             return SetIpRemapTable(handle_, t);
           },
           [](const kt3sim::ReceiverState& s, int round) { return s.ipRemap.rules[0].ttl == round + 1; }});
    }
    return steps;
  }
};

TEST_P(LossyReceiver, CommandsSucceedAndNeverClaimAnUnconfirmedWrite) {
  const unsigned kind = GetParam();
  LibrarySettings settings = FastSettings();
  // A short reply wait keeps each lost reply cheap, since with dropped replies many exchanges wait
  // out attempts.
  settings.timing.replyWaitMs = 60;
  ASSERT_TRUE(Open(kind, false, settings));
  kt3sim::ReceiverFaults faults;
  // About three replies in ten are dropped; the fixed seed keeps the drop pattern the same from
  // run to run.
  faults.dropReplyFraction = 0.3;
  faults.seed = 20261212;
  SetFaults(faults);

  const std::vector<Step> steps = StepsFor(kind);
  constexpr int kRounds = 5;
  // Feeds the closing 90 % threshold: for kind 12, 8 steps over 5 rounds make 40 calls, of which
  // at least 36 must succeed.
  int calls = 0;
  int successes = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (const Step& step : steps) {
      ++calls;
      const ResultCode r = step.run(round);
      // A failed call may or may not have reached the receiver, so only successes are checked: the
      // rule under test is that a success is never claimed for a write the receiver lacks.
      if (r != kSuccess) continue;
      ++successes;
      EXPECT_TRUE(step.held(State(), round))
          << step.name << " reported success in round " << round << " but the receiver does not hold it";
    }
  }
  // Shows the faults really fired; with no drops the test would pass without exercising retries.
  EXPECT_GT(sim_.Counters(id_).repliesDropped, 0U);
  // Four attempts per exchange make a lost command rare, not impossible.
  EXPECT_GE(successes * 10, calls * 9) << successes << " of " << calls;
}

// Each kind becomes its own test case, named for example Kind12.
INSTANTIATE_TEST_SUITE_P(Kinds, LossyReceiver, ::testing::Values(12u, 13u, 15u, 4u),
                         [](const auto& info) { return "Kind" + std::to_string(info.param); });

// ---------------------------------------------------------------- default timings

TEST_F(SimTest, EachExchangePatternAtTheDefaultTimings) {
  // Uses DefaultSettings instead of FastSettings, so each exchange pattern runs once at the
  // library's normal waits against the simulator.
  ASSERT_TRUE(Open(kKindIota, false, DefaultSettings()));
  PatTable pat;
  pat.programNumbers[0] = 42;
  EXPECT_EQ(SetPat(handle_, pat), kSuccess);  // table write
  PatTable back;
  EXPECT_EQ(GetPat(handle_, back), kSuccess);  // table read
  EXPECT_EQ(back.programNumbers[0], 42);
  TuningSettings t;
  t.symbolRate = 30.0F;
  t.lbandFrequency = 1500.0F;
  EXPECT_EQ(SetTuning(handle_, t), kSuccess);  // echo write with status waits
  CamProgramList list;
  list.camPrograms[0] = 7;
  EXPECT_EQ(SetCamPrograms(handle_, list), kSuccess);  // table write with a status request
  EXPECT_EQ(RebootReceiver(handle_), kSuccess);        // plain retried echo write
}

}  // namespace
}  // namespace kt3test
