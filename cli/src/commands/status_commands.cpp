// SPDX-License-Identifier: Apache-2.0
// status and request-status.
#include <iostream>

#include "commands/commands.h"
#include "errors.h"
#include "json/status_json.h"
#include "output.h"
#include "session.h"
#include "status_text.h"

namespace kt3::cli {

namespace {

// Text output leads with the figures an operator looks at first.
void EmitStatus(const GlobalOptions& options, const Session& session, const StatusRecord& record) {
  if (!options.json) std::cout << StatusSummaryText(session.kind(), record) << '\n';
  Emit(options, StatusReportToJson(session.kind(), record));
}

int RunStatus(const GlobalOptions& options) {
  const auto session = Session::Open(options, Credentials::NotNeeded);
  StatusRecord record;
  session->Check(GetStatus(session->handle(), record));
  EmitStatus(options, *session, record);
  return 0;
}

// Asks the receiver for a report on its status request port instead of
// waiting for the periodic one; the main family and kind 9 answer.
int RunRequestStatus(const GlobalOptions& options) {
  const auto session = Session::Open(options, Credentials::NotNeeded);
  // The kinds that answer a status request are those that sign commands.
  if (!IsAuthenticatedKind(session->kind())) {
    ThrowUsage(std::string("The ") + KindName(session->kind()) + " (kind " + std::to_string(session->kind()) +
               ") does not answer a status request (kinds 7 and 9 to 15 do); status waits for its next "
               "periodic report instead. Nothing was sent.");
  }
  StatusRecord any;
  if (session->kind() == kKindTau) {
    TauStatus record;
    session->Check(RequestStatus(session->handle(), record, options.timeoutMs));
    any = record;
  } else {
    ReceiverStatus record;
    session->Check(RequestStatus(session->handle(), record, options.timeoutMs));
    any = record;
  }
  EmitStatus(options, *session, any);
  return 0;
}

}  // namespace

void AddStatusCommands(CLI::App& app, CommandContext& context) {
  app.add_subcommand(
         "status",
         "Wait for the receiver's next status report (up to about 2 s) and print every field of its "
         "kind's record, plus kind and kindName")
      ->callback([&context] { context.action = [&context] { return RunStatus(context.options); }; });
  app.add_subcommand("request-status",
                     "Ask the receiver for a status report (kinds 7 and 9 to 15) and print it like status")
      ->callback([&context] { context.action = [&context] { return RunRequestStatus(context.options); }; });
}

}  // namespace kt3::cli
