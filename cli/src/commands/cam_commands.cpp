// SPDX-License-Identifier: Apache-2.0
// cam watchdog [N], cam reset: what the CAM has besides its program list.
#include "commands/commands.h"
#include "output.h"
#include "session.h"

namespace kt3::cli {

namespace {

int RunCamWatchdog(const Invocation& run, std::optional<long> value) {
  const auto session = Session::Open(run, Credentials::Needed);
  // A given N is written and the function returns without reading. E.g. N = 40000 (0x9C40) is sent
  // as the int16 -25536.
  if (value) {
    // The receiver keeps 16 bits; values above 32767 travel as the same bits.
    session->CheckWrite(
        SetCamWatchdog(session->handle(), static_cast<std::int16_t>(static_cast<std::uint16_t>(*value))));
    Confirm(run, "CAM watchdog written.");
    return 0;
  }
  // The read path reports the watchdog as an unsigned 16-bit value, in JSON and as text.
  std::uint16_t watchdog = 0;
  session->Check(GetCamWatchdog(session->handle(), watchdog));
  Emit(run, Json{{"watchdog", watchdog}}, "watchdog " + std::to_string(watchdog));
  return 0;
}

// Needs credentials; CheckWrite judges the reset's result before the confirmation is printed.
int RunCamReset(const Invocation& run) {
  const auto session = Session::Open(run, Credentials::Needed);
  session->CheckWrite(ResetCam(session->handle()));
  Confirm(run, "CAM reset sent.");
  return 0;
}

}  // namespace

void AddCamCommands(CLI::App& cam, CommandContext& context) {
  CLI::App* watchdog = cam.add_subcommand("watchdog", "Read the CAM watchdog, or write it when N is given");
  CLI::Option* number =
      watchdog->add_option("N", context.number, "new watchdog value")->check(NumberIn(0L, 65535L));
  watchdog->callback([&context, number] {
    // count() tells "N absent" (read) from "N given as 0" (write 0), which context.number alone
    // cannot.
    const std::optional<long> value =
        number->count() > 0 ? std::optional<long>(context.number) : std::nullopt;
    // The callback only records the command to run; the session opens later, when prepare is
    // invoked.
    context.command = Command{.prepare = Directly([value](const Invocation& run) {
                                return RunCamWatchdog(run, value);
                              })};
  });
  NoteProgramOptions(*watchdog, kUsesAll);
  CLI::App* reset = cam.add_subcommand("reset", "Reset the CAM");
  reset->callback([&context] { context.command = Command{.prepare = Directly(RunCamReset)}; });
  NoteProgramOptions(*reset, kUsesAll);
}

}  // namespace kt3::cli
