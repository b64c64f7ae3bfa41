// SPDX-License-Identifier: Apache-2.0
// password change, reboot.
#include <memory>
#include <string>

#include "commands/cipher_check.h"
#include "commands/commands.h"
#include "output.h"
#include "password.h"
#include "session.h"

namespace kt3::cli {

namespace {

// Everything that can refuse does so before any receiver is touched; the
// new password is asked once for all of them.
ReceiverAction PreparePasswordChange() {
  // The cipher settings are checked first, so a missing or bad setup refuses before the password
  // prompt and before any receiver is opened.
  const CipherSettings cipher = RequireCipherSettings();
  // The custom deleter scrubs the text before freeing it. Every per-receiver action shares this
  // one copy, so the password is asked for once and scrubbed when the last action is released.
  auto newPassword = std::shared_ptr<std::string>(new std::string(ObtainNewPassword()), [](std::string* p) {
    Scrub(*p);
    delete p;
  });
  return [cipher, newPassword](const Invocation& run) {
    const auto session = Session::Open(run, Credentials::Needed);
    // The cipher key goes with the new password to ChangePassword; CheckWrite handles the result
    // code.
    session->CheckWrite(ChangePassword(session->handle(), *newPassword, cipher.key));
    Confirm(run, "Password changed.");
    return 0;
  };
}

int RunReboot(const Invocation& run) {
  const auto session = Session::Open(run, Credentials::Needed);
  session->CheckWrite(RebootReceiver(session->handle()));
  Confirm(run, "Reboot command sent.");
  return 0;
}

}  // namespace

void AddPasswordRebootCommands(CLI::App& app, CommandContext& context) {
  CLI::App* password = AddGroup(app, "password", "Receiver password");
  CLI::App* change = password->add_subcommand(
      "change",
      "Change the receiver password (at most 8 characters) to KT3_NEW_PASSWORD, or to one asked "
      "twice without echo; needs the cipher settings");
  // PreparePasswordChange takes no context, so it is stored as the prepare step directly, without
  // a wrapping lambda.
  change->callback([&context] { context.command = Command{.prepare = PreparePasswordChange}; });
  NoteProgramOptions(*change, kUsesAll);
  CLI::App* reboot = app.add_subcommand("reboot", "Reboot the receiver");
  reboot->callback([&context] { context.command = Command{.prepare = Directly(RunReboot)}; });
  NoteProgramOptions(*reboot, kUsesAll);
}

}  // namespace kt3::cli
