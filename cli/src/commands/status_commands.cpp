// SPDX-License-Identifier: Apache-2.0
// status and request-status.
#include <chrono>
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
  if (!options.json) Out() << StatusSummaryText(session.kind(), record) << '\n';
  Emit(options, StatusReportToJson(session.kind(), record));
}

// The report that opened the receiver is as new as a report gets: printing
// it spares a wait for the next one. --next waits for the following report,
// as long as --timeout-ms allows (each wait of the library lasts about 2 s,
// less than a slow receiver's interval).
int RunStatus(const GlobalOptions& options, bool next) {
  const auto session = Session::Open(options, Credentials::NotNeeded);
  StatusRecord record = StatusRecordOfKind(session->kind());
  if (!next && GetLatestStatus(session->handle(), record) == kSuccess) {
    EmitStatus(options, *session, record);
    return 0;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
  ResultCode result = GetStatus(session->handle(), record);
  while (result != kSuccess && std::chrono::steady_clock::now() < deadline) {
    result = GetStatus(session->handle(), record);
  }
  session->Check(result);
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
  CLI::App* status = app.add_subcommand(
      "status",
      "Print the receiver's status report (the one that opened it) with every field of its kind's record, "
      "plus kind and kindName");
  status->add_flag("--next", context.nextReport,
                   "Wait for the receiver's next report instead (up to --timeout-ms)");
  status->callback(
      [&context] { context.action = [&context] { return RunStatus(context.options, context.nextReport); }; });
  app.add_subcommand("request-status",
                     "Ask the receiver for a status report (kinds 7 and 9 to 15) and print it like status")
      ->callback([&context] { context.action = [&context] { return RunRequestStatus(context.options); }; });
}

}  // namespace kt3::cli
