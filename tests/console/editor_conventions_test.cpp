// SPDX-License-Identifier: Apache-2.0
// The rules every editor follows: the launch rule, the unsaved-changes prompt,
// closing after Apply and the Enter key.
#include "kt3console/editor_conventions.h"

#include <gtest/gtest.h>

#include "kt3console/testing/fake_library.h"
#include "kt3console/testing/scripted_ui.h"
#include "test_receivers.h"

namespace kt3console {
namespace {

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
  session.adopt(library.OpenReceiver(testing::Receiver(12), 2000, error));
  ReceiverLink* given = nullptr;
  EXPECT_TRUE(LaunchEditor(session, ui, [&](ReceiverLink& link) { given = &link; }));
  EXPECT_EQ(given, session.link());
  EXPECT_TRUE(ui.messages.empty());
}

TEST(UnsavedChanges, PromptOnlyWhenSomethingChanged) {
  struct Case {
    bool changed;
    Answer answer;
    bool closes;
    std::size_t prompts;
  };
  const Case cases[] = {
      {false, Answer::No, true, 0}, {true, Answer::No, false, 1}, {true, Answer::Yes, true, 1}};
  for (const Case& c : cases) {
    testing::ScriptedUi ui;
    ui.answers.push_back(c.answer);
    EditorState editor;
    editor.opened();
    if (c.changed) editor.changed();
    EXPECT_EQ(editor.mayClose(ui), c.closes);
    ASSERT_EQ(ui.messages.size(), c.prompts);
    if (c.prompts != 0) {
      EXPECT_EQ(ui.messages[0].text, "You have made changes without committing them.  Exit anyway?");
      EXPECT_EQ(ui.messages[0].title, "WARNING");
      EXPECT_EQ(ui.messages[0].buttons, MessageButtons::YesNo);
    }
  }
}

TEST(UnsavedChanges, ApplyClearsTheFlagAndCloses) {
  testing::ScriptedUi ui;
  EditorState editor;
  editor.changed();
  EXPECT_TRUE(editor.applied(ui, "New configuration successfully applied", "Info"));
  EXPECT_FALSE(editor.unsaved());
  EXPECT_TRUE(editor.mayClose(ui));
  EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"New configuration successfully applied"});
  // Reopening starts clean even after an abandoned edit.
  editor.changed();
  editor.opened();
  EXPECT_FALSE(editor.unsaved());
}

TEST(EnterKey, NeverSendsByItself) {
  EXPECT_EQ(OnEnterKey(EnterFocus::Button), EnterOutcome::PressFocusedButton);
  EXPECT_EQ(OnEnterKey(EnterFocus::EntryField), EnterOutcome::Nothing);
  EXPECT_EQ(OnEnterKey(EnterFocus::EntryField, EnterInField::MoveFocus), EnterOutcome::MoveFocus);
  EXPECT_EQ(OnEnterKey(EnterFocus::EntryField, EnterInField::EditorAction), EnterOutcome::EditorAction);
}

}  // namespace
}  // namespace kt3console
