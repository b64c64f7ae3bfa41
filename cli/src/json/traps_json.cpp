// SPDX-License-Identifier: Apache-2.0
#include "json/traps_json.h"

namespace kt3::cli {

Json TrapsToJson(const TrapSettings& s) {
  Json json = Json::object();
  // The fields are written in the order TrapsFromJson lists them: the IP as text, the flags and
  // thresholds as numbers.
  json["monitoringInterval"] = s.monitoringInterval;
  json["trapIp"] = FormatIpv4(s.trapIp);
  json["trapPort"] = s.trapPort;
  json["dataLockTrap"] = s.dataLockTrap;
  json["ethTxErrorTrap"] = s.ethTxErrorTrap;
  json["tsUncorrectablesTrap"] = s.tsUncorrectablesTrap;
  json["vberTrap"] = s.vberTrap;
  json["vberThreshold"] = s.vberThreshold;
  json["tsUncorrectablesThreshold"] = s.tsUncorrectablesThreshold;
  json["ethTxErrorThreshold"] = s.ethTxErrorThreshold;
  return json;
}

TrapSettings TrapsFromJson(const Json& json) {
  // Unknown fields are refused first, and all ten fields are then required.
  RequireOnlyFields(
      json, "",
      {"monitoringInterval", "trapIp", "trapPort", "dataLockTrap", "ethTxErrorTrap", "tsUncorrectablesTrap",
       "vberTrap", "vberThreshold", "tsUncorrectablesThreshold", "ethTxErrorThreshold"});
  TrapSettings s;
  // Each number is capped at its field's width: 16 bits for the interval, the port and two
  // thresholds, 32 bits for tsUncorrectablesThreshold.
  s.monitoringInterval = ReadField<std::uint16_t>(json, "monitoringInterval", "");
  s.trapIp = ReadIpField(json, "trapIp", "");
  s.trapPort = ReadField<std::uint16_t>(json, "trapPort", "");
  // Each flag is one bit of the receiver's flag word.
  s.dataLockTrap = ReadFlagField(json, "dataLockTrap", "");
  s.ethTxErrorTrap = ReadFlagField(json, "ethTxErrorTrap", "");
  s.tsUncorrectablesTrap = ReadFlagField(json, "tsUncorrectablesTrap", "");
  s.vberTrap = ReadFlagField(json, "vberTrap", "");
  s.vberThreshold = ReadField<std::uint16_t>(json, "vberThreshold", "");
  s.tsUncorrectablesThreshold = ReadField<std::uint32_t>(json, "tsUncorrectablesThreshold", "");
  s.ethTxErrorThreshold = ReadField<std::uint16_t>(json, "ethTxErrorThreshold", "");
  return s;
}

}  // namespace kt3::cli
