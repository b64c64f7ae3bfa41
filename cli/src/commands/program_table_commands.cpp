// SPDX-License-Identifier: Apache-2.0
// pat get/set, cam get/set/watchdog/reset.
#include "commands/commands.h"
#include "input_file.h"
#include "json/program_tables_json.h"
#include "output.h"
#include "session.h"

namespace kt3::cli {

namespace {

// Opens a session with credentials, reads the PAT into a local table and emits only its JSON form.
int RunPatGet(const GlobalOptions& options) {
  const auto session = Session::Open(options, Credentials::Needed);
  PatTable table;
  session->Check(GetPat(session->handle(), table));
  Emit(options, PatToJson(table));
  return 0;
}

int RunPatSet(const GlobalOptions& options, const std::string& file) {
  // The file is parsed before the session opens, so a malformed file fails before the receiver is
  // contacted.
  const PatTable table = ReadRecordFile(file, PatFromJson);
  const auto session = Session::Open(options, Credentials::Needed);
  session->CheckWrite(SetPat(session->handle(), table));
  Confirm(options, "PAT written.");
  return 0;
}

// Follows the same pattern as RunPatGet, for the CAM program list.
int RunCamGet(const GlobalOptions& options) {
  const auto session = Session::Open(options, Credentials::Needed);
  CamProgramList list;
  session->Check(GetCamPrograms(session->handle(), list));
  Emit(options, CamProgramsToJson(list));
  return 0;
}

int RunCamSet(const GlobalOptions& options, const std::string& file) {
  // Parsing comes first here too, so a bad file never reaches the receiver.
  const CamProgramList list = ReadRecordFile(file, CamProgramsFromJson);
  const auto session = Session::Open(options, Credentials::Needed);
  session->CheckWrite(SetCamPrograms(session->handle(), list));
  Confirm(options, "CAM programs written and confirmed by the status report.");
  return 0;
}

// With a value, the watchdog is written and the function returns without reading it back; without
// one, the current value is read and printed.
int RunCamWatchdog(const GlobalOptions& options, std::optional<long> value) {
  const auto session = Session::Open(options, Credentials::Needed);
  // As an example, 40000 becomes the 16-bit pattern 0x9C40, which std::int16_t holds as -25536.
  if (value) {
    // The receiver keeps 16 bits; values above 32767 travel as the same bits.
    session->CheckWrite(
        SetCamWatchdog(session->handle(), static_cast<std::int16_t>(static_cast<std::uint16_t>(*value))));
    Confirm(options, "CAM watchdog written.");
    return 0;
  }
  // The value is read back as unsigned 16 bits, so get prints 0 to 65535 even when a value above
  // 32767 was written.
  std::uint16_t watchdog = 0;
  session->Check(GetCamWatchdog(session->handle(), watchdog));
  Emit(options, Json{{"watchdog", watchdog}});
  return 0;
}

int RunCamReset(const GlobalOptions& options) {
  const auto session = Session::Open(options, Credentials::Needed);
  session->CheckWrite(ResetCam(session->handle()));
  Confirm(options, "CAM reset sent.");
  return 0;
}

}  // namespace

// Each callback stores a closure in context.action; that closure reads context.options and
// context.file only when it runs, so context must outlive it.
void AddProgramTableCommands(CLI::App& app, CommandContext& context) {
  CLI::App* pat = AddGroup(
      app, "pat",
      "Program association table (" + KindsText(tables::kPat.kinds) + "). JSON: programNumbers, pmtPids");
  pat->add_subcommand("get", "Read the PAT")->callback([&context] {
    context.action = [&context] { return RunPatGet(context.options); };
  });
  AddFileCommand(*pat, "set", "Write the PAT", context)->callback([&context] {
    context.action = [&context] { return RunPatSet(context.options, context.file); };
  });

  CLI::App* cam = AddGroup(app, "cam",
                           "CAM programs and watchdog (" + KindsText(tables::kCamPrograms.kinds, " and ") +
                               "). JSON: camPrograms, camProgramInfo "
                               "(reported by the receiver, ignored by set)");
  cam->add_subcommand("get", "Read the CAM program list")->callback([&context] {
    context.action = [&context] { return RunCamGet(context.options); };
  });
  AddFileCommand(*cam, "set", "Write the CAM program list", context)->callback([&context] {
    context.action = [&context] { return RunCamSet(context.options, context.file); };
  });
  CLI::App* watchdog = cam->add_subcommand("watchdog", "Read the CAM watchdog, or write it when N is given");
  CLI::Option* number =
      watchdog->add_option("N", context.number, "new watchdog value")->check(CLI::Range(0L, 65535L));
  watchdog->callback([&context, number] {
    // count() tells an omitted N from an explicit 0; context.number is copied into the optional
    // when the callback runs.
    const std::optional<long> value =
        number->count() > 0 ? std::optional<long>(context.number) : std::nullopt;
    context.action = [&context, value] { return RunCamWatchdog(context.options, value); };
  });
  cam->add_subcommand("reset", "Reset the CAM")->callback([&context] {
    context.action = [&context] { return RunCamReset(context.options); };
  });
}

}  // namespace kt3::cli
