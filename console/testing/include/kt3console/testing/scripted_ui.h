// SPDX-License-Identifier: Apache-2.0
// A Ui for tests: records every message and prompt in order and answers from
// queues. Empty queues answer as an operator who closes the dialog would
// (Cancel, or the first button of a message box).
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "kt3console/ui.h"

namespace kt3console::testing {

struct RecordedMessage {
  std::string text;
  std::string title;
  MessageIcon icon = MessageIcon::None;
  MessageButtons buttons = MessageButtons::Ok;
};

// One press in a list dialog: "Select" with a line (or none), or "Cancel".
struct ChoiceStep {
  bool cancel = false;
  std::optional<int> line;
  static ChoiceStep Select(std::optional<int> line) { return ChoiceStep{false, line}; }
  static ChoiceStep Cancel() { return ChoiceStep{true, std::nullopt}; }
};

class ScriptedUi : public Ui {
 public:
  Answer message(const std::string& text, const std::string& title, MessageIcon icon,
                 MessageButtons buttons = MessageButtons::Ok) override;
  std::optional<std::string> password(const PasswordPrompt& prompt) override;
  std::optional<int> choose(const ListChoice& choice) override;
  std::optional<std::string> openFile(const std::string& title, const std::string& filter) override;
  std::optional<std::string> saveFile(const std::string& title, const std::string& filter,
                                      const std::string& suggestedName) override;
  void beginBusy() override;
  void endBusy() override;
  void runBusy(const std::function<void()>& work, const std::string& banner = {}) override;
  // Runs the search's work; an operator who picks (searchPicks) does so after
  // the work has shown its lines, as one who picks at once would.
  std::optional<int> search(const LiveSearch& search) override;

  // Answers, consumed front first.
  std::deque<Answer> answers;
  std::deque<std::optional<std::string>> passwords;  // nothing = Cancel
  std::deque<ChoiceStep> choices;
  std::deque<std::optional<std::string>> openFiles;
  std::deque<std::optional<std::string>> saveFiles;
  // One entry per search: the line picked in the searching window, or
  // nothing to let the search run its full length.
  std::deque<std::optional<int>> searchPicks;

  // What happened, in order.
  std::vector<RecordedMessage> messages;
  std::vector<PasswordPrompt> passwordPrompts;
  std::vector<std::vector<std::string>> listsShown;
  std::vector<std::string> listTitles;
  std::vector<std::string> banners;
  std::vector<std::vector<std::string>> searchLines;  // what each search's window listed at the end
  std::vector<std::string> events;  // "message:<title>", "password", "choose", "busy", "busy:<banner>"
  int busyDepth = 0;
  int busyCalls = 0;
  // Dialogs (messages, password, lists) shown while the wait cursor was up.
  int dialogsWhileBusy = 0;

  // Texts of the recorded messages.
  std::vector<std::string> messageTexts() const;
};

}  // namespace kt3console::testing
