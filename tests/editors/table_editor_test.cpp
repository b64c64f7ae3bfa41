// SPDX-License-Identifier: Apache-2.0
// The table-editor core: unsaved is a comparison, the read loop offers Abort,
// Retry and Ignore.
#include "kt3editors/table_editor.h"

#include <gtest/gtest.h>

#include "kt3console/testing/scripted_ui.h"

namespace kt3editors {
namespace {

using kt3console::testing::ScriptedUi;

TEST(TableEditor, UnsavedIsWhatDiffersFromTheLoadedTable) {
  TableEditor<kt3::PatTable> editor;
  kt3::PatTable table;
  table.programNumbers[0] = 7;
  editor.opened(table);
  EXPECT_FALSE(editor.unsaved());
  editor.working().programNumbers[0] = 8;
  EXPECT_TRUE(editor.unsaved());
  // An edit undone by hand is no change: leaving asks nothing.
  editor.working().programNumbers[0] = 7;
  EXPECT_FALSE(editor.unsaved());
  ScriptedUi ui;
  EXPECT_TRUE(editor.mayClose(ui));
  EXPECT_TRUE(ui.messages.empty());

  editor.working().programNumbers[1] = 9;
  ui.answers = {Answer::No};
  EXPECT_FALSE(editor.mayClose(ui));
  editor.applied();
  EXPECT_FALSE(editor.unsaved());
  EXPECT_EQ(editor.loaded().programNumbers[1], 9);
}

// A form editor counts the edits its rules name, even one undone by hand,
// and only those: a change they do not name leaves nothing unsaved.
TEST(TableEditor, FormEditorIsUnsavedAfterANamedEditUntilOpenedOrApplied) {
  FormEditor<kt3::PatTable> editor;
  editor.opened({});
  editor.working().programNumbers[0] = 8;
  EXPECT_FALSE(editor.unsaved());
  editor.working().programNumbers[0] = 0;
  editor.mark();
  EXPECT_TRUE(editor.unsaved());
  ScriptedUi ui;
  ui.answers = {Answer::No};
  EXPECT_FALSE(editor.mayClose(ui));
  editor.applied();
  EXPECT_FALSE(editor.unsaved());
  editor.mark();
  editor.opened({});
  EXPECT_FALSE(editor.unsaved());
}

TEST(TableEditor, ReadLoopRetriesUntilTheOperatorStops) {
  struct Case {
    std::vector<kt3::ResultCode> results;
    std::vector<Answer> answers;
    ReadOutcome outcome;
    int reads;
  };
  const Case cases[] = {
      {{0}, {}, ReadOutcome::Read, 1},
      {{-1, 0}, {Answer::Retry}, ReadOutcome::Read, 2},
      {{-1, -1}, {Answer::Retry, Answer::Ignore}, ReadOutcome::Ignore, 2},
      {{-1}, {Answer::Abort}, ReadOutcome::Abort, 1},
  };
  const EditorMessage failure{"Read failed", "PAT", MessageIcon::Error};
  for (const Case& c : cases) {
    ScriptedUi ui;
    ui.answers.assign(c.answers.begin(), c.answers.end());
    int reads = 0;
    const ReadOutcome outcome = ReadWithRetry(ui, failure, [&] { return c.results[reads++]; });
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(reads, c.reads);
    ASSERT_EQ(ui.messages.size(), c.answers.size());
    for (const auto& m : ui.messages) EXPECT_EQ(m.buttons, MessageButtons::AbortRetryIgnore);
    EXPECT_EQ(ui.dialogsWhileBusy, 0);
  }
}

}  // namespace
}  // namespace kt3editors
