// SPDX-License-Identifier: Apache-2.0
// The rules every configuration editor follows, in one piece: the launch rule,
// the unsaved-changes prompt, the Enter key, and closing after a successful
// Apply. The editors' models keep what is unsaved (kt3editors::TableEditor);
// the GUI routes Exit, Cancel, the close box and Escape through their
// mayClose, which asks ConfirmDiscard, and Enter through OnEnterKey.
#pragma once

#include <functional>
#include <string>

#include "kt3console/receiver_link.h"
#include "kt3console/session.h"
#include "kt3console/ui.h"

namespace kt3console {

inline constexpr const char* kNoSelectedDeviceMessage = "No selected device";
inline constexpr const char* kErrorTitle = "ERROR";
inline constexpr const char* kUnsavedChangesMessage =
    "You have made changes without committing them.  Exit anyway?";
inline constexpr const char* kUnsavedChangesTitle = "WARNING";

// The launch rule: the open receiver's link, or null after telling the
// operator "No selected device".
ReceiverLink* LinkForCommand(ConsoleSession& session, Ui& ui);
// Runs `show` (the modal editor) with the link when a receiver is open.
// Returns false when there was none.
bool LaunchEditor(ConsoleSession& session, Ui& ui, const std::function<void(ReceiverLink&)>& show);

// The unsaved-changes question; true when the operator answers Yes (leave
// without sending anything).
bool ConfirmDiscard(Ui& ui);

// The Enter key never sends anything by itself: on a button it presses that
// button, in an entry field it does what the editor states, never Apply.
enum class EnterFocus { Button, EntryField };
enum class EnterInField { Nothing, MoveFocus, EditorAction };
enum class EnterOutcome { PressFocusedButton, Nothing, MoveFocus, EditorAction };
EnterOutcome OnEnterKey(EnterFocus focus, EnterInField ruleInField = EnterInField::Nothing);

}  // namespace kt3console
