// SPDX-License-Identifier: Apache-2.0
// The shape every editor shares: the table or form as read from the receiver
// (the loaded copy) and the one being edited (the working copy). For the
// table editors whether anything is unsaved is the comparison of the two, so
// an edit undone by hand is no change, and no operation can forget to set a
// flag. The form editors' rules instead name the edits that count as a
// change, undone or not; they take the Marked rule and mark those edits.
#pragma once

#include <functional>

#include "kt3comm/result_codes.h"
#include "kt3console/editor_conventions.h"
#include "kt3console/ui.h"
#include "kt3editors/editor_message.h"

namespace kt3editors {

// What makes an editor's state unsaved.
enum class UnsavedRule {
  Compared,  // the working copy differs from the loaded one
  Marked,    // an edit the rules name was made since opening or Apply
};

template <class Record, UnsavedRule rule = UnsavedRule::Compared>
class TableEditor {
 public:
  // The table the receiver holds (or a new one), when the editor opens.
  void opened(const Record& table) {
    loaded_ = table;
    working_ = table;
    marked_ = false;
  }
  const Record& loaded() const { return loaded_; }
  const Record& working() const { return working_; }
  Record& working() { return working_; }
  // One of the edits the rules name (Marked editors only).
  void mark() requires(rule == UnsavedRule::Marked) { marked_ = true; }
  bool unsaved() const {
    if constexpr (rule == UnsavedRule::Marked)
      return marked_;
    else
      return !(working_ == loaded_);
  }
  // After a successful Apply the receiver holds the working copy.
  void applied() {
    loaded_ = working_;
    marked_ = false;
  }
  // Exit, Cancel, Escape or the close box.
  bool mayClose(kt3console::Ui& ui) const { return !unsaved() || kt3console::ConfirmDiscard(ui); }

 private:
  Record loaded_{};
  Record working_{};
  bool marked_ = false;
};

// A form editor: the working form lives here, and the edits its rules name
// set "unsaved".
template <class Form>
using FormEditor = TableEditor<Form, UnsavedRule::Marked>;

// A read when an editor opens. On failure the operator chooses: Abort (leave
// the editor), Retry (read again) or Ignore (go on with a new table).
enum class ReadOutcome { Read, Abort, Ignore };

// Runs `read` under the wait cursor until it succeeds or the operator answers
// `failure` (shown with Abort, Retry and Ignore) with Abort or Ignore.
ReadOutcome ReadWithRetry(kt3console::Ui& ui, const EditorMessage& failure,
                          const std::function<kt3::ResultCode()>& read);

// Runs one library call under the wait cursor (the window keeps painting).
kt3::ResultCode CallBusy(kt3console::Ui& ui, const std::function<kt3::ResultCode()>& call);

}  // namespace kt3editors
