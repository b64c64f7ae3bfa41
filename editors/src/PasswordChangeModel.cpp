// SPDX-License-Identifier: Apache-2.0
#include "kt3editors/PasswordChangeModel.h"

#include "kt3editors/editor_message.h"
#include "kt3editors/table_editor.h"

namespace kt3editors {
namespace {

// Fixed texts for each outcome of a password commit; the three "did not confirm" texts double as
// markers that CommitPasswordChange compares by pointer to choose the session update and the icon.
constexpr const char* kMismatchText = "Password entries did not match! Try Again.";
constexpr const char* kMismatchTitle = "Verification Failed";
constexpr const char* kFailedText = "Password Change Failed";
constexpr const char* kFailedTitle = "Failure";
constexpr const char* kChangedText = "Password Successfully Changed";
constexpr const char* kChangedTitle = "Success";
constexpr const char* kNoCipherText =
    "The password cannot be changed: no cipher settings are configured (KT3_CIPHER_KEY and "
    "KT3_CIPHER_INCREMENT, "
    "or KT3_KEY_FILE). Nothing was sent to the receiver.";
constexpr const char* kTookNewText =
    "The receiver did not confirm the change, but it accepts the new password. The console now uses the new "
    "password.";
constexpr const char* kKeptOldText =
    "The receiver did not confirm the change and still accepts the old password. The console keeps using the "
    "old "
    "password.";
constexpr const char* kUnknownText =
    "The receiver did not confirm the change and answers neither the old nor the new password. Check that it "
    "is "
    "reachable; the console keeps using the old password.";

// Whether the receiver answers a command signed with `password`.
bool Accepts(kt3console::ReceiverLink& link, const std::string& password) {
  // Sets the link's password, then reads the PID table as a probe. It returns true only if both
  // calls return kSuccess. The link is left on `password` whatever the result, so callers must set
  // it back themselves.
  kt3::PidTable table;
  return link.SetPassword(password) == kt3::kSuccess && link.GetPidTable(table) == kt3::kSuccess;
}

}  // namespace

CommitOutcome CommitPasswordChange(const std::string& entry, const std::string& again,
                                   kt3console::ConsoleSession& session, kt3console::ReceiverLink& link,
                                   kt3console::Ui& ui) {
  // Mismatched entries stop before anything is sent, and ClearFields makes apply() keep the editor
  // open.
  if (entry != again) {
    ui.message(kMismatchText, kMismatchTitle, MessageIcon::None);
    return CommitOutcome::ClearFields;
  }
  const auto cipher = session.library().Cipher();
  // The cipher key signs the change request below, so without cipher settings no request is made
  // at all.
  if (!cipher) {
    Show(ui, ErrorMessage(kNoCipherText, kFailedTitle));
    return CommitOutcome::ClearFields;
  }
  // An entry longer than kMaxPasswordLength keeps only its first kMaxPasswordLength characters.
  // The same cut value is both sent and stored in the session, so the two stay in step.
  const std::string newPassword = entry.substr(0, kt3console::kMaxPasswordLength);
  // CallBusy runs the request while the UI shows busy and passes the result code back. Only
  // kSuccess moves the session to the new password.
  if (CallBusy(ui, [&] { return link.ChangePassword(newPassword, cipher->key); }) == kt3::kSuccess) {
    session.setPassword(newPassword);
    ui.message(kChangedText, kChangedTitle, MessageIcon::None);
    return CommitOutcome::Close;
  }
  // On any other result the receiver's state is unknown, so the steps below probe it.
  ui.message(kFailedText, kFailedTitle, MessageIcon::None);

  const std::string oldPassword = session.password();
  const char* outcome = kUnknownText;
  // The old password is tried first; if it answers, the link stays on it. Otherwise the new one is
  // tried. If neither answers, the link is set back to the old password so that it matches the
  // session.
  ui.runBusy([&] {
    if (Accepts(link, oldPassword)) {
      outcome = kKeptOldText;
    } else if (Accepts(link, newPassword)) {
      outcome = kTookNewText;
    } else {
      link.SetPassword(oldPassword);
    }
  });
  // Only when the new password answers does the session move to it. In the other two cases the
  // link already holds the old password again.
  if (outcome == kTookNewText) session.setPassword(newPassword);
  // Only the unknown outcome gets a warning icon; both confirmed states are informational.
  ui.message(outcome, kFailedTitle,
             outcome == kUnknownText ? MessageIcon::Warning : MessageIcon::Information);
  return CommitOutcome::ClearFields;
}

namespace {

// volatile so that wiping a string about to be dropped is not optimised away
void Wipe(std::string& text) {
  volatile char* bytes = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  text.clear();
}

}  // namespace

PasswordChangeModel::~PasswordChangeModel() { wipe(); }

void PasswordChangeModel::wipe() {
  Wipe(form_.entry);
  Wipe(form_.again);
}

void PasswordChangeModel::entryEdited(const std::string& text) {
  // The previous text is zeroed before assignment, because assignment can reuse or free its buffer
  // without clearing it.
  Wipe(form_.entry);
  form_.entry = text;
}

void PasswordChangeModel::againEdited(const std::string& text) {
  Wipe(form_.again);
  form_.again = text;
}

// Opening always starts with both fields empty, never with text left over from an earlier use of
// the editor.
bool PasswordChangeModel::open(const EditorContext&) {
  wipe();
  return true;
}

bool PasswordChangeModel::apply(const EditorContext& context) {
  const CommitOutcome outcome =
      CommitPasswordChange(form_.entry, form_.again, context.session, context.link, context.ui);
  // Both fields are wiped after every commit attempt. The editor closes only on a confirmed
  // change.
  wipe();
  return outcome == CommitOutcome::Close;
}

}  // namespace kt3editors
