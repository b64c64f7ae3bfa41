// SPDX-License-Identifier: Apache-2.0
// The rules every editor follows: the launch rule, the unsaved-changes prompt
// and the Enter key.
#include "kt3console/editor_conventions.h"

#include <gtest/gtest.h>

#include "kt3console/testing/fake_library.h"
#include "kt3console/testing/scripted_ui.h"
#include "test_receivers.h"

namespace kt3console {
namespace {

// LaunchEditor checks for an open receiver before calling the callback. Without one it shows "No
// selected device" as an error and returns false.
TEST(LaunchRule, WithoutAReceiverTheEditorIsNotShown) {
  testing::FakeLibrary library;
  testing::ScriptedUi ui;
  ConsoleSession session(library);
  bool shown = false;
  EXPECT_FALSE(LaunchEditor(session, ui, [&](ReceiverLink&) { shown = true; }));
  EXPECT_FALSE(shown);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "No selected device");
  EXPECT_EQ(ui.messages[0].title, "ERROR");
  EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);
}

TEST(LaunchRule, WithAReceiverTheEditorGetsItsLink) {
  testing::FakeLibrary library;
  testing::ScriptedUi ui;
  ConsoleSession session(library);
  kt3::ResultCode error = 0;
  // The handle from OpenReceiver is handed to the session, which then counts as having a receiver.
  session.adopt(library.OpenReceiver(testing::Receiver(12), 2000, error));
  ReceiverLink* given = nullptr;
  // The callback receives exactly the session's link, not a copy.
  EXPECT_TRUE(LaunchEditor(session, ui, [&](ReceiverLink& link) { given = &link; }));
  EXPECT_EQ(given, session.link());
  EXPECT_TRUE(ui.messages.empty());
}

// Leaving with unsaved changes asks this, and only Yes leaves (whether
// anything is unsaved is the editor models' own rule).
TEST(UnsavedChanges, OnlyYesLeaves) {
  // Each answer gets a fresh UI holding one queued answer. ConfirmDiscard returns true only for
  // Yes, after one Yes/No warning.
  for (const Answer answer : {Answer::No, Answer::Yes}) {
    testing::ScriptedUi ui;
    ui.answers.push_back(answer);
    EXPECT_EQ(ConfirmDiscard(ui), answer == Answer::Yes);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "You have made changes without committing them.  Exit anyway?");
    EXPECT_EQ(ui.messages[0].title, "WARNING");
    EXPECT_EQ(ui.messages[0].buttons, MessageButtons::YesNo);
  }
}

// Enter in an entry field does nothing unless a field mode asks to move focus or run the editor's
// action; on a button it presses that button.
TEST(EnterKey, NeverSendsByItself) {
  EXPECT_EQ(OnEnterKey(EnterFocus::Button), EnterOutcome::PressFocusedButton);
  EXPECT_EQ(OnEnterKey(EnterFocus::EntryField), EnterOutcome::Nothing);
  EXPECT_EQ(OnEnterKey(EnterFocus::EntryField, EnterInField::MoveFocus), EnterOutcome::MoveFocus);
  EXPECT_EQ(OnEnterKey(EnterFocus::EntryField, EnterInField::EditorAction), EnterOutcome::EditorAction);
}

}  // namespace
}  // namespace kt3console
