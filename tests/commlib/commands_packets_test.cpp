// SPDX-License-Identifier: Apache-2.0
// Command packets against bytes worked out by hand from the wire tables, the
// checks made before sending, and the cipher settings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <utility>

#include "bytes.h"
#include "fixed_keys.h"
#include "ip_remap.h"
#include "kt3comm/crypto.h"
#include "kt3comm/settings.h"
#include "kt3comm/validators.h"
#include "network_tuning.h"
#include "pid_table.h"
#include "program_tables.h"
#include "traps_password_reboot.h"

namespace kt3 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every field gets a distinct value so a misplaced field shows up in the byte comparisons below.
NetworkSettings SampleNetwork() {
  NetworkSettings s;
  s.statusDestinationIp = {10, 0, 0, 9};
  s.subnetMask = {255, 255, 255, 0};
  s.defaultGateway = {10, 0, 0, 1};
  s.statusDestinationPort = 8309;  // 0x2075
  s.receiverIp = {10, 0, 0, 50};
  s.listenPort = 6516;  // 0x1974
  s.igmpFilter = 1;
  return s;
}

TEST(NetworkPackets, EachFormPlacesTheFieldsWhereTheReceiverReadsThem) {
  const NetworkSettings s = SampleNetwork();
  // Plain22 order: status destination IP, mask, gateway, status destination port, receiver IP,
  // listen port, then two bytes ending in 4, the flags value ParseNetworkCommand returns below.
  const Bytes plain = {10, 0,    0,    9,  255, 255, 255, 0,    10,   0, 0,
                       1,  0x20, 0x75, 10, 0,   0,   50,  0x19, 0x74, 5, 4};
  EXPECT_EQ(BuildNetworkCommand(NetworkForm::Plain22, s), plain);

  Bytes signed46(46, 0);
  // Signed46 starts with the receiver IP, puts the status destination IP after the gateway and
  // both ports after that; the 24 bytes after the 22-byte head must be zero.
  const Bytes head46 = {10, 0,  0, 50, 255, 255,  255,  0,    10,   0, 0,
                        1,  10, 0, 0,  9,   0x20, 0x75, 0x19, 0x74, 0, 4};
  std::copy(head46.begin(), head46.end(), signed46.begin());
  EXPECT_EQ(BuildNetworkCommand(NetworkForm::Signed46, s), signed46);

  Bytes tau(48, 0);
  // Tau48 differs from Signed46 in putting the status destination port before the status
  // destination IP; bytes 22 to 47 must be zero.
  const Bytes head48 = {10, 0,    0,    50, 255, 255, 255, 0,    10,   0, 0,
                        1,  0x20, 0x75, 10, 0,   0,   9,   0x19, 0x74, 0, 4};
  std::copy(head48.begin(), head48.end(), tau.begin());
  EXPECT_EQ(BuildNetworkCommand(NetworkForm::Tau48, s), tau);

  // Round trip through each form; mask and gateway are not compared, only addresses, ports and
  // flags.
  for (NetworkForm form : {NetworkForm::Plain22, NetworkForm::Signed46, NetworkForm::Tau48}) {
    NetworkSettings back;
    std::uint8_t flags = 0;
    ASSERT_TRUE(ParseNetworkCommand(form, BuildNetworkCommand(form, s), back, flags));
    EXPECT_EQ(flags, 4);
    EXPECT_EQ(back.receiverIp, s.receiverIp);
    EXPECT_EQ(back.statusDestinationIp, s.statusDestinationIp);
    EXPECT_EQ(back.statusDestinationPort, s.statusDestinationPort);
    EXPECT_EQ(back.listenPort, s.listenPort);
  }
  // The kind picks the form: 4 uses Plain22, 9 Tau48 and 11 Signed46.
  EXPECT_EQ(NetworkFormOfKind(4), NetworkForm::Plain22);
  EXPECT_EQ(NetworkFormOfKind(9), NetworkForm::Tau48);
  EXPECT_EQ(NetworkFormOfKind(11), NetworkForm::Signed46);
}

// Each case asks whether the address is a usable host on its subnet; every refusal comes back as
// kNetworkNotConvertible.
TEST(NetworkPackets, ReceiverAddressCheck) {
  const Ipv4 mask24{255, 255, 255, 0};
  struct Case {
    Ipv4 ip, mask;
    bool accepted;
  } cases[] = {
      {{192, 168, 1, 0}, mask24, false},    // host part zero
      {{192, 168, 1, 255}, mask24, false},  // subnet broadcast
      {{0, 1, 2, 3}, mask24, false},        // first octet 0
      {{224, 0, 0, 1}, mask24, false},      // multicast and above
      {{192, 168, 1, 1}, mask24, true},
      {{127, 0, 0, 5}, {255, 0, 0, 0}, true},
      {{10, 1, 255, 255}, {255, 255, 0, 0}, false},
      {{10, 1, 255, 254}, {255, 255, 0, 0}, true},
      {{10, 1, 1, 7}, {255, 255, 255, 248}, false},  // broadcast of a /29
      {{10, 1, 1, 6}, {255, 255, 255, 252}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidateReceiverAddress(c.ip, c.mask), c.accepted ? kSuccess : kNetworkNotConvertible)
        << int(c.ip[0]) << "." << int(c.ip[1]) << "." << int(c.ip[2]) << "." << int(c.ip[3]);
  }
}

// Every flag is set so each form shows how many flag bits it keeps.
TEST(TuningPackets, ScaledRoundedAndFlaggedPerKind) {
  TuningSettings t;
  t.symbolRate = 27.5F;
  t.lbandFrequency = 1234.56F;
  t.lnbPower = 1;
  t.polarizationHorizontal = 1;
  t.bandHigh = 1;
  t.highVoltage = 1;
  t.longLineCompensation = 1;
  t.lowVoltage = 1;
  t.tone44kHz = 1;
  t.loFrequency = 9750;  // 0x2616
  // 27.5 Msps becomes 27500 = 0x6B6C and 1234.56 MHz becomes 12346 = 0x303A; kind 3 keeps only the
  // low three flag bits, 0x07.
  EXPECT_EQ(BuildTuningCommand(TuningForm::Plain6, 3, t), (Bytes{0x6B, 0x6C, 0x30, 0x3A, 0x07, 8}));
  // Kind 4 keeps five flag bits, 0x1F, with the same scaled values.
  EXPECT_EQ(BuildTuningCommand(TuningForm::Plain6, 4, t), (Bytes{0x6B, 0x6C, 0x30, 0x3A, 0x1F, 8}));
  Bytes signed30(30, 0);
  const Bytes head = {0x6B, 0x6C, 0x30, 0x3A, 0x7F, 8, 0x26, 0x16};
  std::copy(head.begin(), head.end(), signed30.begin());
  // Signed30 keeps all seven flag bits, 0x7F, adds the local oscillator 9750 = 0x2616 at bytes 6
  // and 7, and is zero up to 30 bytes.
  EXPECT_EQ(BuildTuningCommand(TuningForm::Signed30, 12, t), signed30);
  // Only 1 means horizontal or high band.
  t.bandHigh = 2;
  t.polarizationHorizontal = 7;
  // The two values other than 1 clear 0x06 from 0x7F, giving 0x79, so horizontal polarization and
  // high band sit in bits 1 and 2.
  EXPECT_EQ(TuningFlagsByte(12, t), 0x79);
  // A tuning word goes big-endian into the first two bytes of a six-byte command.
  EXPECT_EQ(BuildTuningWordCommand(0x1234), (Bytes{0x12, 0x34, 0, 0, 0, 0}));
  // The scaled value saturates at the top of 16 bits instead of wrapping, and a negative input
  // clamps to 0.
  EXPECT_EQ(ScaledTuningValue(1e9F, 1000.0F), 65535);
  EXPECT_EQ(ScaledTuningValue(-3.0F, 1000.0F), 0);
}

// ---------------------------------------------------------------- PID table

TEST(PidPackets, MasksLayout) {
  // Masks layout, traced from the offsets below: a 2-byte operation, then 32 four-byte entries
  // (PID word, destination mask) from byte 2, then six-byte destinations (IP, port) from byte 2 +
  // 32 × 4 = 130.
  PidTableMasks t;
  t.pids.fill(kEmptyPid);
  t.pids[0] = 0x100;
  t.pidTypes[0] = 2;
  t.destinationMasks[0] = 0xC000;
  t.destinations[1] = {{10, 0, 0, 2}, 1234};
  const Bytes p = BuildPidWrite(PidForm::Masks, t);
  ASSERT_EQ(p.size(), 248U);
  // Operation 2 marks a write; the read request below carries 1.
  EXPECT_EQ(getU16be(p, 0), 2);
  // The type sits in the top three bits of the PID word: 2 << 13 = 0x4000, ORed with PID 0x100.
  EXPECT_EQ(getU16be(p, 2), 0x4100);  // type 2 << 13 | PID
  EXPECT_EQ(getU16be(p, 4), 0xC000);
  // Entry 1 is empty and goes out as 0x1FFF, the value kEmptyPid writes.
  EXPECT_EQ(getU16be(p, 6), 0x1FFF);
  // Destination 1 starts at 130 + 6 = 136: IP in bytes 136 to 139, port at 140.
  EXPECT_EQ(p[136], 10);
  EXPECT_EQ(p[139], 2);
  EXPECT_EQ(getU16be(p, 140), 1234);
  // A read request is as long as a write.
  const Bytes read = BuildPidReadRequest(PidForm::Masks);
  EXPECT_EQ(read.size(), 248U);
  EXPECT_EQ(getU16be(read, 0), 1);
  PidTable back;
  // Parsing the written bytes gives back the same PIDs, type and destination.
  ASSERT_TRUE(ParsePidTable(PidForm::Masks, p, back));
  EXPECT_EQ(std::get<PidTableMasks>(back).pids, t.pids);
  EXPECT_EQ(std::get<PidTableMasks>(back).pidTypes[0], 2);
  EXPECT_EQ(std::get<PidTableMasks>(back).destinations[1], t.destinations[1]);
}

// Three list forms and a per-PID form, built from one table with a gap at index 1 and a PID beyond
// the count.
TEST(PidPackets, ListAndPerPidForms) {
  PidTableList list;
  list.pids.fill(kEmptyPid);
  list.pids[0] = 0x100;
  list.pids[1] = kEmptyPid;
  list.pids[2] = 0x200;
  list.pids[3] = 0x300;  // beyond the count: sent empty
  list.pidTypes[0] = 0;  // these kinds receive MPE whatever the type
  list.pidCount = 3;
  // ListMpe16 is 2 + 16 × 8 = 130 bytes: eight-byte entries whose PID word is at offset 6.
  const Bytes gamma = BuildPidWrite(PidForm::ListMpe16, list);
  ASSERT_EQ(gamma.size(), 130U);
  // 0x2100 is the MPE bit 0x2000 ORed with PID 0x100, set although the type is 0.
  EXPECT_EQ(getU16be(gamma, 2 + 6), 0x2100);
  EXPECT_EQ(getU32be(gamma, 2), 0U);
  // Entry 1 holds kEmptyPid and goes out without the MPE bit.
  EXPECT_EQ(getU16be(gamma, 10 + 6), 0x1FFF);
  EXPECT_EQ(getU16be(gamma, 18 + 6), 0x2200);
  // Entry 3 at byte 26 is empty because pidCount is 3, whatever pids[3] holds.
  EXPECT_EQ(getU16be(gamma, 26 + 6), 0x1FFF);
  // ListMpe32 holds 32 entries: 2 + 32 × 8 = 258 bytes.
  EXPECT_EQ(BuildPidWrite(PidForm::ListMpe32, list).size(), 258U);
  // A ListMpe16 read request is only the operation word 1.
  EXPECT_EQ(BuildPidReadRequest(PidForm::ListMpe16), (Bytes{0, 1}));

  // Tau packs bare two-byte PID words from byte 2, so entry 2 is at byte 6 and entry 3, beyond the
  // count, at byte 8.
  const Bytes tau = BuildPidWrite(PidForm::Tau, list);
  ASSERT_EQ(tau.size(), 56U);
  EXPECT_EQ(getU16be(tau, 2), 0x2100);
  EXPECT_EQ(getU16be(tau, 6), 0x2200);
  EXPECT_EQ(getU16be(tau, 8), 0x1FFF);
  // Its read request is 24 bytes, shorter than the 56-byte write.
  EXPECT_EQ(BuildPidReadRequest(PidForm::Tau).size(), 24U);

  PidTablePerPid perPid;
  perPid.pids.fill(kEmptyPid);
  perPid.pids[0] = 0x101;
  perPid.pidTypes[0] = 2;
  perPid.pidDestinations[0] = {{10, 0, 0, 3}, 5000};
  perPid.pids[1] = 0x102;
  perPid.pidCount = 1;
  // PerPid entries are 8 bytes: destination IP, port, then the PID word.
  const Bytes delta = BuildPidWrite(PidForm::PerPid, perPid);
  ASSERT_EQ(delta.size(), 258U);
  // Port 5000 is 0x1388 and the PID word is 2 << 13 | 0x101 = 0x4101.
  EXPECT_EQ((Bytes{delta.begin() + 2, delta.begin() + 10}), (Bytes{10, 0, 0, 3, 0x13, 0x88, 0x41, 0x01}));
  // Entry 1 starts at byte 10 with its PID word at 16; pidCount 1 leaves 0x102 unsent.
  EXPECT_EQ(getU16be(delta, 16), 0x1FFF);
}

// A ListMpe16 reply with PIDs only at entries 0, 3 and 7 and every other entry empty.
TEST(PidPackets, ReadsAreCompactedOutsideTheMasksLayout) {
  Bytes reply(130, 0);
  putU16be(reply, 0, 1);
  for (int i = 0; i < 16; ++i) putU16be(reply, 2 + 8 * i + 6, 0x1FFF);
  putU16be(reply, 2 + 8 * 0 + 6, 0x2010);
  putU16be(reply, 2 + 8 * 3 + 6, 0x0020);
  putU16be(reply, 2 + 8 * 7 + 6, 0x4030);
  PidTable gamma;
  // Parsing drops the empty entries, packs the rest to the front in order and sets pidCount to how
  // many were found.
  ASSERT_TRUE(ParsePidTable(PidForm::ListMpe16, reply, gamma));
  const auto& g = std::get<PidTableList>(gamma);
  EXPECT_EQ(g.pidCount, 3U);
  EXPECT_EQ(g.pids[0], 0x10);
  EXPECT_EQ(g.pids[1], 0x20);
  EXPECT_EQ(g.pids[2], 0x30);
  EXPECT_EQ(g.pids[3], kEmptyPid);
  // 0x2010 has the MPE bit, so type 1; 0x4030 has only bit 14, which ListMpe16 ignores, so type 0
  // and PID 0x30.
  EXPECT_EQ(g.pidTypes[0], 1);
  EXPECT_EQ(g.pidTypes[2], 0);  // kinds 3 and 4 report only the MPE bit
  PidTable omega;
  ASSERT_TRUE(ParsePidTable(PidForm::ListTyped16, reply, omega));
  // ListTyped16 reads all three top bits: 0x4030 >> 13 = 2.
  EXPECT_EQ(std::get<PidTableList>(omega).pidTypes[2], 2);
  PidTable wrong;
  // One byte short of 130 fails the parse.
  EXPECT_FALSE(ParsePidTable(PidForm::ListMpe16, Bytes(129, 0), wrong));
}

// PreparePidTable both checks a table for a kind and rewrites it into what that kind accepts.
TEST(PidPackets, ValidationBeforeSending) {
  PidTable masks = PidTableMasks{};
  auto& m = std::get<PidTableMasks>(masks);
  m.pids.fill(kEmptyPid);
  EXPECT_EQ(PreparePidTable(12, masks), kSuccess);  // all empty is valid
  m.pids[0] = 100;
  m.pids[5] = 100;
  // PID 100 at entries 0 and 5 is a duplicate and refused.
  EXPECT_EQ(PreparePidTable(12, masks), kPidTableRejected);
  m.pids[5] = 8192;
  // 8192 is past the 13-bit PID range, whose top is 8191.
  EXPECT_EQ(PreparePidTable(12, masks), kPidTableRejected);
  m.pids[5] = 101;
  m.pidTypes[0] = 3;
  m.destinationMasks[0] = 0x0F00;
  EXPECT_EQ(PreparePidTable(12, masks), kSuccess);
  // For kind 12 the mask 0x0F00 given with type 3 is rewritten to 0x8000.
  EXPECT_EQ(m.destinationMasks[0], 0x8000);
  m.pidTypes[5] = 2;
  m.destinationMasks[5] = 0x4000;
  EXPECT_EQ(PreparePidTable(11, masks), kSuccess);  // kind 11 takes MPE only, no masks
  // Used entries become type 1, the empty entry 6 stays 0, and masks are cleared.
  EXPECT_EQ(m.pidTypes[0], 1);
  EXPECT_EQ(m.pidTypes[5], 1);
  EXPECT_EQ(m.pidTypes[6], 0);
  EXPECT_EQ(m.destinationMasks[5], 0);

  PidTable list = PidTableList{};
  auto& l = std::get<PidTableList>(list);
  l.pids.fill(7);
  l.pids[0] = 1;
  l.pids[1] = 2;
  l.pidCount = 2;
  EXPECT_EQ(PreparePidTable(4, list), kSuccess);  // duplicates past the count do not matter
  // Entries from the count on are overwritten with kEmptyPid, up to the last index, 31.
  EXPECT_EQ(l.pids[2], kEmptyPid);
  EXPECT_EQ(l.pids[31], kEmptyPid);
  // Kind 6 does not take the list form.
  EXPECT_EQ(PreparePidTable(6, list), kRecordOfOtherKind);
}

// The public checks leave the table alone and give the code the write would.
TEST(PidPackets, PublicValidatorIsPureAndCountsCapacity) {
  // ValidatePidTable gives the codes PreparePidTable would but writes nothing back, as the
  // unchanged masks show.
  PidTable masks = PidTableMasks{};
  auto& m = std::get<PidTableMasks>(masks);
  m.pids.fill(kEmptyPid);
  m.pids[0] = 100;
  m.pidTypes[0] = 3;
  m.destinationMasks[0] = 0x0F00;
  const PidTable before = masks;
  EXPECT_EQ(ValidatePidTable(11, masks), kSuccess);
  EXPECT_EQ(std::get<PidTableMasks>(masks).destinationMasks,
            std::get<PidTableMasks>(before).destinationMasks);
  m.pids[31] = 100;
  // Index 31 repeats PID 100 from index 0, so the last slot is checked too.
  EXPECT_EQ(ValidatePidTable(11, masks), kPidTableRejected);

  // Capacity by kind: kinds 4 and 9 refuse 17 PIDs, kind 3 takes 17 but refuses 33.
  struct Case {
    unsigned kind;
    std::uint32_t count;
    ResultCode expected;
  } cases[] = {{4, 16, kSuccess},
               {4, 17, kPidTableTooLarge},
               {3, 17, kSuccess},
               {9, 17, kPidTableTooLarge},
               {3, 33, kPidTableTooLarge}};
  for (const Case& c : cases) {
    PidTable list = PidTableList{};
    auto& l = std::get<PidTableList>(list);
    // PIDs 10 to 41 are all distinct, so only the count decides each case.
    for (std::size_t i = 0; i < 32; ++i) l.pids[i] = static_cast<std::uint16_t>(10 + i);
    l.pidCount = c.count;
    EXPECT_EQ(ValidatePidTable(c.kind, list), c.expected) << c.kind << " " << c.count;
  }
  PidTable perPid = PidTablePerPid{};
  std::get<PidTablePerPid>(perPid).pidCount = 2;  // two PID 0 entries
  // Kind 6 refuses the repeated PID 0, while kind 12 gives kRecordOfOtherKind despite it, so the
  // form is checked first.
  EXPECT_EQ(ValidatePidTable(6, perPid), kPidTableRejected);
  EXPECT_EQ(ValidatePidTable(12, perPid), kRecordOfOtherKind);
}

// 6516 and 18037 are accepted as status ports, the neighbouring 6517 is not.
TEST(NetworkPackets, StatusPortAndSettingsChecksInOrder) {
  EXPECT_EQ(ValidateStatusPort(6516), kSuccess);
  EXPECT_EQ(ValidateStatusPort(18037), kSuccess);
  EXPECT_EQ(ValidateStatusPort(6517), kNotAStatusPort);
  NetworkSettings s;
  s.receiverIp = {192, 168, 1, 0};
  s.subnetMask = {255, 255, 255, 0};
  s.listenPort = 1;
  // Both the address and listen port 1 are bad; the address error wins, so it is checked first.
  EXPECT_EQ(ValidateNetworkSettings(s), kNetworkNotConvertible);  // the address first
  s.receiverIp[3] = 9;
  EXPECT_EQ(ValidateNetworkSettings(s), kNotAStatusPort);
  s.listenPort = 6516;
  s.statusDestinationPort = 9077;
  // With the listen port at 6516 and a valid host address, the settings pass.
  EXPECT_EQ(ValidateNetworkSettings(s), kSuccess);
}

// ---------------------------------------------------------------- PAT and CAM

TEST(ProgramPackets, PatCamAndWatchdogLayouts) {
  // PAT layout: operation word, then four-byte pairs of program number and PMT PID from byte 2, so
  // entry 15's program number sits at 2 + 15 × 4 = 62; 88 bytes in all.
  PatTable pat;
  pat.programNumbers[0] = 0x0102;
  pat.pmtPids[0] = 0x0304;
  pat.programNumbers[15] = 7;
  const Bytes p = BuildPatCommand(kTableOperationWrite, pat);
  ASSERT_EQ(p.size(), 88U);
  EXPECT_EQ((Bytes{p.begin(), p.begin() + 6}), (Bytes{0, 2, 1, 2, 3, 4}));
  EXPECT_EQ(getU16be(p, 62), 7);
  PatTable back;
  ASSERT_TRUE(ParsePat(p, back));
  EXPECT_EQ(back.pmtPids[0], 0x0304);
  // A read request carries operation 1 and zeros where the table would be.
  const Bytes read = BuildPatCommand(kTableOperationRead, pat);
  EXPECT_EQ(getU16be(read, 0), 1);
  EXPECT_EQ(getU16be(read, 2), 0);  // a request carries no table

  // camProgramInfo appears only in replies; a write carries the programs alone.
  CamProgramList cam;
  cam.camPrograms[1] = 0x0A0B;
  cam.camProgramInfo[1] = 0xFFFF;  // never sent
  const Bytes c = BuildCamProgramsCommand(kTableOperationWrite, cam);
  ASSERT_EQ(c.size(), 56U);
  // Two-byte program entries from byte 2, so entry 1 is at byte 4.
  EXPECT_EQ(getU16be(c, 4), 0x0A0B);
  // None of camProgramInfo reaches bytes 6 to 33.
  for (std::size_t i = 6; i < 34; ++i) EXPECT_EQ(c[i], 0) << i;
  // A reply is 66 bytes: programs from byte 2, info from byte 34.
  Bytes reply(66, 0);
  putU16be(reply, 2, 10);
  putU16be(reply, 34, 3);
  CamProgramList got;
  ASSERT_TRUE(ParseCamProgramsReply(reply, got));
  EXPECT_EQ(got.camPrograms[0], 10);
  EXPECT_EQ(got.camProgramInfo[0], 3);

  // The watchdog command is the operation word and the value big-endian, padded to 26 bytes.
  const Bytes w = BuildCamWatchdogCommand(kTableOperationWrite, 0xFFFE);
  ASSERT_EQ(w.size(), 26U);
  EXPECT_EQ((Bytes{w.begin(), w.begin() + 4}), (Bytes{0, 2, 0xFF, 0xFE}));
}

TEST(ProgramPackets, DuplicateProgramNumbers) {
  PatTable pat;
  // The all-zero default table passes because zero may repeat.
  EXPECT_EQ(ValidatePat(pat), kSuccess);  // program 0 may repeat
  pat.programNumbers[0] = 5;
  pat.programNumbers[9] = 5;
  EXPECT_EQ(ValidatePat(pat), kPatRejected);
  CamProgramList cam;
  // The trailing zeros may repeat; only 5 twice is refused.
  cam.camPrograms = {5, 0, 0};
  EXPECT_EQ(ValidateCamPrograms(cam), kSuccess);
  cam.camPrograms[2] = 5;
  EXPECT_EQ(ValidateCamPrograms(cam), kCamProgramsRejected);
}

// ---------------------------------------------------------------- fixed keys

CipherSettings TestCipher() {
  // Key bytes 0x10 to 0x1F and increment 0x01020304, used by the encryption tests below.
  CipherSettings c;
  for (std::size_t i = 0; i < 16; ++i) c.key[i] = static_cast<std::uint8_t>(0x10 + i);
  c.increment = 0x01020304;
  return c;
}

TEST(FixedKeyPackets, EntriesAndTheEvolvingKeySchedule) {
  // Fixed-key entries are 10 bytes from byte 2: a PID word with 0x2000 marking odd parity, then
  // the eight-byte key.
  FixedKeyTable t;
  t.keyPids.fill(kEmptyPid);
  t.keyPids[0] = 0x100;
  t.keyParities[0] = 1;
  t.keys[0] = {1, 2, 3, 4, 5, 6, 7, 8};
  t.keyParities[1] = 1;  // an empty entry keeps its parity bit: 0x3FFF
  const Bytes plain = BuildFixedKeysCommand(fixedkeys::kWrite, t);
  ASSERT_EQ(plain.size(), 664U);
  // PID 0x100 with odd parity gives 0x2100, followed by key bytes 1 to 8.
  EXPECT_EQ((Bytes{plain.begin(), plain.begin() + 12}), (Bytes{0, 2, 0x21, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}));
  // Entry 1 at byte 12 is empty but keeps its parity: 0x1FFF | 0x2000 = 0x3FFF.
  EXPECT_EQ(getU16be(plain, 12), 0x3FFF);
  // Entry 2 at byte 22 is empty with even parity.
  EXPECT_EQ(getU16be(plain, 22), 0x1FFF);

  Bytes encrypted = plain;
  EncryptFixedKeyPayload(encrypted, TestCipher());
  // Undo block by block with the schedule worked out independently.
  Bytes decrypted = encrypted;
  TeaKey key = TestCipher().key;
  // 80 blocks of 8 bytes from byte 2; after each block every big-endian 32-bit key word grows by
  // the increment, so the first word goes from 0x10111213 to 0x11131517 before block 1.
  for (std::size_t n = 0; n < 80; ++n) {
    TeaDecryptBlock(std::span(decrypted).subspan(2 + 8 * n).first<8>(), key);
    for (std::size_t w = 0; w < 4; ++w) {
      // The sum is a uint32_t, so it wraps modulo 2^32.
      const std::uint32_t word = (std::uint32_t{key[4 * w]} << 24 | std::uint32_t{key[4 * w + 1]} << 16 |
                                  std::uint32_t{key[4 * w + 2]} << 8 | key[4 * w + 3]) +
                                 0x01020304U;
      key[4 * w] = static_cast<std::uint8_t>(word >> 24);
      key[4 * w + 1] = static_cast<std::uint8_t>(word >> 16);
      key[4 * w + 2] = static_cast<std::uint8_t>(word >> 8);
      key[4 * w + 3] = static_cast<std::uint8_t>(word);
    }
  }
  EXPECT_EQ(decrypted, plain);
  EXPECT_NE(Bytes(encrypted.begin() + 2, encrypted.begin() + 10),
            Bytes(plain.begin() + 2, plain.begin() + 10));
  EXPECT_EQ(encrypted[0], 0);  // the operation stays clear
  // The schedule restarts for every command.
  Bytes again = plain;
  EncryptFixedKeyPayload(again, TestCipher());
  // Encrypting again from the same settings gives the same bytes, so no key state carries over
  // between commands.
  EXPECT_EQ(again, encrypted);
}

// A PID may hold one key of each parity; a second key of the same parity is a duplicate.
TEST(FixedKeyPackets, ParityChecksAndReplyDecoding) {
  FixedKeyTable t;
  t.keyPids.fill(kEmptyPid);
  t.keyPids[0] = 100;
  t.keyParities[0] = 1;
  t.keyPids[1] = 100;
  t.keyParities[1] = 0;
  EXPECT_EQ(ValidateFixedKeys(t), kSuccess);
  t.keyParities[1] = 1;
  EXPECT_EQ(ValidateFixedKeys(t), kFixedKeysDuplicate);

  Bytes reply(664, 0);
  // 0x64 is 100 and 0x2000 sets odd parity.
  putU16be(reply, 2, 0x2064);   // odd key of PID 100
  putU16be(reply, 12, 0xC065);  // no odd bit: the word is kept whole
  FixedKeyTable got;
  ASSERT_TRUE(ParseFixedKeys(reply, got));
  EXPECT_EQ(got.keyPids[0], 100);
  EXPECT_EQ(got.keyParities[0], 1U);
  // Without bit 0x2000 the whole word 0xC065 becomes the PID and parity is 0.
  EXPECT_EQ(got.keyPids[1], 0xC065);
  EXPECT_EQ(got.keyParities[1], 0U);
}

// ---------------------------------------------------------------- IP remap

TEST(IpRemapPackets, LayoutAndValidation) {
  // IP remap layout: operation, enable word, then from byte 4 rules of two words and three
  // addresses, 16 bytes each.
  IpRemapTable t;
  t.remapEnabled = 1;
  t.rules[0] = {2, 64, {10, 0, 0, 1}, {192, 168, 0, 1}, {255, 255, 255, 255}};
  const Bytes p = BuildIpRemapCommand(ipremap::kWrite, t);
  ASSERT_EQ(p.size(), 282U);
  EXPECT_EQ((Bytes{p.begin(), p.begin() + 20}),
            (Bytes{0, 2, 0, 1, 0, 2, 0, 64, 10, 0, 0, 1, 192, 168, 0, 1, 255, 255, 255, 255}));
  EXPECT_EQ(ValidateIpRemapTable(t), kSuccess);

  // Each case changes a copy of the valid table in one way; refusals come back as kFailure.
  struct Case {
    const char* what;
    void (*change)(IpRemapTable&);
    bool valid;
  } cases[] = {
      {"same rule twice", [](IpRemapTable& x) { x.rules[3] = x.rules[0]; }, false},
      {"same rule, other mask",
       [](IpRemapTable& x) {
         // The comma operator copies rule 0 and then changes the copy's mask, so the two rules
         // differ only there.
         x.rules[3] = x.rules[0], x.rules[3].mask = {255, 255, 0, 0};
       },
       true},
      {"two empty rules", [](IpRemapTable& x) { x.rules[3] = x.rules[4] = IpRemapRule{}; }, true},
      {"original 0.0.0.5",
       [](IpRemapTable& x) {
         // An address whose first octet is 0 is refused, here as the original address and below as
         // the new one.
         x.rules[1].originalIp = {0, 0, 0, 5};
       },
       false},
      {"new 0.1.0.0",
       [](IpRemapTable& x) {
         x.rules[1].newIp = {0, 1, 0, 0};
       },
       false},
      {"mask 255.255.0.255",
       [](IpRemapTable& x) {
         x.rules[1].mask = {255, 255, 0, 255};
       },
       false},
      {"mask 255.255.0.0",
       [](IpRemapTable& x) {
         x.rules[1].mask = {255, 255, 0, 0};
       },
       true},
      {"action 4", [](IpRemapTable& x) { x.rules[1].action = 4; }, false},
      {"enabled 2", [](IpRemapTable& x) { x.remapEnabled = 2; }, false},
  };
  for (const Case& c : cases) {
    IpRemapTable x = t;
    c.change(x);
    EXPECT_EQ(ValidateIpRemapTable(x), c.valid ? kSuccess : kFailure) << c.what;
  }

  // The enable word 0x0100 puts 1 in byte 2 and 0 in byte 3; it must read back as 1.
  Bytes reply(282, 0);
  putU16be(reply, 2, 0x0100);
  putU16be(reply, 4, 0x0003);
  IpRemapTable got;
  ASSERT_TRUE(ParseIpRemap(reply, got));
  EXPECT_EQ(got.remapEnabled, 1);
  EXPECT_EQ(got.rules[0].action, 3);
}

// ---------------------------------------------------------------- traps, password, reboot

TEST(TrapPackets, OneFlagMappingBothWays) {
  TrapSettings s;
  s.monitoringInterval = 30;
  s.trapIp = {10, 0, 0, 7};
  s.trapPort = 162;
  s.dataLockTrap = 1;
  s.vberTrap = 1;
  s.vberThreshold = 0x0102;
  s.tsUncorrectablesThreshold = 0x03040506;
  s.ethTxErrorThreshold = 0x0708;
  const Bytes p = BuildTrapsCommand(traps::kWrite, s);
  // Operation 2, interval 30, trap IP, port 162, then thresholds big-endian from byte 12 (0x0102,
  // 0x03040506, 0x0708) and the flag word 0x0003 at byte 20 for the data-lock and VBER traps.
  EXPECT_EQ((Bytes{p.begin(), p.begin() + 22}),
            (Bytes{0, 2, 0, 30, 10, 0, 0, 7, 0, 162, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0x03}));
  // Each flag alone goes to its own bit and comes back as itself.
  std::uint8_t TrapSettings::*flags[] = {&TrapSettings::dataLockTrap, &TrapSettings::vberTrap,
                                         &TrapSettings::tsUncorrectablesTrap, &TrapSettings::ethTxErrorTrap};
  // Flags map to bits in order: data lock 1, VBER 2, TS uncorrectables 4, Ethernet TX errors 8.
  for (std::size_t bit = 0; bit < 4; ++bit) {
    TrapSettings one;
    one.*flags[bit] = 1;
    const Bytes q = BuildTrapsCommand(traps::kWrite, one);
    EXPECT_EQ(getU16be(q, 20), 1U << bit);
    TrapSettings back;
    ASSERT_TRUE(ParseTraps(q, back));
    for (std::size_t other = 0; other < 4; ++other) EXPECT_EQ(back.*flags[other], other == bit ? 1 : 0);
  }
  TrapSettings none;
  none.vberThreshold = 9;
  // With no flag set the flag word is 0, while the threshold still goes out at byte 12.
  const Bytes zero = BuildTrapsCommand(traps::kWrite, none);
  EXPECT_EQ(getU16be(zero, 20), 0);
  EXPECT_EQ(getU16be(zero, 12), 9);
}

TEST(PasswordPackets, FormsAndEncryption) {
  const MacAddress mac{0x02, 0xA7, 0x3C, 0, 0, 1};
  // PasswordFromText keeps the first eight characters and pads shorter text with zeros.
  const Password8 pw = PasswordFromText("abcdefghij");
  EXPECT_EQ(pw, (Password8{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
  EXPECT_EQ(PasswordFromText("abc"), (Password8{'a', 'b', 'c', 0, 0, 0, 0, 0}));
  // For kind 11 the command is 38 bytes: MAC, two zero bytes, then the eight-byte password.
  Bytes p = BuildPasswordCommand(11, mac, PasswordFromText("secret"));
  ASSERT_EQ(p.size(), 38U);
  EXPECT_EQ((Bytes{p.begin(), p.begin() + 16}),
            (Bytes{0x02, 0xA7, 0x3C, 0, 0, 1, 0, 0, 's', 'e', 'c', 'r', 'e', 't', 0, 0}));
  // Kind 9 builds 36 bytes.
  EXPECT_EQ(BuildPasswordCommand(9, mac, pw).size(), 36U);
  const Bytes plain = p;
  // Only the first 16 bytes are encrypted, as two eight-byte blocks under the same unchanged key.
  EncryptPasswordCommand(p, TestCipher().key);
  EXPECT_EQ(Bytes(p.begin() + 16, p.end()), Bytes(plain.begin() + 16, plain.end()));
  TeaDecryptBlock(std::span(p).first<8>(), TestCipher().key);
  TeaDecryptBlock(std::span(p).subspan(8).first<8>(), TestCipher().key);
  EXPECT_EQ(p, plain);
}

TEST(RebootPackets, PlainAndSigned) {
  // A plain reboot is four fixed bytes for kind 4; kind 11 builds a 26-byte command that
  // ParseRebootCommand recognises.
  EXPECT_EQ(BuildRebootCommand(4), (Bytes{0x19, 0x75, 0x14, 0x03}));
  const Bytes signed26 = BuildRebootCommand(11);
  ASSERT_EQ(signed26.size(), 26U);
  EXPECT_TRUE(ParseRebootCommand(signed26));
  EXPECT_EQ(Bytes(kCamResetCommand, kCamResetCommand + 4), (Bytes{0x19, 0x65, 0x04, 0x05}));
}

// ---------------------------------------------------------------- cipher settings

class CipherSettingsTest : public ::testing::Test {
 protected:
  // Clearing the three variables keeps the runner's own environment out of every case.
  void SetUp() override {
    unsetenv("KT3_CIPHER_KEY");
    unsetenv("KT3_CIPHER_INCREMENT");
    unsetenv("KT3_KEY_FILE");
  }
  // Clears them again and deletes any key file the test wrote.
  void TearDown() override {
    SetUp();
    if (!path_.empty()) std::remove(path_.c_str());
  }
  std::string WriteKeyFile(const std::string& text, mode_t mode) {
    char name[] = "/tmp/kt3-keyfile-XXXXXX";
    // mkstemp creates a uniquely named file; it is closed at once and rewritten through its path
    // so the mode can then be set.
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    ::close(fd);
    path_ = name;
    std::ofstream(path_) << text;
    ::chmod(path_.c_str(), mode);
    return path_;
  }
  std::string path_;
};

// With no variables set, loading fails and leaves an error message.
TEST_F(CipherSettingsTest, FromTheEnvironment) {
  std::string error;
  EXPECT_FALSE(LoadCipherSettings(&error));
  EXPECT_FALSE(error.empty());
  // A key is exactly 32 hex digits in either case, and the increment 8 hex digits.
  setenv("KT3_CIPHER_KEY", "000102030405060708090a0b0c0d0e0F", 1);
  setenv("KT3_CIPHER_INCREMENT", "9E3779B9", 1);
  const auto c = LoadCipherSettings(&error);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->key[15], 0x0F);
  EXPECT_EQ(c->increment, 0x9E3779B9U);
  // Too short, a non-hex digit and two digits too many are each refused.
  for (const char* bad : {"0001", "000102030405060708090a0b0c0d0e0g", "000102030405060708090a0b0c0d0e0f00"}) {
    setenv("KT3_CIPHER_KEY", bad, 1);
    error.clear();
    EXPECT_FALSE(LoadCipherSettings(&error)) << bad;
    EXPECT_EQ(error.find(bad), std::string::npos);  // never echoes a value
  }
  setenv("KT3_CIPHER_KEY", "000102030405060708090a0b0c0d0e0f", 1);
  // Three digits is too short for an increment.
  setenv("KT3_CIPHER_INCREMENT", "123", 1);
  EXPECT_FALSE(LoadCipherSettings());
}

TEST_F(CipherSettingsTest, FromAKeyFileOnlyItsOwnerMayRead) {
  // The file allows comment lines and spaces around the equals sign.
  const std::string text =
      "# test values\nKT3_CIPHER_KEY=00112233445566778899aabbccddeeff\nKT3_CIPHER_INCREMENT = 00000010\n";
  setenv("KT3_KEY_FILE", WriteKeyFile(text, 0600).c_str(), 1);
  const auto c = LoadCipherSettings();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->key[1], 0x11);
  EXPECT_EQ(c->increment, 0x10U);
  // Any read or write bit for group or others refuses the file with a message naming other users;
  // owner-only 0400 is accepted.
  for (mode_t mode : {0640, 0604, 0620, 0602}) {
    ::chmod(path_.c_str(), mode);
    std::string error;
    EXPECT_FALSE(LoadCipherSettings(&error)) << std::oct << mode;
    EXPECT_NE(error.find("other users"), std::string::npos);
  }
  ::chmod(path_.c_str(), 0400);
  EXPECT_TRUE(LoadCipherSettings());
  // A missing file fails.
  setenv("KT3_KEY_FILE", "/nonexistent/kt3-key", 1);
  EXPECT_FALSE(LoadCipherSettings());
}

// A FIFO, a device or a folder named as the key file is refused at once; a
// reader stuck on the FIFO is freed by opening its other end, and fails.
TEST_F(CipherSettingsTest, SpecialFilesAreRefusedWithoutWaiting) {
  // Three non-regular paths: a FIFO in a private folder, /dev/zero and the folder itself.
  char folder[] = "/tmp/kt3-keyfifo-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string fifo = std::string(folder) + "/key";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), std::string(folder)}) {
    SCOPED_TRACE(path);
    setenv("KT3_KEY_FILE", path.c_str(), 1);
    // Loading runs on its own thread so a reader stuck in open can be timed out.
    auto loaded = std::async(std::launch::async, [] {
      std::string error;
      return std::pair(LoadCipherSettings(&error).has_value(), error);
    });
    if (loaded.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the key file reader waits on a FIFO";
      // Opening the write end without blocking releases a reader waiting on the FIFO, so the get
      // below cannot hang.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    const auto [ok, error] = loaded.get();
    EXPECT_FALSE(ok);
    // Each path must fail with the "not a regular file" message.
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  }
  ::unlink(fifo.c_str());
  ::rmdir(folder);
}

}  // namespace
}  // namespace kt3
