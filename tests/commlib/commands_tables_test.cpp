// SPDX-License-Identifier: Apache-2.0
// The table commands against the simulator: each family on each group of
// kinds, what the receiver holds afterwards, and every way a confirmation
// fails.
#include <gtest/gtest.h>

#include "commands_fixture.h"
#include "kt3comm/kinds.h"

namespace kt3test {
namespace {

using namespace kt3;

// ---------------------------------------------------------------- PID table on every layout

PidTable SampleTable(unsigned kind) {
  // Builds one sample per layout with entries beyond slot 0, so a read-back that loses positions
  // is noticed: the masks layout fills slots 0 and 4 plus a destination in slot 1, the per-PID
  // layout two slots, and the list layout, reached after the switch, three.
  switch (PidLayoutOfKind(kind)) {
    case PidLayout::Masks: {
      PidTableMasks t;
      t.pids.fill(kEmptyPid);
      t.pids[0] = 0x100;
      t.pidTypes[0] = 1;
      t.pids[4] = 0x200;
      // Only kKindIota gets type 2 in slot 4; the read-back test checks that value on that kind
      // alone.
      t.pidTypes[4] = kind == kKindIota ? 2 : 1;
      t.destinationMasks[4] = 0x4000;
      t.destinations[1] = {{127, 0, 0, 1}, 5001};
      return t;
    }
    case PidLayout::PerPidDestination: {
      PidTablePerPid t;
      t.pids.fill(kEmptyPid);
      t.pids[0] = 0x100;
      t.pidTypes[0] = 0;
      t.pidDestinations[0] = {{127, 0, 0, 1}, 5002};
      t.pids[1] = 0x200;
      t.pidTypes[1] = 2;
      t.pidCount = 2;
      return t;
    }
    // The List case breaks out so the list-building code after the switch serves it.
    case PidLayout::List:
      break;
  }
  PidTableList t;
  t.pids.fill(kEmptyPid);
  t.pids[0] = 0x100;
  t.pids[1] = 0x200;
  t.pids[2] = 0x300;
  t.pidTypes = {1, 1, 1};
  t.pidCount = 3;
  return t;
}

// Collects the non-empty PIDs of whichever alternative the variant holds, in slot order; the
// generic lambda needs every alternative to have a pids array.
std::vector<std::uint16_t> PidsOf(const PidTable& table) {
  std::vector<std::uint16_t> pids;
  std::visit(
      [&](const auto& t) {
        for (std::uint16_t pid : t.pids) {
          if (pid != kEmptyPid) pids.push_back(pid);
        }
      },
      table);
  return pids;
}

class PidTableOnKind : public SimTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(PidTableOnKind, WriteIsConfirmedAndReadsBack) {
  const unsigned kind = GetParam();
  ASSERT_TRUE(Open(kind));
  PidTable table = SampleTable(kind);
  ASSERT_EQ(SetPidTable(handle_, table), kSuccess);
  PidTable back;
  ASSERT_EQ(GetPidTable(handle_, back), kSuccess);
  // A receiver answering in another layout fails here, before the PIDs are compared.
  EXPECT_EQ(back.index(), table.index());
  EXPECT_EQ(PidsOf(back), PidsOf(table));
  // Extra fields are checked only where the sample sets them: masks fields on kKindIota, the
  // per-PID destination on kKindDelta.
  if (kind == kKindIota) {
    const auto& b = std::get<PidTableMasks>(back);
    EXPECT_EQ(b.pidTypes[4], 2);
    EXPECT_EQ(b.destinationMasks[4], 0x4000);
    EXPECT_EQ(b.destinations[1].port, 5001);
  }
  if (kind == kKindDelta) {
    EXPECT_EQ(std::get<PidTablePerPid>(back).pidDestinations[0].port, 5002);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PidTableOnKind, ::testing::Values(12u, 11u, 6u, 8u, 4u, 3u, 5u, 9u),
                         [](const auto& info) { return "Kind" + std::to_string(info.param); });

// Every call here is refused or answered inside the library; the unchanged Received count proves
// no datagram reached the simulator.
TEST_F(SimTest, OlderKindRefusalsSendNothing) {
  ASSERT_TRUE(Open(kKindGamma));
  PidTable table = SampleTable(kKindGamma);
  // std::get throws unless kKindGamma's sample uses the list layout; 17 entries gives
  // kPidTableTooLarge.
  std::get<PidTableList>(table).pidCount = 17;
  const auto before = Received();
  EXPECT_EQ(SetPidTable(handle_, table), kPidTableTooLarge);
  EXPECT_EQ(ChangePassword(handle_, "x", TestCipher().key), kFailure);
  EXPECT_EQ(SetPassword(handle_, "x"), kSuccess);  // nothing to keep, nothing to report
  CamProgramList list;
  // Reading CAM programs on this kind gives kNotImplemented, not kFailure.
  EXPECT_EQ(GetCamPrograms(handle_, list), kNotImplemented);
  EXPECT_EQ(Received(), before);
}

// ---------------------------------------------------------------- PAT, CAM, watchdog, reset

TEST_F(SimTest, PatWriteAndRead) {
  ASSERT_TRUE(Open(kKindLambda));
  PatTable pat;
  pat.programNumbers[0] = 5;
  pat.pmtPids[0] = 0x1F0;
  pat.programNumbers[7] = 9;
  pat.pmtPids[7] = 0x1F1;
  ASSERT_EQ(SetPat(handle_, pat), kSuccess);
  // Slot 7 is checked in the simulator too, so a write that carried only slot 0 fails here.
  EXPECT_EQ(State().pat.programNumbers[7], 9);
  PatTable back;
  ASSERT_EQ(GetPat(handle_, back), kSuccess);
  EXPECT_EQ(back.programNumbers, pat.programNumbers);
  EXPECT_EQ(back.pmtPids, pat.pmtPids);
}

TEST_F(SimTest, CamProgramsWatchdogAndReset) {
  ASSERT_TRUE(Open(kKindTheta));
  CamProgramList list;
  list.camPrograms[0] = 20;
  list.camPrograms[3] = 10;
  ASSERT_EQ(SetCamPrograms(handle_, list), kSuccess);
  CamProgramList back;
  ASSERT_EQ(GetCamPrograms(handle_, back), kSuccess);
  // Compared with what the simulator holds rather than with the list sent, so the read must report
  // the receiver's own view.
  EXPECT_EQ(back.camPrograms, State().cam.programs);
  EXPECT_EQ(back.camProgramInfo, State().cam.programInfo);

  // -2 as a signed 16-bit value is the word 0xFFFE, which is what the unsigned read reports.
  ASSERT_EQ(SetCamWatchdog(handle_, static_cast<std::int16_t>(-2)), kSuccess);
  std::uint16_t watchdog = 0;
  ASSERT_EQ(GetCamWatchdog(handle_, watchdog), kSuccess);
  EXPECT_EQ(watchdog, 0xFFFE);
  EXPECT_EQ(ResetCam(handle_), kSuccess);
  // The simulator counts resets; one call must give exactly one.
  EXPECT_EQ(State().cam.resets, 1U);
}

TEST_F(SimTest, FixedKeysReachTheReceiverDecrypted) {
  ASSERT_TRUE(Open(kKindLambda));
  FixedKeyTable keys;
  keys.keyPids.fill(kEmptyPid);
  keys.keyPids[0] = 0x100;
  // Two entries for PID 0x100 differ only in parity, so both must survive as separate keys.
  keys.keyParities[0] = 1;
  keys.keys[0] = {1, 2, 3, 4, 5, 6, 7, 8};
  keys.keyPids[1] = 0x100;
  keys.keyParities[1] = 0;
  keys.keys[1] = {9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_EQ(SetFixedKeys(handle_, keys), kSuccess);
  const auto state = State();
  // The receiver's word 0x2100 holds more than the PID: the read below splits it back into PID
  // 0x100 and parity 1.
  EXPECT_EQ(state.fixedKeys[0].pidWord, 0x2100);
  // The simulator's copy equals the caller's plain key bytes, so whatever is done to them for
  // sending is undone on arrival.
  EXPECT_EQ(state.fixedKeys[0].key, keys.keys[0]);
  EXPECT_EQ(state.fixedKeys[1].key, keys.keys[1]);
  FixedKeyTable back;
  ASSERT_EQ(GetFixedKeys(handle_, back), kSuccess);
  EXPECT_EQ(back.keyPids[0], 0x100);
  EXPECT_EQ(back.keyParities[0], 1U);
  EXPECT_EQ(back.keys[1], keys.keys[1]);
}

TEST_F(SimTest, IpRemapWriteAndRead) {
  ASSERT_TRUE(Open(kKindSigma));
  IpRemapTable table;
  table.remapEnabled = 1;
  // The second value, 32, is the ttl checked after the read.
  table.rules[0] = {2, 32, {10, 0, 0, 1}, {192, 168, 0, 1}, {255, 255, 255, 0}};
  ASSERT_EQ(SetIpRemapTable(handle_, table), kSuccess);
  IpRemapTable back;
  ASSERT_EQ(GetIpRemapTable(handle_, back), kSuccess);
  EXPECT_EQ(back.remapEnabled, 1);
  EXPECT_EQ(back.rules[0].newIp, table.rules[0].newIp);
  EXPECT_EQ(back.rules[0].ttl, 32);
}

TEST_F(SimTest, TrapsUseOneFlagMapping) {
  ASSERT_TRUE(Open(kKindZeta));
  TrapSettings traps;
  traps.monitoringInterval = 10;
  traps.trapIp = {127, 0, 0, 1};
  traps.trapPort = 162;
  traps.vberTrap = 1;
  traps.vberThreshold = 3;
  // 70000 does not fit in 16 bits, so reading it back whole shows the threshold travels in a wider
  // field.
  traps.tsUncorrectablesThreshold = 70000;
  ASSERT_EQ(SetTraps(handle_, traps), kSuccess);
  EXPECT_EQ(State().traps.flags, 0x0002);  // VBER is bit 1
  TrapSettings back;
  ASSERT_EQ(GetTraps(handle_, back), kSuccess);
  EXPECT_EQ(back.vberTrap, 1);
  // A trap left unset reads back as 0, so the flag mapping holds in both directions.
  EXPECT_EQ(back.ethTxErrorTrap, 0);
  EXPECT_EQ(back.tsUncorrectablesThreshold, 70000U);
}

TEST_F(SimTest, PasswordChangeSignsLaterCommandsWithTheNewPassword) {
  ASSERT_TRUE(Open(kKindEpsilon));
  ASSERT_EQ(ChangePassword(handle_, "n3wpassword", TestCipher().key), kSuccess);
  // The new text is longer than eight characters; the simulator keeps only its first eight,
  // "n3wpassw".
  EXPECT_EQ(State().password, kt3sim::PasswordFromText("n3wpassw"));
  PidTable table;
  // A later signed read with zero digest failures shows the library now signs with the new
  // password.
  EXPECT_EQ(GetPidTable(handle_, table), kSuccess);
  EXPECT_EQ(sim_.Counters(id_).digestFailures, 0U);
}

TEST_F(SimTest, KindNineGoesBackToItsOldPasswordWhenTheChangeIsNotConfirmed) {
  ASSERT_TRUE(Open(kKindTau, /*direct=*/true));
  kt3sim::ReceiverFaults silent;
  silent.dropReplyFraction = 1.0;
  SetFaults(silent);
  // With every reply dropped the change cannot be confirmed.
  EXPECT_EQ(ChangePassword(handle_, "other", TestCipher().key), kEchoNoReply);
  // The digest password is back to kPassword, so later commands still use the password the
  // receiver is known to hold.
  EXPECT_EQ(Device().digestContext().password, kt3sim::PasswordFromText(kPassword));
  sim_.ClearFaults(id_);
  // Once replies flow again the same change succeeds, and the signed read after it passes.
  ASSERT_EQ(ChangePassword(handle_, "other", TestCipher().key), kSuccess);
  PidTable table;
  EXPECT_EQ(GetPidTable(handle_, table), kSuccess);
}

TEST_F(SimTest, RebootPlain) {
  ASSERT_TRUE(Open(kKindGamma));
  EXPECT_EQ(RebootReceiver(handle_), kSuccess);
  EXPECT_EQ(State().reboots, 1U);
}

TEST_F(SimTest, RebootSigned) {
  ASSERT_TRUE(Open(kKindEpsilon));
  EXPECT_EQ(RebootReceiver(handle_), kSuccess);
  EXPECT_EQ(State().reboots, 1U);
  // The reboot on kKindEpsilon carries a digest, which the simulator must accept.
  EXPECT_EQ(sim_.Counters(id_).digestFailures, 0U);
}

// ---------------------------------------------------------------- refusals before sending

TEST_F(SimTest, RefusalsSendNothing) {
  ASSERT_TRUE(Open(kKindIota));
  // Baseline of datagrams the simulator has received; every refusal below must leave it unchanged.
  const std::uint64_t before = Received();

  PidTable dup = SampleTable(kKindIota);
  // Slot 9 repeats PID 0x100 from slot 0.
  std::get<PidTableMasks>(dup).pids[9] = 0x100;
  EXPECT_EQ(SetPidTable(handle_, dup), kPidTableRejected);
  PidTable tooBig = SampleTable(kKindIota);
  // 8192 is one past the largest 13-bit value.
  std::get<PidTableMasks>(tooBig).pids[9] = 8192;
  EXPECT_EQ(SetPidTable(handle_, tooBig), kPidTableRejected);
  PidTable otherLayout = PidTableList{};
  // A list-layout table given to kKindIota, whose layout is masks, gives kRecordOfOtherKind.
  EXPECT_EQ(SetPidTable(handle_, otherLayout), kRecordOfOtherKind);

  PatTable pat;
  // Program number 5 appears in slots 0 and 9.
  pat.programNumbers[0] = pat.programNumbers[9] = 5;
  EXPECT_EQ(SetPat(handle_, pat), kPatRejected);
  CamProgramList cam;
  // 5 repeats with a zero between; the zero does not hide the duplicate.
  cam.camPrograms = {5, 0, 5};
  EXPECT_EQ(SetCamPrograms(handle_, cam), kCamProgramsRejected);

  FixedKeyTable keys;
  keys.keyPids.fill(kEmptyPid);
  EXPECT_EQ(SetFixedKeys(handle_, keys), kFailure);  // kind 12 has none
  // The read gives kNotImplemented where the write gave kFailure.
  EXPECT_EQ(GetFixedKeys(handle_, keys), kNotImplemented);
  IpRemapTable remap;
  EXPECT_EQ(SetIpRemapTable(handle_, remap), kFailure);
  EXPECT_EQ(GetIpRemapTable(handle_, remap), kFailure);

  NetworkSettings net;
  net.receiverIp = {127, 0, 0, 255};
  net.subnetMask = {255, 255, 255, 0};
  net.statusDestinationPort = 6516;
  net.listenPort = 6516;
  EXPECT_EQ(Device().SetNetworkSettings(net), kNetworkNotConvertible);
  EXPECT_EQ(SetNetworkSettings(handle_, net), kFailure);
  net.receiverIp = {127, 0, 0, 7};
  // The status destination port no longer matches the listen port, which the device layer refuses
  // with kNotAStatusPort.
  net.statusDestinationPort = 6517;
  EXPECT_EQ(Device().SetNetworkSettings(net), kNotAStatusPort);

  EXPECT_EQ(Received(), before);
}

TEST_F(SimTest, KindRefusalsAndDefaultsSendNothing) {
  ASSERT_TRUE(Open(kKindEpsilon));
  const std::uint64_t before = Received();
  // On kKindEpsilon the writes give kFailure and most reads kNotImplemented; only the IP remap
  // read gives kFailure.
  EXPECT_EQ(SetPat(handle_, PatTable{}), kFailure);
  PatTable pat;
  EXPECT_EQ(GetPat(handle_, pat), kNotImplemented);
  EXPECT_EQ(SetTraps(handle_, TrapSettings{}), kFailure);
  TrapSettings traps;
  EXPECT_EQ(GetTraps(handle_, traps), kNotImplemented);
  EXPECT_EQ(SetCamPrograms(handle_, CamProgramList{}), kFailure);
  EXPECT_EQ(ResetCam(handle_), kNotImplemented);
  std::uint16_t watchdog = 0;
  EXPECT_EQ(GetCamWatchdog(handle_, watchdog), kNotImplemented);
  IpRemapTable remap;
  EXPECT_EQ(GetIpRemapTable(handle_, remap), kFailure);
  EXPECT_EQ(Received(), before);
}

TEST_F(SimTest, WithoutCipherSettingsKeysAndPasswordChangeAreRefusedUnsent) {
  LibrarySettings settings = FastSettings();
  // The cipher is removed from the settings and the environment variables are cleared before Open,
  // so neither supplies cipher settings to this handle.
  settings.cipher.reset();
  unsetenv("KT3_KEY_FILE");
  unsetenv("KT3_CIPHER_KEY");
  unsetenv("KT3_CIPHER_INCREMENT");
  ASSERT_TRUE(Open(kKindKappa, false, settings));
  const std::uint64_t before = Received();
  FixedKeyTable keys;
  keys.keyPids.fill(kEmptyPid);
  EXPECT_EQ(SetFixedKeys(handle_, keys), kCipherNotConfigured);
  EXPECT_EQ(ChangePassword(handle_, "x", TestCipher().key), kCipherNotConfigured);
  EXPECT_EQ(Received(), before);
  // The refused change leaves the digest password as it was.
  EXPECT_EQ(Device().digestContext().password, kt3sim::PasswordFromText(kPassword));
}

// ---------------------------------------------------------------- failed confirmations

struct FaultCase {
  // Serves as the case name and, through RefusesSigned, picks out one case.
  const char* name;
  // Sets this case's fields on a default ReceiverFaults before it is applied.
  void (*fault)(kt3sim::ReceiverFaults&);
  ResultCode echoCode;    // echo-confirmed write (reboot, traps)
  ResultCode tableCode;   // family offset of a table write or read
  ResultCode rebootCode;  // a receiver that took the reboot says nothing more

  // Reads are answered, not echoed: a corrupted echo leaves them alone.
  ResultCode ReadCode(ResultCode family) const {
    // For "differing echo" reads give kSuccess; for "silence" a read of family F gives F +
    // kFamilyNoReply.
    return echoCode == kEchoDiffers ? kSuccess : family + tableCode;
  }
  // Found by its name string; in that case commands without a digest still pass.
  bool RefusesSigned() const { return std::string(name) == "authenticated commands refused"; }
};

class FaultOnKind : public SimTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  // Every failing exchange waits out its attempts; a loopback answer takes
  // well under a millisecond.
  static LibrarySettings Settings() {
    LibrarySettings s = FastSettings();
    // A 60 ms wait keeps cases that exhaust every attempt short.
    s.timing.replyWaitMs = 60;
    return s;
  }
};

TEST_P(FaultOnKind, EveryExchangePatternReportsItsCode) {
  const FaultCase& c = GetParam();
  ASSERT_TRUE(Open(kKindIota, false, Settings()));
  kt3sim::ReceiverFaults faults;
  c.fault(faults);
  SetFaults(faults);
  // The traps write is echo-confirmed, so it reports the echo code rather than a family offset.
  EXPECT_EQ(SetTraps(handle_, TrapSettings{}), c.echoCode);
  PatTable pat;
  pat.programNumbers[0] = 5;
  // For "silence" this expects kFamilyPat + kFamilyNoReply.
  EXPECT_EQ(SetPat(handle_, pat), kFamilyPat + c.tableCode);
  TrapSettings traps;
  const ResultCode read = GetTraps(handle_, traps);
  // A read answered with a corrupted byte is still a reply of the right length.
  if (c.tableCode == kFamilyReplyMismatch && c.echoCode == kEchoDiffers) {
    EXPECT_EQ(read, kSuccess);
  } else {
    EXPECT_EQ(read, kFamilyTrapRead + c.tableCode);
  }
  PidTable table = SampleTable(kKindIota);
  EXPECT_EQ(SetPidTable(handle_, table), kFamilyPidTable + c.tableCode);
  CamProgramList cam;
  EXPECT_EQ(SetCamPrograms(handle_, cam), kFamilyCamPrograms + c.tableCode);
  // Last: a receiver that takes the reboot goes quiet.
  EXPECT_EQ(RebootReceiver(handle_), c.rebootCode);
}

TEST_P(FaultOnKind, OlderKindsWithoutDigest) {
  const FaultCase& c = GetParam();
  ASSERT_TRUE(Open(kKindDelta, false, Settings()));
  kt3sim::ReceiverFaults faults;
  c.fault(faults);
  SetFaults(faults);
  // kKindDelta signs nothing, so refusing authenticated commands changes nothing and every call
  // succeeds.
  const bool plainPasses = c.RefusesSigned();  // nothing here carries a digest
  PidTable table = SampleTable(kKindDelta);
  EXPECT_EQ(SetPidTable(handle_, table), plainPasses ? kSuccess : kFamilyPidTable + c.tableCode);
  PidTable back;
  EXPECT_EQ(GetPidTable(handle_, back), plainPasses ? kSuccess : c.ReadCode(kFamilyPidTable));
  TuningSettings tuning;
  tuning.symbolRate = 27.5F;
  tuning.lbandFrequency = 1200.0F;
  EXPECT_EQ(SetTuning(handle_, tuning), plainPasses ? kSuccess : c.echoCode);
  EXPECT_EQ(RebootReceiver(handle_), plainPasses ? kSuccess : c.rebootCode);
}

TEST_P(FaultOnKind, CamWatchdogAndReset) {
  const FaultCase& c = GetParam();
  ASSERT_TRUE(Open(kKindTheta, false, Settings()));
  kt3sim::ReceiverFaults faults;
  c.fault(faults);
  SetFaults(faults);
  // The watchdog write reports through its table family, while the reset below is echo-confirmed.
  EXPECT_EQ(SetCamWatchdog(handle_, 5), kFamilyCamWatchdog + c.tableCode);
  std::uint16_t value = 0;
  EXPECT_EQ(GetCamWatchdog(handle_, value), c.ReadCode(kFamilyCamWatchdog));
  CamProgramList list;
  EXPECT_EQ(GetCamPrograms(handle_, list), c.ReadCode(kFamilyCamPrograms));
  // The reset is the one command of these kinds without a digest.
  EXPECT_EQ(ResetCam(handle_), c.RefusesSigned() ? kSuccess : c.echoCode);
}

TEST_P(FaultOnKind, FixedKeys) {
  const FaultCase& c = GetParam();
  ASSERT_TRUE(Open(kKindKappa, false, Settings()));
  kt3sim::ReceiverFaults faults;
  c.fault(faults);
  SetFaults(faults);
  FixedKeyTable keys;
  keys.keyPids.fill(kEmptyPid);
  EXPECT_EQ(SetFixedKeys(handle_, keys), kFamilyFixedKeys + c.tableCode);
  EXPECT_EQ(GetFixedKeys(handle_, keys), c.ReadCode(kFamilyFixedKeys));
  // The password change is echo-confirmed and reports the echo code.
  EXPECT_EQ(ChangePassword(handle_, "next", TestCipher().key), c.echoCode);
}

TEST_P(FaultOnKind, IpRemap) {
  const FaultCase& c = GetParam();
  ASSERT_TRUE(Open(kKindSigma, false, Settings()));
  kt3sim::ReceiverFaults faults;
  c.fault(faults);
  SetFaults(faults);
  IpRemapTable table;
  EXPECT_EQ(SetIpRemapTable(handle_, table), kFamilyIpRemap + c.tableCode);
  EXPECT_EQ(GetIpRemapTable(handle_, table), c.ReadCode(kFamilyIpRemap));
}

// For "long echo" the echo-confirmed writes give kEchoReceiveError and the table exchanges
// kFamilyNoReply; every case expects kEchoNoReply from the reboot.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultOnKind,
    ::testing::Values(FaultCase{"differing echo", [](kt3sim::ReceiverFaults& f) { f.corruptEchoes = -1; },
                                kEchoDiffers, kFamilyReplyMismatch, kEchoNoReply},
                      FaultCase{"short echo",
                                [](kt3sim::ReceiverFaults& f) {
                                  f.wrongLengthReplies = -1;
                                  f.wrongLengthDelta = -1;
                                },
                                kEchoNoReply, kFamilyReplyMismatch, kEchoNoReply},
                      // Longer than expected: a receive error, never a mismatch.
                      FaultCase{"long echo",
                                [](kt3sim::ReceiverFaults& f) {
                                  f.wrongLengthReplies = -1;
                                  f.wrongLengthDelta = 1;
                                },
                                kEchoReceiveError, kFamilyNoReply, kEchoNoReply},
                      FaultCase{"silence", [](kt3sim::ReceiverFaults& f) { f.dropReplyFraction = 1.0; },
                                kEchoNoReply, kFamilyNoReply, kEchoNoReply},
                      FaultCase{"authenticated commands refused",
                                [](kt3sim::ReceiverFaults& f) { f.refuseAuthenticated = true; }, kEchoNoReply,
                                kFamilyNoReply, kEchoNoReply}),
    [](const auto& info) {
      // Case names contain spaces, which gtest refuses in test names; each non-alphanumeric
      // character becomes '_', so "short echo" becomes short_echo.
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST_F(SimTest, OneDifferingEchoIsRetriedAway) {
  ASSERT_TRUE(Open(kKindIota));
  kt3sim::ReceiverFaults faults;
  // One corrupted echo; the retry gets through, so the PAT write still succeeds.
  faults.corruptEchoes = 1;
  SetFaults(faults);
  PatTable pat;
  pat.programNumbers[0] = 5;
  EXPECT_EQ(SetPat(handle_, pat), kSuccess);
  // Set again before the traps write so that it meets its own corrupted echo.
  faults.corruptEchoes = 1;
  SetFaults(faults);
  TrapSettings traps;
  traps.dataLockTrap = 1;
  EXPECT_EQ(SetTraps(handle_, traps), kSuccess);
  // dataLockTrap alone gives flags 1.
  EXPECT_EQ(State().traps.flags, 1);
}

// A receiver that echoes the write but reads back another table.
TEST(ScriptedPidTable, ReadBackThatDiffersIsRejected) {
  ScriptedReceiver rx(kKindIota);
  // Atomic because the handler reads it while the test body flips it.
  std::atomic<bool> readFails{false};
  rx.Answer(kPortPidTable, [&](const Bytes& d, int) -> std::optional<Bytes> {
    // A 248-byte datagram whose second byte is 2 is taken as the write and echoed unchanged, so
    // the write itself is confirmed.
    if (d.size() == 248 && d[1] == 2) return d;  // echo the write
    // Once readFails is set the read gets 247 bytes, one short of a full reply.
    if (readFails) return Bytes(247, 0);
    // Otherwise a full 248-byte reply, second byte 1, whose 32 four-byte entries all begin with
    // the same two bytes, so it cannot match the sample's two distinct PIDs.
    Bytes empty(248, 0);
    empty[1] = 1;
    for (int i = 0; i < 32; ++i) {
      empty[2 + 4 * i] = 0x1F;
      empty[3 + 4 * i] = 0xFF;
    }
    return empty;
  });
  const ReceiverHandle handle = rx.Open(FastSettings());
  ASSERT_TRUE(handle);
  PidTable table = SampleTable(kKindIota);
  // The echo confirms the write, yet the differing read-back makes the result kPidTableRejected.
  EXPECT_EQ(SetPidTable(handle, table), kPidTableRejected);
  readFails = true;
  // A short read-back gives the same code, not a no-reply code.
  EXPECT_EQ(SetPidTable(handle, table), kPidTableRejected);
}

TEST(ScriptedCamPrograms, ProgramsMissingFromTheStatusAreRejected) {
  ScriptedReceiver rx(kKindTheta);
  rx.Echo(kPortCamPrograms);
  // The simulator holds program 20 in slot 5 whatever is written.
  rx.Change([](kt3sim::ReceiverState& s) { s.cam.programs[5] = 20; });
  const ReceiverHandle handle = rx.Open(FastSettings());
  ASSERT_TRUE(handle);
  CamProgramList list;
  list.camPrograms[0] = 20;
  // 20 is held, though in slot 5 rather than slot 0.
  EXPECT_EQ(SetCamPrograms(handle, list), kSuccess);  // order does not matter
  list.camPrograms[1] = 10;
  // 10 is absent from the status, so the write is rejected despite its echo.
  EXPECT_EQ(SetCamPrograms(handle, list), kCamProgramsRejected);
}

}  // namespace
}  // namespace kt3test
