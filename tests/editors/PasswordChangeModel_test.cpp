// SPDX-License-Identifier: Apache-2.0
// The password change: mismatch, success, and a change the receiver did not
// confirm, after which the console must sign with whichever password the
// receiver really has.
#include "kt3editors/PasswordChangeModel.h"

#include "editor_fixture.h"

namespace kt3editors {
namespace {

using kt3console::MessageIcon;

// Puts the console session and the receiver link on the same password before each test, so every
// later check on session.password() starts from "secret".
class PasswordChange : public testing::EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    session.setPassword("secret");
    link().SetPassword("secret");
  }
};

TEST_F(PasswordChange, MismatchSendsNothing) {
  // The two entries differ only in their last character, so the mismatch is caught before anything
  // is sent: no ChangePassword call reaches the library, and ClearFields tells the window to empty
  // both entries.
  EXPECT_EQ(CommitPasswordChange("abcdefgh", "abcdefgX", session, link(), ui), CommitOutcome::ClearFields);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Password entries did not match! Try Again.");
  EXPECT_EQ(ui.messages[0].title, "Verification Failed");
  EXPECT_EQ(ui.messages[0].icon, MessageIcon::None);
  EXPECT_EQ(library.count("ChangePassword"), 0);
}

TEST_F(PasswordChange, SuccessMovesTheSessionToTheNewPassword) {
  // A confirmed change returns Close, and the session and the fake receiver both end up on "n3w",
  // so later calls are signed with the new password.
  EXPECT_EQ(CommitPasswordChange("n3w", "n3w", session, link(), ui), CommitOutcome::Close);
  EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"Password Successfully Changed"});
  EXPECT_EQ(session.password(), "n3w");
  EXPECT_EQ(library.receiverPassword, "n3w");
  // An empty password is sent like any other.
  EXPECT_EQ(CommitPasswordChange("", "", session, link(), ui), CommitOutcome::Close);
  EXPECT_EQ(library.receiverPassword, "");
}

// What was typed is gone after Commit, whether the dialog closes or stays.
TEST_F(PasswordChange, TheModelCommitsWhatWasTypedAndForgetsIt) {
  // open() has to succeed before the entry callbacks are used.
  PasswordChangeModel model;
  ASSERT_TRUE(model.open(context()));
  model.entryEdited("n3w");
  model.againEdited("n3W");
  // "n3w" and "n3W" differ only in case, so the comparison is case-sensitive: apply() refuses and
  // returns false, and the dialog stays open with both fields emptied.
  EXPECT_FALSE(model.apply(context()));
  EXPECT_TRUE(model.form().entry.empty() && model.form().again.empty());
  model.entryEdited("n3w");
  model.againEdited("n3w");
  // Matching entries are committed: apply() returns true and the receiver now holds the typed
  // password.
  EXPECT_TRUE(model.apply(context()));
  EXPECT_EQ(library.receiverPassword, "n3w");
  EXPECT_TRUE(model.form().entry.empty() && model.form().again.empty());
  // Nothing counts as unsaved afterward, because both fields were cleared by the commit.
  EXPECT_FALSE(model.unsaved());
}

TEST_F(PasswordChange, UnconfirmedChangeKeepsThePasswordTheReceiverAccepts) {
  struct Case {
    bool receiverTookIt;
    std::string sessionAfter;
    std::string lastMessage;
  };
  // One case for a receiver that kept the old password and one for a receiver that took the new
  // one without confirming; in both, the session must end on the password the receiver accepts.
  const Case cases[] = {
      {false, "secret",
       "The receiver did not confirm the change and still accepts the old password. The console keeps using "
       "the "
       "old password."},
      {true, "n3w",
       "The receiver did not confirm the change, but it accepts the new password. The console now uses the "
       "new "
       "password."},
  };
  for (const Case& c : cases) {
    // Every case resets the receiver, the session and the link to "secret", since a case that
    // moved them to "n3w" would otherwise carry over into the next one.
    library.receiverPassword = "secret";
    session.setPassword("secret");
    link().SetPassword("secret");
    library.changeTakenWithoutConfirmation = c.receiverTookIt;
    // Scripts a nonzero status for ChangePassword, which the model reports as a failed change and
    // follows with the second message explaining which password is now in use.
    library.script["ChangePassword"] = {0x2003};
    ui.messages.clear();
    EXPECT_EQ(CommitPasswordChange("n3w", "n3w", session, link(), ui), CommitOutcome::ClearFields);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0].text, "Password Change Failed");
    EXPECT_EQ(ui.messages[0].title, "Failure");
    EXPECT_EQ(ui.messages[1].text, c.lastMessage);
    EXPECT_EQ(session.password(), c.sessionAfter);
    // The password the library last used must match the session's, which shows the link was moved
    // too and not only the session.
    EXPECT_EQ(library.lastPassword(), c.sessionAfter);
  }
}

TEST_F(PasswordChange, WithoutCipherSettingsNothingIsSent) {
  // Without cipher settings the change is refused before any ChangePassword call, and the session
  // keeps "secret".
  library.cipher.reset();
  EXPECT_EQ(CommitPasswordChange("n3w", "n3w", session, link(), ui), CommitOutcome::ClearFields);
  EXPECT_EQ(library.count("ChangePassword"), 0);
  EXPECT_EQ(ui.messages.at(0).title, "Failure");
  EXPECT_EQ(session.password(), "secret");
}

}  // namespace
}  // namespace kt3editors
