// SPDX-License-Identifier: Apache-2.0
// The IP remap editor: the rule fields check in its order, the list
// operations, and an Apply that names what the receiver would refuse.
#include "kt3editors/IPRemapModel.h"

#include "editor_fixture.h"

namespace kt3editors {
namespace {

RemapFields Rule(kt3::Ipv4 original, kt3::Ipv4 newIp = {10, 0, 0, 1}, std::string ttl = "16",
                 int action = 1) {
  RemapFields f;
  f.originalIp = original;
  f.newIp = newIp;
  f.ttl = std::move(ttl);
  f.action = action;
  return f;
}

// Each case edits a fresh base rule and expects either no refusal or exactly one text. When both
// addresses are blank only the original is named, so Check stops at the first rule that fails. The
// passing and refused cases bracket the limits: first bytes 224 and 239 pass while 223 and 240
// fail, an all-zero or contiguous mask passes, and a TTL of "000" or "255" passes while "256", a
// sign, a letter or empty text fails.
TEST(RemapChecks, FirstRefusalWins) {
  struct Case {
    // A captureless lambda converts to this plain function pointer, which lets the table stay a
    // const array.
    void (*edit)(RemapFields&);
    const char* text;
  };
  const Case cases[] = {
      {[](RemapFields&) {}, nullptr},
      {[](RemapFields& f) {
         f.originalIp = kt3::Ipv4{239, 255, 255, 255};
       },
       nullptr},
      {[](RemapFields& f) {
         f.originalIp.reset();
         f.newIp.reset();
       },
       "Original destination IP address must not be blank!"},
      {[](RemapFields& f) { f.newIp.reset(); }, "New destination IP address must not be blank!"},
      {[](RemapFields& f) { f.mask.reset(); }, "Mask must not be blank!"},
      {[](RemapFields& f) {
         f.originalIp = kt3::Ipv4{223, 1, 1, 1};
       },
       "Original destination IP address is not a valid multicast address!"},
      {[](RemapFields& f) {
         f.originalIp = kt3::Ipv4{240, 1, 1, 1};
       },
       "Original destination IP address is not a valid multicast address!"},
      {[](RemapFields& f) {
         f.newIp = kt3::Ipv4{0, 1, 1, 1};
       },
       "New destination IP address is not a valid address!"},
      {[](RemapFields& f) {
         f.mask = kt3::Ipv4{0, 0, 0, 0};
       },
       nullptr},
      {[](RemapFields& f) {
         f.mask = kt3::Ipv4{255, 255, 255, 0};
       },
       nullptr},
      {[](RemapFields& f) {
         f.mask = kt3::Ipv4{255, 255, 0, 255};
       },
       "Mask entered is not a valid mask!"},
      {[](RemapFields& f) { f.ttl = "000"; }, nullptr},
      {[](RemapFields& f) { f.ttl = "255"; }, nullptr},
      {[](RemapFields& f) { f.ttl = "256"; }, "Enter a TTL value in the range 0-255!"},
      {[](RemapFields& f) { f.ttl = "-1"; }, "Enter a TTL value in the range 0-255!"},
      {[](RemapFields& f) { f.ttl = "1a"; }, "Enter a TTL value in the range 0-255!"},
      {[](RemapFields& f) { f.ttl = ""; }, "Enter a TTL value in the range 0-255!"},
  };
  for (const Case& c : cases) {
    // Every case starts over from the same base rule, so one case's edit never carries into the
    // next.
    RemapFields f = Rule({224, 1, 2, 3});
    c.edit(f);
    const auto checked = IPRemapModel::Check(f);
    if (c.text == nullptr) {
      EXPECT_FALSE(checked.refusal);
    } else {
      // A refusal is required here; the streamed text names the failing case in the report.
      ASSERT_TRUE(checked.refusal) << c.text;
      EXPECT_EQ(checked.refusal->text, c.text);
      // Every refusal in the table carries the same title.
      EXPECT_EQ(checked.refusal->title, "ERROR");
    }
  }
}

// SetUp calls the fixture's Open(15) before each test, and each test then opens the model against
// the fixture's library.
class RemapEditor : public testing::ModelFixture<IPRemapModel> {
 protected:
  void SetUp() override { Open(15); }
};

TEST_F(RemapEditor, ListOperationsAndApply) {
  // The receiver holds rules in slots 3 and 9 with empty slots around them. The list shows them as
  // rows 0 and 1 in slot order. The rule's first field is the action and its second is the TTL, as
  // the "5" column and the sent rule below show.
  library.tables.ipRemap.remapEnabled = 1;
  library.tables.ipRemap.rules[3] = {2, 5, {225, 0, 0, 1}, {10, 0, 0, 2}, {255, 255, 255, 255}};
  library.tables.ipRemap.rules[9] = {7, 6, {226, 0, 0, 1}, {10, 0, 0, 3}, {255, 255, 255, 0}};
  ASSERT_TRUE(model.open(context()));
  const auto rows = model.rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0],
            (std::array<std::string, 5>{"225.0.0.1", "10.0.0.2", "255.255.255.255", "5", "Forward"}));
  // Action 2 is listed as "Forward", while action 7 gets an empty column.
  EXPECT_EQ(rows[1][4], "");  // an action the list cannot name

  // The same addresses with another TTL and action are a duplicate.
  EXPECT_EQ(model.add(Rule({225, 0, 0, 1}, {10, 0, 0, 2}, "9", 3))->text,
            "Entry matches a rule already in the table!");
  // An empty optional means the rule was added, here as row 2.
  ASSERT_FALSE(model.add(Rule({227, 0, 0, 1})));

  // Change works on the clicked row, which must be the one selected, and may
  // copy another row.
  RemapFields picked = model.clicked(2, {2});
  EXPECT_TRUE(model.changeEnabled());
  EXPECT_EQ(picked.originalIp, (kt3::Ipv4{227, 0, 0, 1}));
  EXPECT_EQ(model.change(picked, {0, 1})->text, "You must select a single rule from the list.");
  // Another row selected than the one the fields show: nothing is overwritten.
  model.selectionChanged({1});
  EXPECT_FALSE(model.changeEnabled());
  EXPECT_EQ(model.change(picked, {1})->text, "You must select a single rule from the list.");
  EXPECT_EQ(model.rows()[1][0], "226.0.0.1");
  // Clicking row 1 while two rows are selected keeps Change disabled until the selection narrows
  // to that row alone.
  picked = model.clicked(1, {0, 1});
  EXPECT_FALSE(model.changeEnabled());
  model.selectionChanged({1});
  EXPECT_TRUE(model.changeEnabled());
  // The changed rule replaces row 1 in place and row 2 keeps its position. After a Change, the
  // button is disabled again.
  ASSERT_FALSE(model.change(Rule({228, 0, 0, 1}, {10, 9, 9, 9}, "1", 2), {1}));
  EXPECT_FALSE(model.changeEnabled());
  EXPECT_EQ(model.rows()[1][0], "228.0.0.1");
  EXPECT_EQ(model.rows()[2][0], "227.0.0.1");

  EXPECT_EQ(model.remove({})->text, "No rows are selected!");
  ASSERT_FALSE(model.remove({0}));
  // Apply writes the two remaining rules into slots 0 and 1 and clears every slot after them. That
  // includes slots 3 and 9, which the table was read with, and it leaves the enable flag as read.
  ASSERT_TRUE(model.apply(context()));
  // Rules fill slots 0..n-1 in list order.
  const kt3::IpRemapTable& sent = library.tables.ipRemap;
  EXPECT_EQ(sent.remapEnabled, 1);
  EXPECT_EQ(sent.rules[0], (kt3::IpRemapRule{2, 1, {228, 0, 0, 1}, {10, 9, 9, 9}, {255, 255, 255, 255}}));
  EXPECT_EQ(sent.rules[1].originalIp, (kt3::Ipv4{227, 0, 0, 1}));
  EXPECT_EQ(sent.rules[2], kt3::IpRemapRule{});
  EXPECT_EQ(ui.messages.back().text, "New configuration successfully applied");
}

TEST_F(RemapEditor, FullTableAndTheEnableBox) {
  ASSERT_TRUE(model.open(context()));
  for (std::uint8_t i = 0; i < 16; ++i) ASSERT_FALSE(model.add(Rule({230, 0, 0, i})));
  // The duplicate test comes first.
  EXPECT_EQ(model.add(Rule({230, 0, 0, 0}))->text, "Entry matches a rule already in the table!");
  EXPECT_EQ(model.add(Rule({231, 0, 0, 0}))->text, "The table is full!");
  // The table was opened empty, so removing every rule makes the working copy equal to what was
  // read. unsaved then reports nothing to save, so it compares contents rather than counting
  // edits.
  model.removeAll();
  EXPECT_FALSE(model.unsaved());
  // Toggling only the box is a change: leaving asks first.
  model.setEnabled(true);
  EXPECT_TRUE(model.unsaved());
  // Answering No to the leave question keeps the editor open, and nothing is sent to the receiver.
  ui.answers = {kt3console::Answer::No};
  EXPECT_FALSE(model.mayClose(context()));
  EXPECT_EQ(library.count("SetIpRemapTable"), 0);
}

TEST_F(RemapEditor, ApplyNamesWhatTheReceiverWouldRefuse) {
  // A rule read from the receiver that its own library would refuse to send.
  library.tables.ipRemap.rules[0] = {1, 1, {225, 0, 0, 1}, {0, 0, 0, 7}, {255, 255, 255, 255}};
  ASSERT_TRUE(model.open(context()));
  EXPECT_FALSE(model.apply(context()));
  EXPECT_NE(ui.messages.back().text.find("Rule 1 "), std::string::npos) << ui.messages.back().text;
  model.removeAll();
  ASSERT_FALSE(model.add(Rule({225, 0, 0, 1})));
  ASSERT_FALSE(model.add(Rule({225, 0, 0, 2})));
  model.clicked(1, {1});
  ASSERT_FALSE(model.change(Rule({225, 0, 0, 1}), {1}));
  EXPECT_FALSE(model.apply(context()));
  EXPECT_NE(ui.messages.back().text.find("Rule 2 repeats"), std::string::npos) << ui.messages.back().text;
  EXPECT_EQ(library.count("SetIpRemapTable"), 0);

  ASSERT_FALSE(model.remove({1}));
  // The scripted result code makes the send fail. The rules themselves now pass, and the failure
  // is reported under the title "Error".
  library.script["SetIpRemapTable"] = {0x1065};
  EXPECT_FALSE(model.apply(context()));
  EXPECT_EQ(ui.messages.back().title, "Error");

  // A failed read that the operator ignores still opens the editor, with no rules and the enable
  // box off.
  library.script["GetIpRemapTable"] = {-1};
  ui.answers = {kt3console::Answer::Ignore};
  ASSERT_TRUE(model.open(context()));
  EXPECT_TRUE(model.rows().empty());
  EXPECT_FALSE(model.working().enabled);
}

}  // namespace
}  // namespace kt3editors
