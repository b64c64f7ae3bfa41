// SPDX-License-Identifier: Apache-2.0
// An editor's surroundings in the tests: the storing fake library with one
// open receiver, the console session holding it, and a scripted operator.
#pragma once

#include <gtest/gtest.h>

#include "fake_session.h"
#include "kt3console/session.h"
#include "kt3console/testing/fake_library.h"
#include "kt3console/testing/scripted_ui.h"
#include "kt3editors/editor_context.h"
#include "kt3editors/editor_message.h"
#include "kt3editors/key_entry.h"

namespace kt3editors::testing {

// What a window does with a rule's answer: shows it to the operator.
inline void Tell(kt3console::Ui& ui, const Refusal& refusal) {
  if (refusal) Show(ui, *refusal);
}
inline void Tell(kt3console::Ui& ui, const std::vector<EditorMessage>& messages) {
  for (const EditorMessage& message : messages) Show(ui, message);
}

class EditorFixture : public ::testing::Test {
 protected:
  void Open(std::uint16_t kind) {
    kt3console::testing::OpenFakeReceiver(library, session, kind);
    ASSERT_NE(session.link(), nullptr);
  }
  void SetUp() override { Open(12); }
  kt3console::ReceiverLink& link() { return *session.link(); }
  // What the launcher hands an editor for one opening.
  EditorContext context() { return {session, link(), ui, keys}; }
  template <class Answer>
  void Tell(const Answer& answer) {
    testing::Tell(ui, answer);
  }
  // Calls after the fixture opened the receiver, in order.
  std::vector<std::string> Sent(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& call : library.calls())
      if (call.rfind(prefix, 0) == 0) out.push_back(call);
    return out;
  }

  kt3console::testing::FakeLibrary library;
  kt3console::testing::ScriptedUi ui;
  kt3console::ConsoleSession session{library};
  KeyEntryState keys;
};

// One editor model against that fixture, through the verbs every model
// offers: the table editors' tests add only their receiver's contents and
// the edits they check.
template <class Model>
class ModelFixture : public EditorFixture {
 protected:
  bool OpenEditor() { return model.open(context()); }
  bool Apply() { return model.apply(context()); }
  bool MayClose() { return model.mayClose(context()); }
  std::string LastMessage() const { return ui.messages.empty() ? "" : ui.messages.back().text; }

  Model model;
};

}  // namespace kt3editors::testing
