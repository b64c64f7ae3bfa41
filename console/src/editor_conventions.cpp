// SPDX-License-Identifier: Apache-2.0
#include "kt3console/editor_conventions.h"

namespace kt3console {

// Returns the session's link, or null after showing the no-device error, so callers need only stop
// on null.
ReceiverLink* LinkForCommand(ConsoleSession& session, Ui& ui) {
  ReceiverLink* link = session.link();
  if (link == nullptr) ui.message(kNoSelectedDeviceMessage, kErrorTitle, MessageIcon::Error);
  return link;
}

// Runs show only when a link exists, returning whether it ran.
bool LaunchEditor(ConsoleSession& session, Ui& ui, const std::function<void(ReceiverLink&)>& show) {
  ReceiverLink* link = LinkForCommand(session, ui);
  if (link == nullptr) return false;
  show(*link);
  return true;
}

bool ConfirmDiscard(Ui& ui) {
  return ui.message(kUnsavedChangesMessage, kUnsavedChangesTitle, MessageIcon::Warning,
                    MessageButtons::YesNo) == Answer::Yes;
}

// A focused button takes Enter whatever the field rule says; an enumerator outside the three rules
// gives Nothing.
EnterOutcome OnEnterKey(EnterFocus focus, EnterInField ruleInField) {
  if (focus == EnterFocus::Button) return EnterOutcome::PressFocusedButton;
  switch (ruleInField) {
    case EnterInField::MoveFocus:
      return EnterOutcome::MoveFocus;
    case EnterInField::EditorAction:
      return EnterOutcome::EditorAction;
    case EnterInField::Nothing:
      break;
  }
  return EnterOutcome::Nothing;
}

}  // namespace kt3console
