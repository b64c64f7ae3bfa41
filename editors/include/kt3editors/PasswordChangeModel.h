// SPDX-License-Identifier: Apache-2.0
// The password change dialog ("Password Change").
#pragma once

#include <string>

#include "kt3console/receiver_link.h"
#include "kt3console/session.h"
#include "kt3console/ui.h"
#include "kt3editors/editor_context.h"

namespace kt3editors {

inline constexpr const char* kPasswordTitle = "Password Change";
inline constexpr const char* kNewPasswordLabel = "New Password (limit 8 chars)";
inline constexpr const char* kTypeAgainLabel = "Type Again";
inline constexpr const char* kCommitLabel = "Commit";
inline constexpr const char* kPasswordCancelLabel = "Cancel";
// What the fields accept as they are typed.
inline constexpr int kPasswordFieldLength = kt3console::kMaxPasswordLength;

enum class CommitOutcome {
  Close,        // changed: the dialog closes
  ClearFields,  // refused: both fields emptied, focus on the first, dialog stays
};

// Commit (or Enter). On success the session and the handle sign with the new
// password. When the change was not confirmed, the receiver may or may not
// have taken it: the model asks the receiver which password it accepts (the
// old one, then the new one), keeps that one, and tells the operator.
CommitOutcome CommitPasswordChange(const std::string& entry, const std::string& again,
                                   kt3console::ConsoleSession& session, kt3console::ReceiverLink& link,
                                   kt3console::Ui& ui);

struct PasswordForm {
  std::string entry;
  std::string again;
};

// What was typed is wiped from memory when it is sent, when the dialog opens
// again and when the model goes, as the session wipes its own password.
class PasswordChangeModel {
 public:
  PasswordChangeModel() = default;
  ~PasswordChangeModel();
  PasswordChangeModel(const PasswordChangeModel&) = delete;
  PasswordChangeModel& operator=(const PasswordChangeModel&) = delete;

  // Both fields open blank.
  bool open(const EditorContext& context);
  const PasswordForm& form() const { return form_; }
  // Cancel closes at once: nothing typed here is worth a question.
  bool unsaved() const { return false; }
  bool mayClose(const EditorContext&) const { return true; }

  void entryEdited(const std::string& text);
  void againEdited(const std::string& text);

  // Commit (or Enter): CommitPasswordChange on the form. Both fields are
  // blank afterwards whatever the outcome; true when the dialog closes.
  bool apply(const EditorContext& context);

 private:
  void wipe();
  PasswordForm form_;
};

}  // namespace kt3editors
