// SPDX-License-Identifier: Apache-2.0
// The table declarations and the texts made from them: kt3ctl's help and the
// status port messages quote these exactly, so a formatter slip changes what
// operators read.
#include "kt3comm/tables.h"

#include <gtest/gtest.h>

namespace {

using namespace kt3;

// A single kind reads "kind N". lastSeparator goes only between the last two kinds.
TEST(TableDeclarations, KindsTextQuotesTheDeclaredKinds) {
  struct Case {
    KindSet kinds;
    const char* lastSeparator;
    const char* text;
  };
  const Case cases[] = {
      {tables::kPat.kinds, ", ", "kinds 12, 13, 14"},
      {tables::kTraps.kinds, ", ", "kinds 12, 13, 14"},
      {tables::kCamPrograms.kinds, " and ", "kinds 7 and 12"},
      {tables::kFixedKeys.kinds, ", ", "kinds 10, 13"},
      {tables::kIpRemap.kinds, ", ", "kind 15"},
      {tables::kPidTable.kinds, ", ", "kinds 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15"},
  };
  for (const Case& c : cases) EXPECT_EQ(KindsText(c.kinds, c.lastSeparator), c.text);
}

TEST(TableDeclarations, KindChecksFollowTheDeclarations) {
  // Kinds 16 to 19 are included to show that no declaration extends past 15.
  for (unsigned kind = 0; kind < 20; ++kind) {
    EXPECT_EQ(HasCam(kind), kind == 7 || kind == 12) << kind;
    EXPECT_EQ(tables::kCamWatchdog.kinds.has(kind), HasCam(kind)) << kind;
    EXPECT_EQ(tables::kPidTable.kinds.has(kind), kind >= 3 && kind <= 15) << kind;
  }
}

// Compares every ordered pair in kAll. The pointer check skips each table against itself, so each
// port, family, getter name and setter name is used by exactly one table.
TEST(TableDeclarations, EachTableHasItsOwnPortFamilyAndCalls) {
  for (const ReceiverTable* a : tables::kAll) {
    for (const ReceiverTable* b : tables::kAll) {
      if (a == b) continue;
      EXPECT_NE(a->port, b->port) << a->name << " " << b->name;
      EXPECT_NE(a->family, b->family) << a->name << " " << b->name;
      EXPECT_STRNE(a->getName, b->getName);
      EXPECT_STRNE(a->setName, b->setName);
    }
  }
}

TEST(TableDeclarations, StatusPortsText) {
  // With no arguments all ports are listed. (0, 7) takes the first seven, and (7) takes those from
  // index 7 to the end.
  EXPECT_EQ(StatusPortsText(), "6516, 8309, 8565, 8821, 9077, 9333, 13429, 17525, 17781, 18037");
  EXPECT_EQ(StatusPortsText(0, 7), "6516, 8309, 8565, 8821, 9077, 9333, 13429");
  EXPECT_EQ(StatusPortsText(7), "17525, 17781, 18037");
}

}  // namespace
