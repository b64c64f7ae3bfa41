// SPDX-License-Identifier: Apache-2.0
// What an editor says to the operator. Every rule of an editor returns either
// nothing (the entry passes) or the message to show, so the exact texts live
// next to the rules and tests compare them directly.
#pragma once

#include <optional>
#include <string>

#include "kt3console/ui.h"

namespace kt3editors {

using kt3console::Answer;
using kt3console::MessageButtons;
using kt3console::MessageIcon;

// The buttons most editors end with.
inline constexpr const char* kApplyLabel = "Apply";
inline constexpr const char* kExitLabel = "Exit";
inline constexpr const char* kOkLabel = "OK";
inline constexpr const char* kCancelLabel = "Cancel";

// What most editors say after a successful Apply.
inline constexpr const char* kAppliedText = "New configuration successfully applied";
inline constexpr const char* kAppliedTitle = "Success";

struct EditorMessage {
  std::string text;
  std::string title;
  MessageIcon icon = MessageIcon::None;
  MessageButtons buttons = MessageButtons::Ok;

  bool operator==(const EditorMessage&) const = default;
};

// Nothing when the entry passes, else what to tell the operator.
using Refusal = std::optional<EditorMessage>;

inline Answer Show(kt3console::Ui& ui, const EditorMessage& message) {
  return ui.message(message.text, message.title, message.icon, message.buttons);
}

inline EditorMessage ErrorMessage(std::string text, std::string title) {
  return EditorMessage{std::move(text), std::move(title), MessageIcon::Error, MessageButtons::Ok};
}

// printf-style formatting of a message text with one argument.
std::string FormatText(const char* format, int value);
std::string FormatText(const char* format, double value);
std::string FormatText(const char* format, const std::string& value);

}  // namespace kt3editors
