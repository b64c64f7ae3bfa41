// SPDX-License-Identifier: Apache-2.0
// Network and tuning changes against the simulator: the move to another
// address and status port in both modes, tuning of every form, and the
// confirmations that never come.
#include <gtest/gtest.h>

#include "commands_fixture.h"
#include "kt3comm/kinds.h"

namespace kt3test {
namespace {

using namespace kt3;

NetworkSettings MoveTo(const Ipv4& ip, std::uint16_t port) {
  NetworkSettings s;
  s.receiverIp = ip;
  s.subnetMask = {255, 0, 0, 0};
  s.defaultGateway = {127, 0, 0, 1};
  s.statusDestinationIp = {127, 0, 0, 1};
  s.statusDestinationPort = port;
  s.listenPort = port;
  s.igmpFilter = 1;
  return s;
}

// Each parameter pairs a receiver kind with whether it is opened directly (true) or in status mode
// (false).
class NetworkMove : public SimTest, public ::testing::WithParamInterface<std::pair<unsigned, bool>> {};

TEST_P(NetworkMove, FollowsTheReceiverToItsNewAddressAndPort) {
  const auto [kind, direct] = GetParam();
  ASSERT_TRUE(Open(kind, direct));
  const NetworkSettings move = MoveTo({127, 0, 0, 5}, 8309);
  // The checks below follow straight after the call with no wait, so a success must mean the
  // handle and the simulator already hold the new settings.
  ASSERT_EQ(SetNetworkSettings(handle_, move), kSuccess);
  EXPECT_EQ(Device().ip(), move.receiverIp);
  const auto state = State();
  EXPECT_EQ(state.network.ip, (kt3sim::Ipv4{127, 0, 0, 5}));
  EXPECT_EQ(state.network.statusDestinationPort, 8309);
  // The move sets igmpFilter to 1, and the receiver must show it as bit 4 of its network flags.
  EXPECT_EQ(state.network.networkFlags & 4, 4);
  // In status mode the handle must also have moved its status port, and GetStatus succeeding shows
  // that reports now arrive on 8309.
  if (!direct) {
    EXPECT_EQ(Device().statusPort(), 8309);
    StatusRecord status;
    EXPECT_EQ(GetStatus(handle_, status), kSuccess);  // heard on the new port
  }
  PidTable table;
  EXPECT_EQ(GetPidTable(handle_, table), kSuccess);  // commands go to the new address
}

// Kinds 12, 4 and 6 run in status mode, 11 and 9 direct; the name generator turns {11, true} into
// Kind11Direct and {4, false} into Kind4StatusMode.
INSTANTIATE_TEST_SUITE_P(Modes, NetworkMove,
                         ::testing::Values(std::pair{12u, false}, std::pair{4u, false}, std::pair{6u, false},
                                           std::pair{11u, true}, std::pair{9u, true}),
                         [](const auto& info) {
                           return "Kind" + std::to_string(info.param.first) +
                                  (info.param.second ? "Direct" : "StatusMode");
                         });

// With the simulator's reports stopped the change cannot be confirmed, so it must not come back as
// kSuccess.
TEST_F(SimTest, NetworkChangeWithoutStatusIsNotReportedAsDone) {
  ASSERT_TRUE(Open(kKindIota));
  kt3sim::ReceiverFaults faults;
  faults.statusStopped = true;
  SetFaults(faults);
  EXPECT_NE(Device().SetNetworkSettings(MoveTo({127, 0, 0, 6}, 8565)), kSuccess);
}

TEST_F(SimTest, NetworkChangeNotEchoedKeepsTheOldAddress) {
  ASSERT_TRUE(Open(kKindEpsilon, /*direct=*/true));
  kt3sim::ReceiverFaults faults;
  // A fraction of 1.0 drops every reply, so no echo of the network command ever arrives.
  faults.dropReplyFraction = 1.0;
  SetFaults(faults);
  // The receiver takes the change and moves, so later attempts find nobody
  // at the old address: a receive error rather than silence.
  const ResultCode r = Device().SetNetworkSettings(MoveTo({127, 0, 0, 6}, 8565));
  EXPECT_TRUE(r == kEchoNoReply || r == kEchoReceiveError) << FormatResultCode(r);
  EXPECT_EQ(Device().ip(), (Ipv4{127, 0, 0, 2}));
}

// The receiver echoes the change but its reports keep the old settings.
TEST(ScriptedNetwork, StatusThatDoesNotShowTheChangeIsReported) {
  ScriptedReceiver rx(kKindIota);
  rx.Echo(kPortNetwork);
  const ReceiverHandle handle = rx.Open(FastSettings());
  ASSERT_TRUE(handle);
  NetworkSettings same = MoveTo(ScriptedReceiver::kIp, 6516);
  same.defaultGateway = {127, 0, 0, 77};
  // The device call gives the specific code, while the flat interface turns it into kFailure.
  EXPECT_EQ(handle->device->SetNetworkSettings(same), kNetworkReadBackDiffers);
  EXPECT_EQ(SetNetworkSettings(handle, same), kFailure);
}

// A receiver that takes the new settings but keeps answering at its old
// address for a while: direct mode finds it there and still follows it.
TEST(ScriptedNetwork, DirectModeAsksTheOldAddressWhenTheNewOneIsSilent) {
  ScriptedReceiver rx(kKindEpsilon);
  const NetworkSettings move = MoveTo({127, 0, 0, 8}, 8309);
  rx.Answer(kPortNetwork, [&rx, move](const Bytes& d, int) -> std::optional<Bytes> {
    rx.Change([&](kt3sim::ReceiverState& s) {
      s.network.ip = move.receiverIp;  // reported, not yet where it listens
      s.network.defaultGateway = move.defaultGateway;
      s.network.statusDestinationIp = move.statusDestinationIp;
      s.network.statusDestinationPort = move.statusDestinationPort;
      s.network.networkFlags = 4;
    });
    return d;
  });
  const ReceiverHandle handle = rx.Open(FastSettings(), /*direct=*/true);
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->device->SetNetworkSettings(move), kSuccess);
  // Although the receiver was reached at its old address, the handle still adopts the new one.
  EXPECT_EQ(handle->device->ip(), move.receiverIp);
}

TEST(ScriptedNetwork, DirectModeKeepsTheOldAddressWhenNoReportConfirms) {
  ScriptedReceiver rx(kKindEpsilon);
  rx.Echo(kPortNetwork);
  const ReceiverHandle handle = rx.Open(FastSettings(), /*direct=*/true);
  ASSERT_TRUE(handle);
  // Changing the last MAC byte makes every later report come from what the device sees as a
  // different receiver.
  rx.Change([](kt3sim::ReceiverState& s) { s.mac[5] = 0x77; });  // its reports now name another receiver
  EXPECT_EQ(handle->device->SetNetworkSettings(MoveTo({127, 0, 0, 8}, 8309)), kStatusRequestOtherReceiver);
  EXPECT_EQ(handle->device->ip(), ScriptedReceiver::kIp);
}

// ---------------------------------------------------------------- tuning

TuningSettings Tune(float mhz, float msps) {
  // The same LNB settings for every tuning test: power on, high band, local oscillator 10600; only
  // frequency and symbol rate vary.
  TuningSettings t;
  t.lbandFrequency = mhz;
  t.symbolRate = msps;
  t.lnbPower = 1;
  t.bandHigh = 1;
  t.loFrequency = 10600;
  return t;
}

class TuningOnKind : public SimTest, public ::testing::WithParamInterface<std::pair<unsigned, bool>> {};

// Kinds Omega and Upsilon take a 16-bit tuning word rather than a frequency and symbol rate, so
// they are sent 0x0BCD and return early.
TEST_P(TuningOnKind, ConfirmedByTheReceiversReport) {
  const auto [kind, direct] = GetParam();
  ASSERT_TRUE(Open(kind, direct));
  if (kind == kKindOmega || kind == kKindUpsilon) {
    ASSERT_EQ(SetTuning(handle_, std::uint16_t{0x0BCD}), kSuccess);
    EXPECT_EQ(State().tuning.tuningWord, 0x0BCD);
    return;
  }
  ASSERT_EQ(SetTuning(handle_, Tune(1234.56F, 27.5F)), kSuccess);
  const auto state = State();
  // The symbol rate is held in ksps: 27.5 × 1000 = 27500.
  EXPECT_EQ(state.tuning.symbolRateKsps, 27500);
  // The frequency is scaled by ten and rounded: 1234.56 × 10 = 12345.6, held as 12346.
  EXPECT_EQ(state.tuning.lbandFrequency, 12346);
  EXPECT_EQ(state.tuning.lnbFlags & 0x7F, 0x05);  // power and high band
}

// Eight cases; all but kinds 11 and 9 run in status mode.
INSTANTIATE_TEST_SUITE_P(Forms, TuningOnKind,
                         ::testing::Values(std::pair{12u, false}, std::pair{7u, false}, std::pair{4u, false},
                                           std::pair{3u, false}, std::pair{5u, false}, std::pair{8u, false},
                                           std::pair{11u, true}, std::pair{9u, true}),
                         [](const auto& info) {
                           return "Kind" + std::to_string(info.param.first) +
                                  (info.param.second ? "Direct" : "StatusMode");
                         });

TEST_F(SimTest, TuningWordOnAFrequencyKindIsRefusedUnsent) {
  ASSERT_TRUE(Open(kKindGamma));
  const auto before = Received();
  EXPECT_EQ(SetTuning(handle_, std::uint16_t{5}), kRecordOfOtherKind);
  // The unchanged counter shows the wrong-kind check happens before anything is sent.
  EXPECT_EQ(Received(), before);
}

// The receiver echoes the tuning but keeps reporting the old figures.
class ScriptedTuning : public ::testing::TestWithParam<unsigned> {};

// The scripted receiver echoes tuning commands but reports only the values set here, so the
// outcome depends on how close the report is to what was sent.
TEST_P(ScriptedTuning, StatusThatNeverShowsTheValuesGivesReadBackDiffers) {
  const unsigned kind = GetParam();
  ScriptedReceiver rx(kind);
  rx.Echo(kPortTuning);
  rx.Change([](kt3sim::ReceiverState& s) {
    s.tuning.symbolRateKsps = 27489;  // 11 below what is sent
    // 12346 matches the scaled frequency exactly, so only the symbol rate decides the outcome for
    // frequency kinds.
    s.tuning.lbandFrequency = 12346;
    s.tuning.tuningWord = 1;
  });
  const ReceiverHandle handle = rx.Open(FastSettings());
  ASSERT_TRUE(handle);
  // For the tuning-word kind, a sent word of 2 against a reported 1 differs, and sending 1
  // matches.
  if (kind == kKindOmega) {
    EXPECT_EQ(SetTuning(handle, std::uint16_t{2}), kTuningReadBackDiffers);
    EXPECT_EQ(SetTuning(handle, std::uint16_t{1}), kSuccess);
    return;
  }
  EXPECT_EQ(SetTuning(handle, Tune(1234.56F, 27.5F)), kTuningReadBackDiffers);
  // 27491 is 9 below 27500, inside the tolerance, so the same command now succeeds.
  rx.Change([](kt3sim::ReceiverState& s) { s.tuning.symbolRateKsps = 27491; });  // within 10
  EXPECT_EQ(SetTuning(handle, Tune(1234.56F, 27.5F)), kSuccess);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScriptedTuning, ::testing::Values(12u, 7u, 4u, 5u),
                         [](const auto& info) { return "Kind" + std::to_string(info.param); });

TEST_F(SimTest, TuningWithoutStatusFails) {
  ASSERT_TRUE(Open(kKindEpsilon));
  kt3sim::ReceiverFaults faults;
  faults.statusStopped = true;
  SetFaults(faults);
  // Reports stopped: the tuning cannot be confirmed.
  EXPECT_NE(SetTuning(handle_, Tune(1100.0F, 30.0F)), kSuccess);
  faults.statusStopped = false;
  faults.dropReplyFraction = 1.0;
  SetFaults(faults);
  // Reports running again but every reply dropped: the missing echo gets its own code rather than
  // a generic failure.
  EXPECT_EQ(SetTuning(handle_, Tune(1100.0F, 30.0F)), kEchoNoReply);
}

}  // namespace
}  // namespace kt3test
