// SPDX-License-Identifier: Apache-2.0
#include "kt3console/testing/scripted_ui.h"

namespace kt3console::testing {
namespace {

// Gives the answer an operator pressing Enter would get, which is the first button of the set. For
// example, YesNoCancel yields Yes and RetryCancel yields Retry. A value outside the listed cases
// falls through to Ok.
Answer FirstButton(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::Ok:
    case MessageButtons::OkCancel:
      return Answer::Ok;
    case MessageButtons::YesNo:
    case MessageButtons::YesNoCancel:
      return Answer::Yes;
    case MessageButtons::AbortRetryIgnore:
      return Answer::Abort;
    case MessageButtons::RetryCancel:
      return Answer::Retry;
  }
  return Answer::Ok;
}

// The queue holds optionals, so a queued nullopt scripts a cancel. Both that and an empty queue
// come back as nothing.
template <typename T>
std::optional<T> PopOrNothing(std::deque<std::optional<T>>& queue) {
  if (queue.empty()) return std::nullopt;
  std::optional<T> value = std::move(queue.front());
  queue.pop_front();
  return value;
}

}  // namespace

Answer ScriptedUi::message(const std::string& text, const std::string& title, MessageIcon icon,
                           MessageButtons buttons) {
  // Counts any dialog opened between beginBusy and its matching endBusy; nested busy sections keep
  // the depth above zero.
  if (busyDepth > 0) ++dialogsWhileBusy;
  messages.push_back(RecordedMessage{text, title, icon, buttons});
  events.push_back("message:" + title);
  // With no scripted answer left, the default button is returned.
  if (answers.empty()) return FirstButton(buttons);
  const Answer answer = answers.front();
  answers.pop_front();
  return answer;
}

std::optional<std::string> ScriptedUi::password(const PasswordPrompt& prompt) {
  if (busyDepth > 0) ++dialogsWhileBusy;
  passwordPrompts.push_back(prompt);
  events.push_back("password");
  return PopOrNothing(passwords);
}

std::optional<int> ScriptedUi::choose(const ListChoice& choice) {
  if (busyDepth > 0) ++dialogsWhileBusy;
  listsShown.push_back(choice.lines);
  listTitles.push_back(choice.title);
  events.push_back("choose");
  // A step whose line the choice's accept rejects is used up, and the next step is tried. A cancel
  // step, or running out of steps, returns nothing.
  while (!choices.empty()) {
    const ChoiceStep step = choices.front();
    choices.pop_front();
    if (step.cancel) return std::nullopt;
    if (!choice.accept || choice.accept(step.line)) return step.line;
  }
  return std::nullopt;
}

std::optional<std::string> ScriptedUi::openFile(const std::string&, const std::string&) {
  events.push_back("openFile");
  return PopOrNothing(openFiles);
}

std::optional<std::string> ScriptedUi::saveFile(const std::string&, const std::string&, const std::string&) {
  events.push_back("saveFile");
  return PopOrNothing(saveFiles);
}

void ScriptedUi::beginBusy() {
  ++busyDepth;
  // busyCalls counts every beginBusy, while busyDepth tracks only the current nesting.
  ++busyCalls;
}

void ScriptedUi::endBusy() { --busyDepth; }

void ScriptedUi::runBusy(const std::function<void()>& work, const std::string& banner) {
  // Only a non-empty banner is recorded; an empty one is logged as plain "busy".
  events.push_back(banner.empty() ? "busy" : "busy:" + banner);
  if (!banner.empty()) banners.push_back(banner);
  Ui::runBusy(work, banner);
}

std::optional<int> ScriptedUi::search(const LiveSearch& search) {
  std::optional<int> pick;
  if (!searchPicks.empty()) {
    pick = searchPicks.front();
    searchPicks.pop_front();
  }
  // The lines heard before the pick are what the operator saw.
  if (search.lines) search.lines();
  // A pick that accept refuses is dropped. stop is called only for a surviving pick, and before
  // the work runs.
  if (pick && search.accept && !search.accept(*pick)) pick.reset();
  if (pick && search.stop) search.stop();
  runBusy(search.work, search.banner);
  // The lines are read again after the work, so each search records the lines as they stand when
  // it ends.
  searchLines.push_back(search.lines ? search.lines() : std::vector<std::string>{});
  return pick;
}

std::vector<std::string> ScriptedUi::messageTexts() const {
  std::vector<std::string> texts;
  for (const RecordedMessage& m : messages) texts.push_back(m.text);
  return texts;
}

}  // namespace kt3console::testing
