// SPDX-License-Identifier: Apache-2.0
// The trap editor: the range checks in their order, the read failure and the
// blank address.
#include "kt3editors/TrapConfigModel.h"

#include "editor_fixture.h"

namespace kt3editors {
namespace {

// A form that passes every check: 65535 and 0 sit on the edges of the accepted thresholds, and the
// interval 60 is inside its range.
TrapForm ValidForm() {
  TrapForm f;
  f.ip = kt3::Ipv4{127, 0, 0, 9};
  f.port = "162";
  f.interval = "60";
  f.vberThreshold = "10";
  f.tsUncorrectablesThreshold = "65535";
  f.ethTxErrorThreshold = "0";
  f.vber = true;
  return f;
}

// check() is static and works on a form alone, so these cases need no receiver.
TEST(TrapChecks, FirstRefusalWins) {
  struct Case {
    void (*edit)(TrapForm&);
    const char* text;
  };
  // Each case breaks one field of the valid form. The interval is accepted up to 65535, and the
  // 23-digit value is refused instead of wrapping around.
  const Case cases[] = {
      {[](TrapForm&) {}, nullptr},
      {[](TrapForm& f) { f.interval = ""; }, "Invalid Monitoring Interval"},
      {[](TrapForm& f) { f.interval = "65535"; }, nullptr},
      {[](TrapForm& f) { f.interval = "65536"; }, "Invalid Monitoring Interval"},
      {[](TrapForm& f) { f.interval = "99999999999999999999999"; }, "Invalid Monitoring Interval"},
      {[](TrapForm& f) {
         // Both the port and the VBER threshold are bad here, and only "Invalid Port" is reported,
         // so the port is checked before the VBER threshold.
         f.port = "x";
         f.vberThreshold = "-5";
       },
       "Invalid Port"},
      {[](TrapForm& f) { f.ip.reset(); }, "Please enter the trap destination IP address."},
      {[](TrapForm& f) { f.vberThreshold = "70000"; }, "Invalid VBER Threshold"},
      {[](TrapForm& f) { f.tsUncorrectablesThreshold = "65536"; }, "Invalid TS Uncorrectables Threshold"},
      {[](TrapForm& f) { f.ethTxErrorThreshold = "1.5"; }, "Invalid Ethernet TX Error Threshold"},
  };
  for (const Case& c : cases) {
    TrapForm form = ValidForm();
    c.edit(form);
    // Every refusal carries the title "Operation Failed", whichever field caused it.
    const auto checked = TrapConfigModel::check(form);
    if (c.text == nullptr) {
      EXPECT_FALSE(checked.refusal);
    } else {
      ASSERT_TRUE(checked.refusal) << c.text;
      EXPECT_EQ(checked.refusal->text, c.text);
      EXPECT_EQ(checked.refusal->title, "Operation Failed");
    }
  }
}

class TrapEditor : public testing::EditorFixture {};

TEST_F(TrapEditor, ReadApplyAndAFailedRead) {
  // These values are set in the fake receiver before open(), which reads them into the form's text
  // fields.
  library.tables.traps.trapPort = 162;
  library.tables.traps.trapIp = {127, 0, 0, 9};
  library.tables.traps.tsUncorrectablesThreshold = 300;
  TrapConfigModel model;
  ASSERT_TRUE(model.open(context()));
  const TrapForm form = model.form();
  EXPECT_EQ(form.port, "162");
  EXPECT_EQ(form.tsUncorrectablesThreshold, "300");
  EXPECT_TRUE(ui.messages.empty());
  // The interval and DataLock edits reach the receiver only through apply(), as the table values
  // checked below show.
  model.textEdited(TrapText::Interval, "30");
  model.boxClicked(TrapBox::DataLock, true);
  EXPECT_TRUE(model.apply(context()));
  EXPECT_EQ(library.tables.traps.monitoringInterval, 30);
  EXPECT_EQ(library.tables.traps.dataLockTrap, 1);
  EXPECT_EQ(ui.messages.back().text, "New configuration successfully applied");

  // A failed read is reported; the fields keep the last values, the address is blank.
  library.script["GetTraps"] = {-1};
  // The reopen after the scripted read failure shows one message titled "Traps", blanks the
  // address, keeps the interval "30" from the last successful state and counts nothing as unsaved.
  ui.messages.clear();
  model.open(context());
  const TrapForm again = model.form();
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].title, "Traps");
  EXPECT_FALSE(again.ip);
  EXPECT_EQ(again.interval, "30");
  EXPECT_FALSE(model.unsaved());

  // A refused write keeps the editor open with a message.
  library.script["SetTraps"] = {-1};
  // Restoring the address lets check() pass, so the refusal comes from the scripted SetTraps
  // failure and the editor stays open.
  model.ipEdited(form.ip);
  EXPECT_FALSE(model.apply(context()));
  EXPECT_EQ(ui.messages.back().title, "Operation Failed");
}

}  // namespace
}  // namespace kt3editors
