// SPDX-License-Identifier: Apache-2.0
// network get, network set FILE, tuning get, tuning set FILE.
#include <variant>

#include "commands/commands.h"
#include "errors.h"
#include "input_file.h"
#include "json/network_tuning_json.h"
#include "output.h"
#include "session.h"

namespace kt3::cli {

namespace {

bool TunesWithWord(unsigned kind) { return kind == kKindOmega || kind == kKindUpsilon; }

// No command reads these settings back: the receiver's status report is
// where it shows them, so get prints them from there, in the form set takes.
StatusRecord LatestReport(const Session& session) { return session.LatestReport(); }

// `listeningPort`: where this run hears the receiver, for the kinds whose
// report carries no listen port; the receiver keeps reporting there.
NetworkSettings NetworkOfReport(const StatusRecord& record, std::uint16_t listeningPort) {
  return std::visit(
      [listeningPort](const auto& r) {
        NetworkSettings s;
        s.statusDestinationIp = r.statusDestinationIp;
        s.subnetMask = r.subnetMask;
        s.defaultGateway = r.defaultGateway;
        s.statusDestinationPort = r.statusDestinationPort;
        s.receiverIp = r.receiverIp;
        s.listenPort = listeningPort;
        if constexpr (requires { r.listenPort; }) s.listenPort = r.listenPort;
        if constexpr (requires { r.igmpFilter; }) s.igmpFilter = r.igmpFilter;
        return s;
      },
      record);
}

// Fields a kind's report does not carry stay 0, as a set with them at 0
// leaves that kind's receiver.
TuningRequest TuningOfReport(const StatusRecord& record) {
  return std::visit(
      [](const auto& r) -> TuningRequest {
        if constexpr (requires { r.tuningWord; }) {
          return TuningWord{static_cast<std::uint16_t>(r.tuningWord)};
        } else {
          TuningSettings t;
          t.lbandFrequency = r.lbandFrequency;
          t.symbolRate = r.symbolRate;
          t.lnbPower = r.lnbPower;
          t.bandHigh = r.bandHigh;
          t.polarizationHorizontal = r.polarizationHorizontal;
          if constexpr (requires { r.highVoltage; }) t.highVoltage = r.highVoltage;
          if constexpr (requires { r.longLineCompensation; }) t.longLineCompensation = r.longLineCompensation;
          if constexpr (requires { r.lowVoltage; }) t.lowVoltage = r.lowVoltage;
          if constexpr (requires { r.tone44kHz; }) t.tone44kHz = r.tone44kHz;
          if constexpr (requires { r.loFrequency; }) t.loFrequency = r.loFrequency;
          return t;
        }
      },
      record);
}

int RunNetworkGet(const GlobalOptions& options) {
  const auto session = Session::Open(options, Credentials::NotNeeded);
  Emit(options, NetworkToJson(NetworkOfReport(LatestReport(*session), session->info().statusPort)));
  return 0;
}

int RunTuningGet(const GlobalOptions& options) {
  const auto session = Session::Open(options, Credentials::NotNeeded);
  Emit(options, TuningToJson(TuningOfReport(LatestReport(*session))));
  return 0;
}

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
  network
      ->add_subcommand("get",
                       "Print the network settings from the receiver's status report, as set takes them")
      ->callback([&context] { context.action = [&context] { return RunNetworkGet(context.options); }; });
  AddFileCommand(*network, "set", "Write the network settings; the receiver may move to its new address",
                 context)
      ->callback([&context] {
        context.action = [&context] { return RunNetworkSet(context.options, context.file); };
      });

  CLI::App* tuning =
      AddGroup(app, "tuning",
               "Satellite tuning. JSON: lbandFrequency (MHz), symbolRate (Msps), lnbPower, bandHigh, "
               "polarizationHorizontal, highVoltage, longLineCompensation, lowVoltage, tone44kHz (these "
               "switches 0, 1, false or true), loFrequency; kinds 5 and 8: tuningWord");
  tuning->add_subcommand("get", "Print the tuning from the receiver's status report, as set takes it")
      ->callback([&context] { context.action = [&context] { return RunTuningGet(context.options); }; });
  AddFileCommand(*tuning, "set", "Write the tuning; the receiver's status report confirms it", context)
      ->callback([&context] {
        context.action = [&context] { return RunTuningSet(context.options, context.file); };
      });
}

}  // namespace kt3::cli
