// SPDX-License-Identifier: Apache-2.0
// password change, reboot.
#include "commands/cipher_check.h"
#include "commands/commands.h"
#include "output.h"
#include "password.h"
#include "session.h"

namespace kt3::cli {

namespace {

int RunPasswordChange(const GlobalOptions& options) {
  // Everything that can refuse does so before the receiver is touched.
  const CipherSettings cipher = RequireCipherSettings();
  std::string newPassword = ObtainNewPassword();
  const auto session = Session::Open(options, Credentials::Needed);
  const ResultCode code = ChangePassword(session->handle(), newPassword, cipher.key);
  Scrub(newPassword);
  session->CheckWrite(code);
  Confirm(options, "Password changed.");
  return 0;
}

int RunReboot(const GlobalOptions& options) {
  const auto session = Session::Open(options, Credentials::Needed);
  session->CheckWrite(RebootReceiver(session->handle()));
  Confirm(options, "Reboot command sent.");
  return 0;
}

}  // namespace

void AddPasswordRebootCommands(CLI::App& app, CommandContext& context) {
  CLI::App* password = AddGroup(app, "password", "Receiver password");
  password
      ->add_subcommand(
          "change",
          "Change the receiver password (at most 8 characters) to KT3_NEW_PASSWORD, or to one asked "
          "twice without echo; needs the cipher settings")
      ->callback([&context] { context.action = [&context] { return RunPasswordChange(context.options); }; });
  app.add_subcommand("reboot", "Reboot the receiver")->callback([&context] {
    context.action = [&context] { return RunReboot(context.options); };
  });
}

}  // namespace kt3::cli
