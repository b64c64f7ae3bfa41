// SPDX-License-Identifier: Apache-2.0
// Everything the console core asks of the operator goes through this one
// interface: message boxes, the password dialog, choosing from a list, file
// dialogs and the wait cursor. The Qt application implements it with real
// dialogs; the tests implement it with a script that records every message and
// answers from a queue. The core never includes a toolkit header.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kt3console {

enum class MessageIcon { None, Error, Warning, Information, Question };

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, AbortRetryIgnore, RetryCancel };

enum class Answer { Ok, Cancel, Yes, No, Abort, Retry, Ignore };

// The texts of the password dialog, already formatted ("%s device:", "IP  %s",
// "MAC  %s"); the dialog shows them read-only above a masked field.
struct PasswordPrompt {
  std::string title;
  std::string modelLine;
  std::string ipLine;
  std::string macLine;
  std::string passwordLabel;
};

// A list dialog with "Select" and "Cancel". `accept` is called with the chosen
// line (or nothing when no line is selected) each time the operator presses
// "Select" or double-clicks a line; it shows its own message through the Ui and
// returns false to keep the dialog open.
struct ListChoice {
  std::string title;
  std::vector<std::string> lines;
  std::string selectLabel;
  std::string cancelLabel;
  std::function<bool(std::optional<int>)> accept;
};

// The search with its window: `work` runs on a worker while the window shows
// `banner` and, as they answer, the lines `lines` returns (it is asked again
// and again on the window thread; its list only grows). The operator may pick
// a line at once (double click or `selectLabel`): `accept` says whether that
// line can be taken (it shows its own message when not); once it is, `stop`
// ends the work early and the search ends with that line.
struct LiveSearch {
  std::string banner;
  std::string selectLabel;
  std::function<void()> work;
  std::function<void()> stop;
  std::function<std::vector<std::string>()> lines;
  std::function<bool(int)> accept;
};

class Ui {
 public:
  virtual ~Ui() = default;

  // A modal message box; returns the button pressed (Ok for a plain box).
  virtual Answer message(const std::string& text, const std::string& title, MessageIcon icon,
                         MessageButtons buttons = MessageButtons::Ok) = 0;

  // Nothing when the dialog was cancelled. The text is the password as typed;
  // the caller clears its copy as soon as it has been handed on.
  virtual std::optional<std::string> password(const PasswordPrompt& prompt) = 0;

  // The index of the accepted line, nothing when cancelled.
  virtual std::optional<int> choose(const ListChoice& choice) = 0;

  // Standard file dialogs; nothing when cancelled. `filter` is in the
  // "Description (*.ext)" form.
  virtual std::optional<std::string> openFile(const std::string& title, const std::string& filter) = 0;
  virtual std::optional<std::string> saveFile(const std::string& title, const std::string& filter,
                                              const std::string& suggestedName) = 0;

  // The wait cursor. Prefer runBusy, which the GUI overrides so that windows
  // keep painting while a long library call blocks.
  virtual void beginBusy() = 0;
  virtual void endBusy() = 0;

  // Runs `work` under the wait cursor and returns when it has finished. With a
  // banner, a small borderless window shows that text while the work runs (the
  // receiver search). The default runs the work on the calling thread.
  virtual void runBusy(const std::function<void()>& work, const std::string& banner = {});

  // The line picked during the search, or nothing when the search ran its
  // full length. The default shows no lines: the search runs to its end.
  virtual std::optional<int> search(const LiveSearch& search);
};

// Wait cursor for the lifetime of the scope.
class BusyScope {
 public:
  explicit BusyScope(Ui& ui) : ui_(ui) { ui_.beginBusy(); }
  ~BusyScope() { ui_.endBusy(); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  Ui& ui_;
};

}  // namespace kt3console
