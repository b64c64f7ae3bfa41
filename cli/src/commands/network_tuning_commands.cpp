// network set FILE, tuning set FILE.
#include "commands/commands.h"
#include "errors.h"
#include "input_file.h"
#include "json/network_tuning_json.h"
#include "output.h"
#include "session.h"

namespace kt3::cli {

namespace {

bool TunesWithWord(unsigned kind) { return kind == kKindOmega || kind == kKindUpsilon; }

int RunNetworkSet(const GlobalOptions& options, const std::string& file) {
  const NetworkSettings settings = ReadRecordFile(file, NetworkFromJson);
  const auto session = Session::Open(options, Credentials::Needed);
  session->CheckWrite(SetNetworkSettings(session->handle(), settings));
  Confirm(options, "Network settings written and confirmed by the status report.");
  return 0;
}

int RunTuningSet(const GlobalOptions& options, const std::string& file) {
  const TuningRequest request = ReadRecordFile(file, TuningFromJson);
  const auto session = Session::Open(options, Credentials::Needed);
  const bool fileHasWord = std::holds_alternative<TuningWord>(request);
  if (fileHasWord != TunesWithWord(session->kind())) {
    ThrowUsage(std::string("the ") + KindName(session->kind()) + " (kind " + std::to_string(session->kind()) +
               ") tunes with " +
               (TunesWithWord(session->kind()) ? "a tuningWord" : "the TuningSettings fields") +
               ", which the file does not hold; nothing was sent");
  }
  if (const auto* word = std::get_if<TuningWord>(&request)) {
    session->CheckWrite(SetTuning(session->handle(), word->value));
  } else {
    session->CheckWrite(SetTuning(session->handle(), std::get<TuningSettings>(request)));
  }
  Confirm(options, "Tuning written and confirmed by the status report.");
  return 0;
}

}  // namespace

void AddNetworkTuningCommands(CLI::App& app, CommandContext& context) {
  CLI::App* network = AddGroup(app, "network",
                               "Network settings. JSON: statusDestinationIp, subnetMask, defaultGateway, "
                               "statusDestinationPort, receiverIp, listenPort, igmpFilter");
  AddFileCommand(*network, "set", "Write the network settings; the receiver may move to its new address",
                 context)
      ->callback([&context] {
        context.action = [&context] { return RunNetworkSet(context.options, context.file); };
      });

  CLI::App* tuning =
      AddGroup(app, "tuning",
               "Satellite tuning. JSON: lbandFrequency (MHz), symbolRate (Msps), lnbPower, bandHigh, "
               "polarizationHorizontal, highVoltage, longLineCompensation, lowVoltage, tone44kHz, "
               "loFrequency; kinds 5 and 8: tuningWord");
  AddFileCommand(*tuning, "set", "Write the tuning; the receiver's status report confirms it", context)
      ->callback([&context] {
        context.action = [&context] { return RunTuningSet(context.options, context.file); };
      });
}

}  // namespace kt3::cli
