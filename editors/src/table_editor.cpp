// SPDX-License-Identifier: Apache-2.0
#include "kt3editors/table_editor.h"

namespace kt3editors {

kt3::ResultCode CallBusy(kt3console::Ui& ui, const std::function<kt3::ResultCode()>& call) {
  // Stays kFailure unless runBusy actually runs the call.
  kt3::ResultCode result = kt3::kFailure;
  ui.runBusy([&] { result = call(); });
  return result;
}

ReadOutcome ReadWithRetry(kt3console::Ui& ui, const EditorMessage& failure,
                          const std::function<kt3::ResultCode()>& read) {
  EditorMessage question = failure;
  question.buttons = MessageButtons::AbortRetryIgnore;
  for (;;) {
    if (CallBusy(ui, read) == kt3::kSuccess) return ReadOutcome::Read;
    // Any answer other than Retry or Ignore, closing the box included, aborts.
    switch (Show(ui, question)) {
      case Answer::Retry:
        continue;
      case Answer::Ignore:
        return ReadOutcome::Ignore;
      default:
        return ReadOutcome::Abort;
    }
  }
}

}  // namespace kt3editors
