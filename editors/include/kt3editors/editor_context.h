// SPDX-License-Identifier: Apache-2.0
// What an editor works with while it is open. The launcher owns the parts
// that outlive one opening (the session, the operator's Ui, the key-entry
// state) and adds the open receiver's link for each opening, so every editor
// model takes the same argument and none reaches for a process-wide object.
//
// Every editor model offers the same verbs:
//   bool open(const EditorContext&)      read what the editor shows; false
//                                        when the operator chose to leave
//   const Form& form() const             what the window shows now
//   bool unsaved() const                 whether leaving loses edits
//   bool mayClose(const EditorContext&)  Exit, Cancel, Escape, close box
//   bool apply(const EditorContext&)     true when the editor closes with
//                                        success
// Rules that check one edit return a Refusal (or a small result when the
// window needs a next step); only the steps that ask the operator mid-way
// (Abort/Retry/Ignore, a caution, the key dialogs) use the Ui.
#pragma once

#include "kt3console/receiver_link.h"
#include "kt3console/session.h"
#include "kt3console/ui.h"

namespace kt3editors {

struct KeyEntryState;

struct EditorContext {
  kt3console::ConsoleSession& session;
  kt3console::ReceiverLink& link;
  kt3console::Ui& ui;
  KeyEntryState& keys;
};

}  // namespace kt3editors
