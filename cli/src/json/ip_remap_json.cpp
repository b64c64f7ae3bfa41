// SPDX-License-Identifier: Apache-2.0
#include "json/ip_remap_json.h"

namespace kt3::cli {

namespace {

constexpr std::uint64_t kMaxAction = 3;  // 0 none, 1 normal, 2 forward, 3 discard
// The largest remapEnabled value the reader accepts.
constexpr std::uint64_t kMaxEnabled = 1;

}  // namespace

Json IpRemapToJson(const IpRemapTable& table) {
  Json rules = Json::array();
  for (const auto& rule : table.rules) {
    Json json = Json::object();
    json["action"] = rule.action;
    json["ttl"] = rule.ttl;
    json["originalIp"] = FormatIpv4(rule.originalIp);
    json["newIp"] = FormatIpv4(rule.newIp);
    json["mask"] = FormatIpv4(rule.mask);
    rules.push_back(std::move(json));
  }
  // The keys written here, at the top and in each rule, are exactly those IpRemapFromJson allows.
  Json json = Json::object();
  json["remapEnabled"] = table.remapEnabled;
  json["rules"] = std::move(rules);
  return json;
}

IpRemapTable IpRemapFromJson(const Json& json) {
  // Unknown top-level keys are refused before any field is read.
  RequireOnlyFields(json, "", {"remapEnabled", "rules"});
  IpRemapTable table;
  table.remapEnabled = ReadField<std::uint8_t>(json, "remapEnabled", "", kMaxEnabled);
  // rules is checked against table.rules.size(), so the loop below reads one entry per rule slot
  // of the table.
  const Json& rules = RequireArray(RequireField(json, "rules", ""), table.rules.size(), "rules");
  for (std::size_t r = 0; r < table.rules.size(); ++r) {
    // Each rule's path carries its index, so a bad field names the rule it is in.
    const std::string path = IndexPath("rules", r);
    RequireOnlyFields(rules[r], path, {"action", "ttl", "originalIp", "newIp", "mask"});
    IpRemapRule& rule = table.rules[r];
    rule.action = ReadField<std::uint8_t>(rules[r], "action", path, kMaxAction);
    rule.ttl = ReadField<std::uint8_t>(rules[r], "ttl", path);
    rule.originalIp = ReadIpField(rules[r], "originalIp", path);
    rule.newIp = ReadIpField(rules[r], "newIp", path);
    rule.mask = ReadIpField(rules[r], "mask", path);
  }
  return table;
}

}  // namespace kt3::cli
