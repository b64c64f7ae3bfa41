// SPDX-License-Identifier: Apache-2.0
#include "json/status_json.h"

#include <algorithm>
#include <optional>
#include <type_traits>

#include "kt3comm/kinds.h"
#include "kt3console/display_text.h"
#include "kt3console/older_status.h"
#include "kt3console/status_display.h"

namespace kt3::cli {

namespace {

// Addresses and MAC addresses are byte arrays like the raw blocks, so the
// fields say which text form they take.
struct Writer {
  // The ordered Json keeps the order of the Put calls, which is the order the fields appear in the
  // output.
  Json json = Json::object();
  template <typename T>
  void Put(const char* name, const T& value) {
    if constexpr (std::is_same_v<T, float>) {
      // Floats are written in their shortest form, and NaN or infinity becomes null; every other
      // type, arrays included, goes through the library's own conversion.
      json[name] = FloatToJson(value);
    } else {
      json[name] = value;
    }
  }
  void Ip(const char* name, const Ipv4& ip) { json[name] = FormatIpv4(ip); }
  void Mac(const char* name, const MacAddress& mac) { json[name] = FormatMac(mac); }
};

template <typename R>
void PutIdentity(Writer& w, const R& r, bool withIgmp) {
  w.Put("versionHigh", r.versionHigh);
  w.Put("versionLow", r.versionLow);
  w.Put("microVersion", r.microVersion);
  if (withIgmp) {
    if constexpr (requires { r.igmpFilter; }) w.Put("igmpFilter", r.igmpFilter);
  }
  w.Ip("receiverIp", r.receiverIp);
  w.Ip("statusDestinationIp", r.statusDestinationIp);
  w.Ip("subnetMask", r.subnetMask);
  w.Ip("defaultGateway", r.defaultGateway);
  w.Put("statusDestinationPort", r.statusDestinationPort);
  w.Mac("mac", r.mac);
}

template <typename R>
void PutPidBlock(Writer& w, const R& r) {
  w.Put("pids", r.pids);
  w.Put("pidTypes", r.pidTypes);
  w.Put("pidCount", r.pidCount);
}

template <typename R>
void PutCounters(Writer& w, const R& r) {
  w.Put("ethPacketsSent", r.ethPacketsSent);
  w.Put("ethPacketsReceived", r.ethPacketsReceived);
  w.Put("dvbNotDescrambled", r.dvbNotDescrambled);
  w.Put("ethPacketsDropped", r.ethPacketsDropped);
  w.Put("ethReceiveErrors", r.ethReceiveErrors);
  w.Put("dvbDescrambled", r.dvbDescrambled);
  w.Put("dvbBadSync", r.dvbBadSync);
  w.Put("dvbAccepted", r.dvbAccepted);
}

template <typename R>
void PutLocks(Writer& w, const R& r) {
  w.Put("signalStrength", r.signalStrength);
  w.Put("signalLock", r.signalLock);
  w.Put("dataLock", r.dataLock);
  w.Put("lnbFault", r.lnbFault);
  w.Put("vber", r.vber);
}

// These are the tuning fields the older kinds share; MainFamily writes its own tuning fields one
// by one, without statusWordFlag.
template <typename R>
void PutTuningStart(Writer& w, const R& r) {
  w.Put("statusWordFlag", r.statusWordFlag);
  w.Put("symbolRate", r.symbolRate);
  w.Put("lbandFrequency", r.lbandFrequency);
  w.Put("polarizationHorizontal", r.polarizationHorizontal);
  w.Put("bandHigh", r.bandHigh);
  w.Put("lnbPower", r.lnbPower);
}

// Each Put follows the next field of the record, so keeping this order keeps the output in record
// order.
Json MainFamily(const ReceiverStatus& r) {
  Writer w;
  PutIdentity(w, r, true);
  w.Put("symbolRate", r.symbolRate);
  w.Put("lbandFrequency", r.lbandFrequency);
  w.Put("polarizationHorizontal", r.polarizationHorizontal);
  w.Put("bandHigh", r.bandHigh);
  w.Put("lnbPower", r.lnbPower);
  w.Put("codeRate", r.codeRate);
  w.Put("longLineCompensation", r.longLineCompensation);
  w.Put("highVoltage", r.highVoltage);
  w.Put("lowVoltage", r.lowVoltage);
  w.Put("tone44kHz", r.tone44kHz);
  PutLocks(w, r);
  w.Put("agcLevel", r.agcLevel);
  w.Put("tunerByte73", r.tunerByte73);
  w.Put("tunerByte80High", r.tunerByte80High);
  w.Put("tunerByte80Low", r.tunerByte80Low);
  w.Put("tunerByte74", r.tunerByte74);
  w.Put("tunerByte75", r.tunerByte75);
  w.Put("frequencyOffset", r.frequencyOffset);
  w.Put("tunerByte78", r.tunerByte78);
  w.Put("tunerByte79", r.tunerByte79);
  w.Put("tunerByte80", r.tunerByte80);
  w.Put("tunerByte81", r.tunerByte81);
  w.Put("cnr", r.cnr);
  w.Put("uncorrectables", r.uncorrectables);
  w.Put("tunerByte73Copy", r.tunerByte73Copy);
  w.Put("camState", r.camState);
  w.Put("leadingBytes", r.leadingBytes);
  PutCounters(w, r);
  w.Put("auxWords", r.auxWords);
  w.Put("listenPort", r.listenPort);
  w.Put("loFrequency", r.loFrequency);
  PutPidBlock(w, r);
  Json entries = Json::array();
  // Each two-pair initializer list builds an object, so every entry comes out as {"pid": n,
  // "mask": m}.
  for (const auto& e : r.pidEntries) entries.push_back(Json{{"pid", e.pid}, {"mask", e.mask}});
  w.Put("pidEntries", entries);
  Json destinations = Json::array();
  for (const auto& d : r.destinations)
    destinations.push_back(Json{{"ip", FormatIpv4(d.ip)}, {"port", d.port}});
  w.Put("destinations", destinations);
  w.Put("camPrograms", r.camPrograms);
  w.Put("camProgramInfo", r.camProgramInfo);
  return std::move(w.json);
}

// The writers for the older kinds share the grouped helpers and differ only in the fields they add
// and where they add them.
Json Beta(const BetaStatus& r) {
  Writer w;
  PutIdentity(w, r, false);
  PutTuningStart(w, r);
  w.Put("codeRate", r.codeRate);
  PutLocks(w, r);
  w.Put("uncorrectables", r.uncorrectables);
  PutPidBlock(w, r);
  w.Put("rawBlock8", r.rawBlock8);
  w.Put("leadingBytes", r.leadingBytes);
  PutCounters(w, r);
  return std::move(w.json);
}

Json Gamma(const GammaStatus& r) {
  Writer w;
  PutIdentity(w, r, false);
  PutTuningStart(w, r);
  w.Put("codeRate", r.codeRate);
  w.Put("longLineCompensation", r.longLineCompensation);
  w.Put("highVoltage", r.highVoltage);
  PutLocks(w, r);
  w.Put("uncorrectables", r.uncorrectables);
  PutPidBlock(w, r);
  w.Put("rawBlock6", r.rawBlock6);
  w.Put("rawBlock8", r.rawBlock8);
  w.Put("leadingBytes", r.leadingBytes);
  PutCounters(w, r);
  return std::move(w.json);
}

Json Delta(const DeltaStatus& r) {
  Writer w;
  PutIdentity(w, r, true);
  PutTuningStart(w, r);
  w.Put("longLineCompensation", r.longLineCompensation);
  w.Put("highVoltage", r.highVoltage);
  w.Put("codeRate", r.codeRate);
  PutLocks(w, r);
  w.Put("uncorrectables", r.uncorrectables);
  PutPidBlock(w, r);
  w.Put("rawBlock8", r.rawBlock8);
  w.Put("rawBlock6", r.rawBlock6);
  w.Put("leadingBytes", r.leadingBytes);
  PutCounters(w, r);
  return std::move(w.json);
}

// Beyond Gamma's fields, Tau adds cnr, tunerByte75, longCounters and two trailing words.
Json Tau(const TauStatus& r) {
  Writer w;
  PutIdentity(w, r, true);
  PutTuningStart(w, r);
  w.Put("codeRate", r.codeRate);
  w.Put("longLineCompensation", r.longLineCompensation);
  w.Put("highVoltage", r.highVoltage);
  PutLocks(w, r);
  w.Put("cnr", r.cnr);
  w.Put("uncorrectables", r.uncorrectables);
  w.Put("tunerByte75", r.tunerByte75);
  PutPidBlock(w, r);
  w.Put("rawBlock6", r.rawBlock6);
  w.Put("rawBlock8", r.rawBlock8);
  w.Put("leadingBytes", r.leadingBytes);
  PutCounters(w, r);
  w.Put("longCounters", r.longCounters);
  w.Put("word176", r.word176);
  w.Put("word178", r.word178);
  return std::move(w.json);
}

Json WordTuned(const WordTunedStatus& r) {
  Writer w;
  PutIdentity(w, r, true);
  w.Put("statusWordFlag", r.statusWordFlag);
  // Unsigned, as tuning set takes it: the record keeps the bits in a signed field.
  w.Put("tuningWord", static_cast<std::uint16_t>(r.tuningWord));
  w.Put("statusByte", r.statusByte);
  w.Put("modeCode", r.modeCode);
  w.Put("byte62", r.byte62);
  w.Put("byte63", r.byte63);
  w.Put("levelB", r.levelB);
  w.Put("levelA", r.levelA);
  w.Put("scaledWord68", r.scaledWord68);
  w.Put("scaledWord70", r.scaledWord70);
  w.Put("scaledWord72", r.scaledWord72);
  w.Put("word74", r.word74);
  w.Put("word76", r.word76);
  w.Put("word78", r.word78);
  w.Put("statusBit0", r.statusBit0);
  w.Put("statusBit1", r.statusBit1);
  w.Put("statusBits2To3", r.statusBits2To3);
  w.Put("statusBit4", r.statusBit4);
  w.Put("statusBit7", r.statusBit7);
  PutPidBlock(w, r);
  w.Put("rawBlock6", r.rawBlock6);
  w.Put("leadingBytes", r.leadingBytes);
  PutCounters(w, r);
  return std::move(w.json);
}

}  // namespace

// These overloads serve callers holding a concrete record, without building the variant first.
Json StatusToJson(const ReceiverStatus& record) { return MainFamily(record); }
Json StatusToJson(const TauStatus& record) { return Tau(record); }

Json StatusToJson(const StatusRecord& record) {
  // The visitor needs one overload per alternative of StatusRecord, or std::visit does not
  // compile.
  struct Visitor {
    Json operator()(const ReceiverStatus& r) const { return MainFamily(r); }
    Json operator()(const BetaStatus& r) const { return Beta(r); }
    Json operator()(const GammaStatus& r) const { return Gamma(r); }
    Json operator()(const DeltaStatus& r) const { return Delta(r); }
    Json operator()(const TauStatus& r) const { return Tau(r); }
    Json operator()(const WordTunedStatus& r) const { return WordTuned(r); }
  };
  return std::visit(Visitor{}, record);
}

namespace {

// The main family reports an AGC level, not a percentage, and leaves its
// signalStrength 0; a monitor alerting on that field would never see a
// signal. The percentage is the one the console's bar shows.
std::optional<double> SignalStrengthPercent(unsigned kind, const StatusRecord& record) {
  ReceiverStatus shown;
  // A record that converts to ReceiverStatus gets the console's shown value; any other takes its
  // own signalStrength, capped at 100 from above.
  if (kt3console::ToReceiverStatus(record, shown)) return kt3console::ShownSignalStrength(kind, shown);
  return std::visit(
      [](const auto& r) -> std::optional<double> {
        if constexpr (requires { r.signalStrength; }) {
          return std::min(static_cast<double>(r.signalStrength), 100.0);
        } else {
          // Kinds with no signalStrength get no percentage at all.
          return std::nullopt;
        }
      },
      record);
}

}  // namespace

// The fields are copied in StatusToJson's order, with a few replaced by the text forms the console
// shows.
Json StatusReportToJson(unsigned kind, const StatusRecord& record) {
  Json json = Json::object();
  json["kind"] = kind;
  json["kindName"] = KindName(kind);
  const Json fields = StatusToJson(record);
  const std::optional<double> percent = SignalStrengthPercent(kind, record);
  for (const auto& [key, value] : fields.items()) {
    // The firmware versions as the console's about box writes them, in the
    // place of the version bytes they come from.
    if (key == "versionHigh") {
      // PutIdentity always writes versionLow right after versionHigh, so both are present when
      // this key is met, and one dspFirmwareVersion takes the place of the two.
      json["dspFirmwareVersion"] = kt3console::DspFirmwareText(kt3console::DspFirmwareVersion(
          kind, fields["versionHigh"].get<std::uint8_t>(), fields["versionLow"].get<std::uint8_t>()));
      continue;
    }
    if (key == "versionLow") continue;
    if (key == "microVersion") {
      const auto version = value.get<std::uint16_t>();
      // A zero version gives an empty string instead of going through CaFirmwareText.
      json["caFirmwareVersion"] = version != 0 ? kt3console::CaFirmwareText(version) : std::string();
      continue;
    }
    json[key] = value;
    // The percentage is added only where the fields hold signalStrength, so a kind without that
    // key gets none even when a percentage was computed.
    if (key == "signalStrength" && percent) json["signalStrengthPercent"] = *percent;
  }
  return json;
}

}  // namespace kt3::cli
