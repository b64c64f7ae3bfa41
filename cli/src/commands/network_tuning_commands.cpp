// SPDX-License-Identifier: Apache-2.0
// network get, network set FILE, tuning get, tuning set FILE.
#include <cstdio>
#include <memory>
#include <variant>

#include "commands/commands.h"
#include "errors.h"
#include "input_file.h"
#include "kt3comm/address_text.h"
#include "json/network_tuning_json.h"
#include "output.h"
#include "session.h"

namespace kt3::cli {

namespace {

// Only these two kinds tune with a single word; every other kind uses TuningSettings, and
// PrepareTuningSet refuses a file whose form does not match the kind.
bool TunesWithWord(unsigned kind) { return kind == kKindOmega || kind == kKindUpsilon; }

// No command reads these settings back: the receiver's status report is
// where it shows them, so get prints them from there, in the form set takes.
StatusRecord LatestReport(const Session& session) { return session.LatestReport(); }

// `listeningPort`: where this run hears the receiver, for the kinds whose
// report carries no listen port; the receiver keeps reporting there.
NetworkSettings NetworkOfReport(const StatusRecord& record, std::uint16_t listeningPort) {
  // std::visit runs the lambda for whichever report type the record holds. Fields that every
  // report type carries are copied directly.
  return std::visit(
      [listeningPort](const auto& r) {
        NetworkSettings s;
        s.statusDestinationIp = r.statusDestinationIp;
        s.subnetMask = r.subnetMask;
        s.defaultGateway = r.defaultGateway;
        s.statusDestinationPort = r.statusDestinationPort;
        s.receiverIp = r.receiverIp;
        // This is the default for report types that have no listenPort member; the requires check
        // below overwrites it when the member exists, and it is resolved at compile time for each
        // type.
        s.listenPort = listeningPort;
        if constexpr (requires { r.listenPort; }) s.listenPort = r.listenPort;
        // When a report type has no igmpFilter, the field keeps the default that NetworkSettings
        // gives it.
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
        // A report type with a tuningWord member yields the word form, and no TuningSettings field
        // is filled for it.
        if constexpr (requires { r.tuningWord; }) {
          // The cast keeps only the low 16 bits of the reported value.
          return TuningWord{static_cast<std::uint16_t>(r.tuningWord)};
        } else {
          TuningSettings t;
          t.lbandFrequency = r.lbandFrequency;
          t.symbolRate = r.symbolRate;
          t.lnbPower = r.lnbPower;
          t.bandHigh = r.bandHigh;
          t.polarizationHorizontal = r.polarizationHorizontal;
          // Each optional switch is copied only when the report type has that member; otherwise it
          // stays at the default that TuningSettings gives it.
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

// Builds the one-line text form; the listen port and IGMP filter appear only in the JSON.
std::string NetworkSummary(const NetworkSettings& s) {
  return "address " + FormatIpv4(s.receiverIp) + ", mask " + FormatIpv4(s.subnetMask) + ", gateway " +
         FormatIpv4(s.defaultGateway) + ", status to " + FormatIpv4(s.statusDestinationIp) + ":" +
         std::to_string(s.statusDestinationPort);
}

std::string TuningSummary(const TuningRequest& request) {
  // The word form prints only its number; every other request holds TuningSettings, so std::get
  // cannot fail here.
  if (const auto* word = std::get_if<TuningWord>(&request)) return "tuning word " + std::to_string(word->value);
  const auto& t = std::get<TuningSettings>(request);
  char text[160];
  // %g drops trailing zeros, so a frequency of 1234.5 prints as 1234.5 and a symbol rate of 22.0
  // prints as 22.
  std::snprintf(text, sizeof text, "%g MHz, %g Msps, %s polarization, %s band, LNB power %s",
                static_cast<double>(t.lbandFrequency), static_cast<double>(t.symbolRate),
                t.polarizationHorizontal ? "horizontal" : "vertical", t.bandHigh ? "high" : "low",
                t.lnbPower ? "on" : "off");
  return text;
}

// No password is needed, because the values come from the status report the session was opened
// with and not from a read command.
int RunNetworkGet(const Invocation& run) {
  const auto session = Session::Open(run, Credentials::NotNeeded);
  // The session's status port is passed as the fallback listen port for report types that do not
  // carry one.
  const NetworkSettings settings = NetworkOfReport(LatestReport(*session), session->info().statusPort);
  Emit(run, NetworkToJson(settings), NetworkSummary(settings));
  return 0;
}

int RunTuningGet(const Invocation& run) {
  const auto session = Session::Open(run, Credentials::NotNeeded);
  const TuningRequest tuning = TuningOfReport(LatestReport(*session));
  Emit(run, TuningToJson(tuning), TuningSummary(tuning));
  return 0;
}

// The file is read here, during prepare, before any receiver is opened, so a malformed file stops
// the whole run. The shared_ptr lets every per-receiver action share the parsed records.
ReceiverAction PrepareNetworkSet(const CommandContext& context) {
  auto records = std::make_shared<const FileRecords<NetworkSettings>>(
      ReadRecordsFile(context.file, NetworkFromJson, context.addresses));
  return [records](const Invocation& run) {
    // The record for this receiver's address is picked before its session is opened.
    const NetworkSettings& settings = records->For(run.options.ip);
    const auto session = Session::Open(run, Credentials::Needed);
    session->CheckWrite(SetNetworkSettings(session->handle(), settings));
    Confirm(run, "Network settings written and confirmed by the status report.");
    return 0;
  };
}

ReceiverAction PrepareTuningSet(const CommandContext& context) {
  auto records = std::make_shared<const FileRecords<TuningRequest>>(
      ReadRecordsFile(context.file, TuningFromJson, context.addresses));
  return [records](const Invocation& run) {
    const TuningRequest& request = records->For(run.options.ip);
    const auto session = Session::Open(run, Credentials::Needed);
    const bool fileHasWord = std::holds_alternative<TuningWord>(request);
    // The kind is known only after the session opens; a mismatch throws before SetTuning, so the
    // receiver gets nothing.
    if (fileHasWord != TunesWithWord(session->kind())) {
      ThrowUsage(std::string("the ") + KindName(session->kind()) + " (kind " + std::to_string(session->kind()) +
                 ") tunes with " +
                 (TunesWithWord(session->kind()) ? "a tuningWord" : "the TuningSettings fields") +
                 ", which the file does not hold; nothing was sent");
    }
    // The alternative held selects which SetTuning overload is called.
    if (const auto* word = std::get_if<TuningWord>(&request)) {
      session->CheckWrite(SetTuning(session->handle(), word->value));
    } else {
      session->CheckWrite(SetTuning(session->handle(), std::get<TuningSettings>(request)));
    }
    Confirm(run, "Tuning written and confirmed by the status report.");
    return 0;
  };
}

}  // namespace

// Each set command's prepare lambda reads context.file and context.addresses only when it is
// called, after the whole command line has been parsed.
void AddNetworkTuningCommands(CLI::App& app, CommandContext& context) {
  CLI::App* network = AddGroup(app, "network",
                               "Network settings. JSON: statusDestinationIp, subnetMask, defaultGateway, "
                               "statusDestinationPort, receiverIp, listenPort, igmpFilter");
  CLI::App* networkGet = network->add_subcommand(
      "get", "Print the network settings from the receiver's status report, as set takes them");
  networkGet->callback([&context] { context.command = Command{.prepare = Directly(RunNetworkGet)}; });
  NoteProgramOptions(*networkGet, kUsesJson | kUsesReceiver | kUsesSeveral);
  // The set subcommand is built by AddFileCommand, which takes the FILE argument; only its
  // callback is set here.
  AddFileCommand(*network, "set", "Write the network settings; the receiver may move to its new address",
                 context)
      ->callback([&context] {
        context.command = Command{.prepare = [&context] { return PrepareNetworkSet(context); }};
      });

  CLI::App* tuning =
      AddGroup(app, "tuning",
               "Satellite tuning. JSON: lbandFrequency (MHz), symbolRate (Msps), lnbPower, bandHigh, "
               "polarizationHorizontal, highVoltage, longLineCompensation, lowVoltage, tone44kHz (these "
               "switches 0, 1, false or true), loFrequency; kinds 5 and 8: tuningWord");
  CLI::App* tuningGet =
      tuning->add_subcommand("get", "Print the tuning from the receiver's status report, as set takes it");
  tuningGet->callback([&context] { context.command = Command{.prepare = Directly(RunTuningGet)}; });
  NoteProgramOptions(*tuningGet, kUsesJson | kUsesReceiver | kUsesSeveral);
  AddFileCommand(*tuning, "set", "Write the tuning; the receiver's status report confirms it", context)
      ->callback([&context] {
        context.command = Command{.prepare = [&context] { return PrepareTuningSet(context); }};
      });
}

}  // namespace kt3::cli
