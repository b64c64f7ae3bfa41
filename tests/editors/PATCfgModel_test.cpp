// SPDX-License-Identifier: Apache-2.0
// The PAT editor: the field rules, the list operations with the slots they
// touch, the in-place typing, and what Apply sends.
#include "kt3editors/PATCfgModel.h"

#include "editor_fixture.h"

namespace kt3editors {
namespace {

class PatEditor : public testing::ModelFixture<PATCfgModel> {
 protected:
  void SetUp() override {
    Open(12);
    library.tables.pat.pmtPids.fill(8191);
  }
  void Hold(std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> programs) {
    std::size_t s = 0;
    for (auto [program, pmt] : programs) {
      library.tables.pat.programNumbers[s] = program;
      library.tables.pat.pmtPids[s++] = pmt;
    }
  }
  std::vector<std::uint16_t> Programs(const kt3::PatTable& t) {
    return {t.programNumbers.begin(), t.programNumbers.end()};
  }
};

TEST_F(PatEditor, AddChecksInOrder) {
  struct Case {
    const char* program;
    const char* pmt;
    const char* text;  // nullptr: added
    const char* title;
  };
  const Case cases[] = {
      {"65535", "8190", nullptr, nullptr},
      {"0x10", "100", nullptr, nullptr},
      {"10x5", "100", "Program is already there!", "Program Exists!"},  // 0x10 again
      {"65536", "100", "Invalid Program Number", "Bad Value"},
      {"0", "100", "Invalid Program Number", "Bad Value"},
      {"1x0", "100", "Invalid Program Number", "Bad Value"},
      {"", "x", "Invalid Program Number", "Bad Value"},
      {"7", "8191", "Invalid PMT PID", "Bad Value"},
      {"7", "0", "Invalid PMT PID", "Bad Value"},
      {"7", "0x1FFE", nullptr, nullptr},
  };
  ASSERT_TRUE(model.open(context()));
  for (const Case& c : cases) {
    const Refusal refusal = model.add(c.program, c.pmt);
    if (c.text == nullptr) {
      EXPECT_FALSE(refusal) << c.program;
    } else {
      ASSERT_TRUE(refusal) << c.program;
      EXPECT_EQ(refusal->text, c.text);
      EXPECT_EQ(refusal->title, c.title);
    }
  }
  EXPECT_EQ(model.label(1, PatList::Program), "16 (0x10)");
  EXPECT_EQ(model.label(2, PatList::PmtPid), "8190 (0x1ffe)");
  EXPECT_TRUE(model.unsaved());

  // Full: the 17th is refused as full before the duplicate test.
  for (int p = 100; model.rows().size() < 16; ++p) ASSERT_FALSE(model.add(std::to_string(p), "50"));
  EXPECT_EQ(model.add("7", "50")->text, "Unable to add Program -- List Full");
  EXPECT_EQ(model.beginInsert().refusal->text, "The table is full!");
}

TEST_F(PatEditor, DeleteFreesTheSlotAndApplyCompacts) {
  Hold({{1, 101}, {2, 102}, {3, 103}});
  ASSERT_TRUE(model.open(context()));
  EXPECT_EQ(model.remove({}, {})->text, "No programs are selected!");
  // The PMT PID list's selection is used when the program list has none.
  ASSERT_FALSE(model.remove({}, {1}));
  EXPECT_EQ(model.table().programNumbers[1], 0);
  EXPECT_EQ(model.table().pmtPids[1], 8191);  // no stale PMT PID for the next program
  // A new program takes the freed slot and its row position.
  ASSERT_FALSE(model.add("9", "109"));
  EXPECT_EQ(model.label(1, PatList::Program), "9 (0x9)");
  ASSERT_FALSE(model.remove({1}, {0}));
  ASSERT_TRUE(model.apply(context()));
  EXPECT_EQ(Programs(library.tables.pat),
            (std::vector<std::uint16_t>{1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(library.tables.pat.pmtPids[1], 103);
  EXPECT_EQ(library.tables.pat.pmtPids[2], 8191);
  EXPECT_EQ(ui.messages.back().text, "New configuration successfully applied");
  EXPECT_FALSE(model.unsaved());
}

TEST_F(PatEditor, InPlaceTyping) {
  Hold({{1, 101}});
  ASSERT_TRUE(model.open(context()));
  ASSERT_FALSE(model.add("2", "102"));
  // Insert: program first, then its PMT PID; the lists are refilled from the
  // table, so the program added with the button keeps its PMT PID.
  auto started = model.beginInsert();
  ASSERT_FALSE(started.refusal);
  EXPECT_EQ(started.row, 2u);
  EXPECT_EQ(model.programTyped(2, "1")->text, "Duplicate Program Number");
  EXPECT_FALSE(model.addingRow());
  started = model.beginInsert();
  EXPECT_EQ(started.row, 2u);
  ASSERT_FALSE(model.programTyped(2, "0x20"));
  EXPECT_EQ(model.addingRow(), 2u);
  ASSERT_FALSE(model.pmtTyped(2, "300"));
  EXPECT_FALSE(model.addingRow());
  // The abandoned empty row is gone after the refill.
  ASSERT_EQ(model.rows().size(), 3u);
  EXPECT_EQ(model.label(1, PatList::PmtPid), "102 (0x66)");
  EXPECT_EQ(model.label(2, PatList::Program), "32 (0x20)");

  // Edit: a typed program replaces the row's number in its slot.
  EXPECT_EQ(model.programTyped(0, "65536")->title, "Error");
  ASSERT_FALSE(model.programTyped(0, "5"));
  EXPECT_EQ(model.table().programNumbers[0], 5);
  EXPECT_EQ(model.pmtTyped(0, "8191")->text, "Invalid PMT PID");
  ASSERT_FALSE(model.pmtTyped(0, "0x10"));
  EXPECT_EQ(model.table().pmtPids[0], 16);

  // A refused PMT PID while adding leaves the row's PMT label empty: Apply refuses.
  started = model.beginInsert();
  ASSERT_FALSE(model.programTyped(started.row, "77"));
  EXPECT_TRUE(model.pmtTyped(started.row, "0"));
  EXPECT_EQ(model.label(started.row, PatList::PmtPid), "");
  EXPECT_FALSE(model.apply(context()));
  EXPECT_EQ(ui.messages.back().text, "There is a problem with this PAT!");
  EXPECT_EQ(ui.messages.back().title, "Invalid PAT");
  EXPECT_EQ(library.count("SetPat"), 0);
}

TEST_F(PatEditor, AFailedReadIsReportedAndNeverSilentlyWiped) {
  Hold({{1, 101}});
  library.script["GetPat"] = {-1, -1};
  ui.answers = {kt3console::Answer::Retry, kt3console::Answer::Abort};
  EXPECT_FALSE(model.open(context()));
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].buttons, kt3console::MessageButtons::AbortRetryIgnore);
  EXPECT_EQ(ui.messages[0].title, "Error");

  // Ignore starts a new table; Apply then writes an empty one.
  library.script["GetPat"] = {-1};
  ui.answers = {kt3console::Answer::Ignore};
  ASSERT_TRUE(model.open(context()));
  EXPECT_TRUE(model.rows().empty());
  EXPECT_FALSE(model.unsaved());
  library.script["SetPat"] = {0x1025};
  EXPECT_FALSE(model.apply(context()));
  EXPECT_EQ(ui.messages.back().title, "Error");
  EXPECT_EQ(library.tables.pat.programNumbers[0], 1);
  ASSERT_TRUE(model.apply(context()));
  EXPECT_EQ(library.tables.pat.programNumbers[0], 0);
}

}  // namespace
}  // namespace kt3editors
