// SPDX-License-Identifier: Apache-2.0
#include "json/network_tuning_json.h"

#include <type_traits>

#include "kt3comm/kinds.h"
#include "kt3comm/validators.h"

namespace kt3::cli {

namespace {

// The command carries the symbol rate in ksps and the frequency in 100 kHz
// units as 16-bit words, rounded half up; anything beyond would wrap.
constexpr double kMaxSymbolRateMsps = 65535.0 / 1000.0;
// These are the largest values the 16-bit words hold: 65535 units of 100 kHz is 6553.5 MHz, and
// 65535 ksps is 65.535 Msps.
constexpr double kMaxLbandMhz = 65535.0 / 10.0;

// Receivers report to one of the ten status ports only; the library would
// refuse any other after the file was accepted.
std::uint16_t ReadStatusPort(const Json& json, std::string_view name) {
  // ReadField already caps the port at 65535, and the status-port test then narrows it further;
  // paths carry no parent because these fields sit at the top level.
  const auto port = ReadField<std::uint16_t>(json, name, "");
  if (ValidateStatusPort(port) != kSuccess) {
    std::string ports;
    // The accepted ports are listed comma-separated in the message, in the order kStatusPorts
    // holds them.
    for (const std::uint16_t p : kStatusPorts) ports += (ports.empty() ? "" : ", ") + std::to_string(p);
    throw InputError(std::string(name),
                     "value " + std::to_string(port) + " is not a status port (" + ports + ")");
  }
  return port;
}

}  // namespace

// The ordered Json keeps insertion order, so a file lists the fields in this order; ports and the
// flag are written as plain numbers.
Json NetworkToJson(const NetworkSettings& s) {
  Json json = Json::object();
  json["statusDestinationIp"] = FormatIpv4(s.statusDestinationIp);
  json["subnetMask"] = FormatIpv4(s.subnetMask);
  json["defaultGateway"] = FormatIpv4(s.defaultGateway);
  json["statusDestinationPort"] = s.statusDestinationPort;
  json["receiverIp"] = FormatIpv4(s.receiverIp);
  json["listenPort"] = s.listenPort;
  json["igmpFilter"] = s.igmpFilter;
  return json;
}

NetworkSettings NetworkFromJson(const Json& json) {
  // Unknown fields are refused before any value is read, and every one of the seven fields is then
  // required.
  RequireOnlyFields(json, "",
                    {"statusDestinationIp", "subnetMask", "defaultGateway", "statusDestinationPort",
                     "receiverIp", "listenPort", "igmpFilter"});
  NetworkSettings s;
  s.statusDestinationIp = ReadIpField(json, "statusDestinationIp", "");
  s.subnetMask = ReadIpField(json, "subnetMask", "");
  s.defaultGateway = ReadIpField(json, "defaultGateway", "");
  s.statusDestinationPort = ReadStatusPort(json, "statusDestinationPort");
  s.receiverIp = ReadIpField(json, "receiverIp", "");
  // listenPort goes through the same status-port test as statusDestinationPort.
  s.listenPort = ReadStatusPort(json, "listenPort");
  s.igmpFilter = ReadFlagField(json, "igmpFilter", "");
  return s;
}

Json TuningToJson(const TuningRequest& request) {
  Json json = Json::object();
  // The variant's alternative decides the shape: a TuningWord becomes a one-field object, and
  // TuningSettings becomes the ten named fields.
  std::visit(
      [&json](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, TuningWord>) {
          json["tuningWord"] = r.value;
        } else {
          // FloatToJson keeps, e.g., 27.5 as 27.5 rather than its long double expansion.
          json["lbandFrequency"] = FloatToJson(r.lbandFrequency);
          json["symbolRate"] = FloatToJson(r.symbolRate);
          json["lnbPower"] = r.lnbPower;
          json["bandHigh"] = r.bandHigh;
          json["polarizationHorizontal"] = r.polarizationHorizontal;
          json["highVoltage"] = r.highVoltage;
          json["longLineCompensation"] = r.longLineCompensation;
          json["lowVoltage"] = r.lowVoltage;
          json["tone44kHz"] = r.tone44kHz;
          json["loFrequency"] = r.loFrequency;
        }
      },
      request);
  return json;
}

TuningRequest TuningFromJson(const Json& json) {
  RequireObject(json, "");
  // Any "tuningWord" key selects the word form, and it must then stand alone, so a file mixing
  // both forms is refused rather than half ignored.
  if (json.contains("tuningWord")) {
    RequireOnlyFields(json, "", {"tuningWord"});
    return TuningWord{ReadField<std::uint16_t>(json, "tuningWord", "")};
  }
  RequireOnlyFields(json, "",
                    {"lbandFrequency", "symbolRate", "lnbPower", "bandHigh", "polarizationHorizontal",
                     "highVoltage", "longLineCompensation", "lowVoltage", "tone44kHz", "loFrequency"});
  TuningSettings s;
  // The range is checked in MHz and Msps on the double, and only then is the value narrowed to
  // float.
  s.lbandFrequency = static_cast<float>(
      ReadNumber(RequireField(json, "lbandFrequency", ""), "lbandFrequency", 0, kMaxLbandMhz));
  s.symbolRate = static_cast<float>(
      ReadNumber(RequireField(json, "symbolRate", ""), "symbolRate", 0, kMaxSymbolRateMsps));
  s.lnbPower = ReadFlagField(json, "lnbPower", "");
  s.bandHigh = ReadFlagField(json, "bandHigh", "");
  s.polarizationHorizontal = ReadFlagField(json, "polarizationHorizontal", "");
  s.highVoltage = ReadFlagField(json, "highVoltage", "");
  s.longLineCompensation = ReadFlagField(json, "longLineCompensation", "");
  s.lowVoltage = ReadFlagField(json, "lowVoltage", "");
  s.tone44kHz = ReadFlagField(json, "tone44kHz", "");
  // loFrequency takes the full 16-bit range.
  s.loFrequency = ReadField<std::uint16_t>(json, "loFrequency", "");
  return s;
}

}  // namespace kt3::cli
