// SPDX-License-Identifier: Apache-2.0
// status and request-status.
#include <chrono>
#include <memory>

#include "commands/commands.h"
#include "errors.h"
#include "json/status_json.h"
#include "output.h"
#include "session.h"
#include "status_table.h"
#include "status_text.h"

namespace kt3::cli {

namespace {

// Text output leads with the figures an operator looks at first.
void EmitStatus(const Invocation& run, const Session& session, const StatusRecord& record) {
  const std::string lead = run.options.json ? std::string() : StatusSummaryText(session.kind(), record) + "\n";
  Emit(run, StatusReportToJson(session.kind(), record), {}, lead);
}

// The report that opened the receiver is as new as a report gets: printing
// it spares a wait for the next one. --next waits for the following report,
// as long as --timeout-ms allows (each wait of the library lasts about 2 s,
// less than a slow receiver's interval).
int RunStatus(const Invocation& run, bool next) {
  const auto session = Session::Open(run, Credentials::NotNeeded);
  StatusRecord record = StatusRecordOfKind(session->kind());
  if (!next && GetLatestStatus(session->handle(), record) == kSuccess) {
    EmitStatus(run, *session, record);
    return 0;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(run.options.timeoutMs);
  ResultCode result = GetStatus(session->handle(), record);
  while (result != kSuccess && std::chrono::steady_clock::now() < deadline) {
    result = GetStatus(session->handle(), record);
  }
  session->Check(result);
  EmitStatus(run, *session, record);
  return 0;
}

// Asks the receiver for a report on its status request port instead of
// waiting for the periodic one; the main family and kind 9 answer.
int RunRequestStatus(const Invocation& run) {
  const auto session = Session::Open(run, Credentials::NotNeeded);
  // The kinds that answer a status request are those that sign commands.
  if (!IsAuthenticatedKind(session->kind())) {
    ThrowUsage(std::string("The ") + KindName(session->kind()) + " (kind " + std::to_string(session->kind()) +
               ") does not answer a status request (kinds 7 and 9 to 15 do); status waits for its next "
               "periodic report instead. Nothing was sent.");
  }
  StatusRecord any;
  if (session->kind() == kKindTau) {
    TauStatus record;
    session->Check(RequestStatus(session->handle(), record, run.options.timeoutMs));
    any = record;
  } else {
    ReceiverStatus record;
    session->Check(RequestStatus(session->handle(), record, run.options.timeoutMs));
    any = record;
  }
  EmitStatus(run, *session, any);
  return 0;
}

FleetTable StatusFleetTable(const std::string& columns) {
  auto table = std::make_shared<const StatusTable>(columns.empty() ? kDefaultStatusColumns : columns);
  return FleetTable{
      .header = table->Header(),
      .row = [table](const std::string& ip, const Json& record) { return table->Row(ip, record); },
      .failedRow = [table](const std::string& ip, const std::string& why) { return table->FailedRow(ip, why); }};
}

}  // namespace

void AddStatusCommands(CLI::App& app, CommandContext& context) {
  CLI::App* status = app.add_subcommand(
      "status",
      "Print the receiver's status report (the one that opened it) with every field of its kind's record, "
      "plus kind and kindName");
  status->add_flag("--next", context.nextReport,
                   "Wait for the receiver's next report instead (up to --timeout-ms)");
  status->add_option("--output", context.columns,
                     "With several receivers: the table's columns, FIELD,... (default: address, kind, "
                     "carrier, data, signal, vber, uncorrectables; any field of --json too)");
  status->callback([&context] {
    const bool next = context.nextReport;
    context.command = Command{
        .prepare = [&context, next] {
          if (!context.columns.empty()) StatusTable check(context.columns);  // refused before anything is sent
          return ReceiverAction([next](const Invocation& run) { return RunStatus(run, next); });
        },
        .table = [&context] { return StatusFleetTable(context.columns); }};
  });
  NoteProgramOptions(*status, kUsesJson | kUsesReceiver | kUsesSeveral);
  CLI::App* request = app.add_subcommand(
      "request-status", "Ask the receiver for a status report (kinds 7 and 9 to 15) and print it like status");
  request->callback([&context] {
    context.command =
        Command{.prepare = Directly(RunRequestStatus), .table = [] { return StatusFleetTable({}); }};
  });
  NoteProgramOptions(*request, kUsesJson | kUsesReceiver | kUsesSeveral);
}

}  // namespace kt3::cli
