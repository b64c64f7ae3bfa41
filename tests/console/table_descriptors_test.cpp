// SPDX-License-Identifier: Apache-2.0
// Each descriptor reaches the library through its own pair of calls, and the
// kinds and elements are the ones the configuration file and main window use.
#include "kt3console/table_descriptors.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "kt3console/testing/fake_library.h"
#include "test_receivers.h"

namespace kt3console {
namespace {

// Opens a receiver of the given kind on a fresh fake, then runs the descriptor's get and set once
// each on a zeroed record. It checks three things: that the last two recorded calls are exactly
// getName then setName, in that order, and that the kind is in the descriptor's set. The results
// of get and set are ignored, since only which calls were made matters here.
template <typename Record>
void ExpectPair(const TableDescriptor<Record>& d, unsigned kind) {
  testing::FakeLibrary library;
  kt3::ResultCode error = 0;
  ReceiverLink link(library,
                    library.OpenReceiver(testing::Receiver(static_cast<std::uint16_t>(kind)), 2000, error));
  Record record{};
  (void)d.get(link, record);
  (void)d.set(link, record);
  const std::vector<std::string> calls = library.calls();
  // The two calls under test plus at least the open before them, so indexing back from the end
  // stays in range.
  ASSERT_GE(calls.size(), 3u) << d.name;
  EXPECT_EQ(calls[calls.size() - 2], d.getName) << d.name;
  EXPECT_EQ(calls[calls.size() - 1], d.setName) << d.name;
  EXPECT_TRUE(d.kinds.has(kind)) << d.name;
}

TEST(TableDescriptors, EachGoesThroughItsOwnCalls) {
  // Each descriptor is tried with a single kind its set contains. One fake per call keeps each
  // descriptor's calls apart.
  ExpectPair(kPidTableTable, 12);
  ExpectPair(kPatTable, 14);
  ExpectPair(kCamProgramsTable, 7);
  ExpectPair(kCamWatchdogTable, 12);
  ExpectPair(kFixedKeysTable, 10);
  ExpectPair(kIpRemapTable, 15);
  ExpectPair(kTrapsTable, 13);
}

// For each descriptor, kinds it must accept and kinds it must refuse. For example, the remap table
// takes 15 but not its neighbours 14 and 16, nor 31.
TEST(TableDescriptors, KindsAndElements) {
  struct Case {
    const char* name;
    KindSet kinds;
    const char* element;
    std::vector<unsigned> have;
    std::vector<unsigned> lack;
  } cases[] = {
      {"PID table", kPidTableTable.kinds, kPidTableTable.xmlElement, {4, 6, 7, 11, 15}, {0, 1, 2}},
      {"PAT", kPatTable.kinds, kPatTable.xmlElement, {12, 13, 14}, {7, 11, 15}},
      {"CAM", kCamProgramsTable.kinds, kCamProgramsTable.xmlElement, {7, 12}, {11, 14}},
      {"remap", kIpRemapTable.kinds, kIpRemapTable.xmlElement, {15}, {14, 16, 31}},
      {"keys", kFixedKeysTable.kinds, kFixedKeysTable.xmlElement, {10, 13}, {12}},
  };
  for (const Case& c : cases) {
    for (unsigned k : c.have) EXPECT_TRUE(c.kinds.has(k)) << c.name << " " << k;
    for (unsigned k : c.lack) EXPECT_FALSE(c.kinds.has(k)) << c.name << " " << k;
  }
  EXPECT_STREQ(kPidTableTable.xmlElement, "TRANSPORT_STREAM");
  EXPECT_STREQ(kPatTable.xmlElement, "PATS");
  EXPECT_STREQ(kCamWatchdogTable.xmlElement, "CAM");
  EXPECT_STREQ(kIpRemapTable.xmlElement, "IP_REMAP_TABLE");
  // The fixed keys and traps descriptors carry no element at all, so they are compared against
  // null rather than a string.
  EXPECT_EQ(kFixedKeysTable.xmlElement, nullptr);
  EXPECT_EQ(kTrapsTable.xmlElement, nullptr);
}

// The empty table's variant follows the kind: 4 gives a list, 6 gives a per-PID table, and 15
// gives masks whose every PID is kEmptyPid.
TEST(TableDescriptors, EmptyPidTableHasTheKindsLayout) {
  EXPECT_TRUE(std::holds_alternative<kt3::PidTableList>(EmptyPidTable(4)));
  EXPECT_TRUE(std::holds_alternative<kt3::PidTablePerPid>(EmptyPidTable(6)));
  const kt3::PidTable masks = EmptyPidTable(15);
  ASSERT_TRUE(std::holds_alternative<kt3::PidTableMasks>(masks));
  for (std::uint16_t pid : std::get<kt3::PidTableMasks>(masks).pids) EXPECT_EQ(pid, kt3::kEmptyPid);
}

// Every descriptor's calls are ones the storing fake answers by those names,
// and a name it does not know is refused at once rather than never firing.
static_assert(testing::IsCallName("SetTuning") && testing::IsCallName("GetIpRemapTable"));
// A misspelt call name or an empty one fails when compiling, not when a test runs.
static_assert(!testing::IsCallName("SetTunning") && !testing::IsCallName(""));

// Every get and set name in kt3::tables::kAll passes Checked and reads back unchanged. An unknown
// name throws at run time, and a name built at run time compares equal to one constructed
// directly.
TEST(TableDescriptors, TheFakeKnowsEveryTableCall) {
  for (const kt3::ReceiverTable* table : kt3::tables::kAll) {
    EXPECT_EQ(testing::CallName::Checked(table->getName).view(), table->getName);
    EXPECT_EQ(testing::CallName::Checked(table->setName).view(), table->setName);
  }
  EXPECT_THROW(testing::CallName::Checked("GetPAT"), std::invalid_argument);
  const std::string runtime = "SetTuning";
  EXPECT_EQ(testing::CallName::Checked(runtime), testing::CallName("SetTuning"));
}

}  // namespace
}  // namespace kt3console
