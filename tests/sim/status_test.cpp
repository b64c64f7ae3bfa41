// SPDX-License-Identifier: Apache-2.0
// Status reports of every kind family: size, identifier, and the fields at
// the offsets the console reads.
#include <gtest/gtest.h>

#include "kt3sim/simulator.h"
#include "wire.h"

namespace {

using simtest::Bytes;
using simtest::Get16;

// Each field gets a distinct value, so a test can find it at its offset: PID words at indexes 0
// and 15, and 99 in CAM program slot 3.
kt3sim::ReceiverState StateOf(unsigned kind) {
  kt3sim::ReceiverState s;
  s.kind = static_cast<std::uint16_t>(kind);
  s.mac = {0x02, 0xA7, 0x3C, 0x11, 0x22, 0x33};
  s.versionByte = 0x25;
  s.network.ip = {127, 0, 0, 5};
  s.network.statusDestinationIp = {127, 0, 0, 1};
  s.network.statusDestinationPort = 8821;
  s.network.subnetMask = {255, 255, 0, 0};
  s.tuning.symbolRateKsps = 27500;
  s.tuning.lbandFrequency = 12346;
  s.tuning.tuningWord = 0x4321;
  s.tuning.vberMantissa = 0x012345;
  s.pidTable.pidWords[0] = 0x2100;
  s.pidTable.pidWords[15] = 0x4200;
  s.cam.programs[3] = 99;
  return s;
}

// Checks bytes 0, 1, 2 and 5 of the MAC; the middle two bytes are not compared.
bool MacAt(const Bytes& r, std::size_t at) {
  return r.at(at) == 0x02 && r.at(at + 1) == 0xA7 && r.at(at + 2) == 0x3C && r.at(at + 5) == 0x33;
}

TEST(SimStatus, EveryKindHasItsSizeLetterAndMacOffset) {
  struct Expect {
    unsigned kind;
    std::size_t size;
    char letter;
    std::size_t macAt;
  };
  // Each row gives kind, report size, identifier letter at byte 32, and where the MAC starts.
  const Expect table[] = {{3, 164, '2', 48},  {4, 164, '3', 48},  {5, 138, 'C', 48},  {6, 170, '4', 48},
                          {7, 426, 'g', 34},  {8, 170, 'D', 48},  {9, 180, 'U', 34},  {10, 426, 'k', 34},
                          {11, 426, 'i', 34}, {12, 426, 'f', 34}, {13, 426, 'j', 34}, {14, 426, 'h', 34},
                          {15, 426, 'l', 34}};
  for (const auto& e : table) {
    SCOPED_TRACE(e.kind);
    const auto r = kt3sim::EncodeStatusReport(StateOf(e.kind));
    ASSERT_EQ(r.size(), e.size);
    EXPECT_EQ(r[32], e.letter);
    // Byte 33 carries the state's version byte in every kind.
    EXPECT_EQ(r[33], 0x25);
    EXPECT_TRUE(MacAt(r, e.macAt));
  }
}

TEST(SimStatus, MainFamilyFields) {
  auto s = StateOf(12);
  // A letter set in the state shows byte 32 follows the state, not a fixed letter for the kind.
  s.statusIdentifier = 'v';
  s.tuning.signalLock = true;
  s.tuning.dataLock = false;
  s.pidTable.destinations[2] = {{239, 0, 0, 3}, 7000};
  const auto r = kt3sim::EncodeStatusReport(s);
  EXPECT_EQ(r[32], 'v');
  // The receiver address runs from 40 to 43, and the status destination starts at 52.
  EXPECT_EQ(r[40], 127);
  EXPECT_EQ(r[43], 5);
  EXPECT_EQ(r[52], 127);
  EXPECT_EQ(Get16(r, 56), 8821);
  EXPECT_EQ(Get16(r, 60), 27500);
  EXPECT_EQ(Get16(r, 62), 12346);
  EXPECT_EQ(r[66], 0x01);
  // 0x012345 is written as 0x01, 0x23, 0x45 at bytes 68 to 70.
  EXPECT_EQ(r[68], 0x01);  // VBER mantissa, most significant byte first
  EXPECT_EQ(r[70], 0x45);
  EXPECT_EQ(Get16(r, 138), 0x2100);
  // PID words are 4 bytes apart from 138, so index 15 is at 198.
  EXPECT_EQ(Get16(r, 138 + 4 * 15), 0x4200);
  // Destinations are 6 bytes each from 266; entry 2 starts at 278, and its port is at 282.
  EXPECT_EQ(Get16(r, 266 + 6 * 2 + 4), 7000);
  // CAM programs are 2 bytes each from 362, so slot 3 is at 368.
  EXPECT_EQ(Get16(r, 362 + 6), 99);
}

TEST(SimStatus, OlderFamiliesFields) {
  {  // family A, kind 4: 16 PID words at 100
    const auto r = kt3sim::EncodeStatusReport(StateOf(4));
    EXPECT_EQ(r[34], 127);  // status destination first
    EXPECT_EQ(Get16(r, 46), 8821);
    EXPECT_EQ(Get16(r, 54), 4);
    EXPECT_EQ(Get16(r, 58), 27500);
    EXPECT_EQ(r[65] & 0x03, 0x03);  // signal and data lock
    EXPECT_EQ(Get16(r, 100), 0x2100);
    // Family A packs PID words 2 bytes apart: index 15 is at 100 + 2 × 15 = 130.
    EXPECT_EQ(Get16(r, 130), 0x4200);
  }
  {  // family T, kind 9: receiver address at 40, PIDs at 104
    const auto r = kt3sim::EncodeStatusReport(StateOf(9));
    EXPECT_EQ(r[43], 5);
    EXPECT_EQ(Get16(r, 56), 8821);
    EXPECT_EQ(Get16(r, 58), 1024);
    EXPECT_EQ(Get16(r, 62), 27500);
    EXPECT_EQ(Get16(r, 104), 0x2100);
  }
  {  // family B, kind 8: tuning word at 58, 32 PID words at 100
    const auto r = kt3sim::EncodeStatusReport(StateOf(8));
    EXPECT_EQ(Get16(r, 58), 0x4321);
    EXPECT_EQ(Get16(r, 54), 1024);
    // Kind 8 also packs PID words 2 bytes apart, so index 15 sits at 130.
    EXPECT_EQ(Get16(r, 100 + 30), 0x4200);
  }
}

}  // namespace
