// SPDX-License-Identifier: Apache-2.0
#include "json/pid_table_json.h"

#include <type_traits>

namespace kt3::cli {

namespace {

// Three type bits travel with every PID word; values without a defined
// meaning still round-trip so that what a read gave can be written back.
constexpr std::uint64_t kMaxPidType = 7;
// pidCount may run from 0 to 32, the length of the pids arrays.
constexpr std::uint64_t kMaxEntries = 32;

template <std::size_t N>
Json DestinationsToJson(const std::array<DestinationEntry, N>& entries) {
  // All N entries are always written, so the array has the table's full length.
  Json array = Json::array();
  for (const auto& entry : entries) array.push_back(DestinationToJson(entry));
  return array;
}

template <std::size_t N>
void DestinationsFromJson(const Json& object, std::string_view name, std::array<DestinationEntry, N>& out) {
  const std::string path = FieldPath("", name);
  // Exactly N entries are required, each an object with ip and port; errors name the entry, e.g.
  // "destinations[2].ip".
  const Json& array = RequireArray(RequireField(object, name, ""), N, path);
  for (std::size_t i = 0; i < N; ++i) out[i] = DestinationFromJson(array[i], IndexPath(path, i));
}

void ReadPidsAndTypes(const Json& json, std::array<std::uint16_t, 32>& pids,
                      std::array<std::uint8_t, 32>& types) {
  // A free slot holds the empty PID, the largest a table carries.
  ReadUnsignedArray(json, "pids", "", pids, kEmptyPid);
  // Both arrays must hold exactly 32 elements; PIDs may reach kEmptyPid and types 0..7.
  ReadUnsignedArray(json, "pidTypes", "", types, kMaxPidType);
}

}  // namespace

Json DestinationToJson(const DestinationEntry& entry) {
  Json json = Json::object();
  json["ip"] = FormatIpv4(entry.ip);
  json["port"] = entry.port;
  return json;
}

DestinationEntry DestinationFromJson(const Json& json, const std::string& path) {
  // `path` is the entry's own place, so its field errors read like "pidDestinations[5].port".
  RequireOnlyFields(json, path, {"ip", "port"});
  DestinationEntry entry;
  entry.ip = ReadIpField(json, "ip", path);
  entry.port = ReadField<std::uint16_t>(json, "port", path);
  return entry;
}

const char* PidLayoutName(PidLayout layout) {
  switch (layout) {
    case PidLayout::Masks:
      return "masks";
    case PidLayout::PerPidDestination:
      return "per-PID destination";
    case PidLayout::List:
      return "list";
  }
  // Reached only for a value outside the three named layouts.
  return "unknown";
}

PidLayout LayoutOf(const PidTable& table) {
  if (std::holds_alternative<PidTableMasks>(table)) return PidLayout::Masks;
  if (std::holds_alternative<PidTablePerPid>(table)) return PidLayout::PerPidDestination;
  // Any table holding neither of the other two alternatives is reported as a list.
  return PidLayout::List;
}

Json PidTableToJson(const PidTable& table) {
  Json json = Json::object();
  std::visit(
      [&json](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        // Keys go out as pids, then pidDestinations for the per-PID layout, then pidTypes, then
        // destinationMasks and destinations for masks or pidCount otherwise; the masks form never
        // writes pidCount.
        json["pids"] = t.pids;
        if constexpr (std::is_same_v<T, PidTablePerPid>)
          json["pidDestinations"] = DestinationsToJson(t.pidDestinations);
        json["pidTypes"] = t.pidTypes;
        if constexpr (std::is_same_v<T, PidTableMasks>) {
          json["destinationMasks"] = t.destinationMasks;
          json["destinations"] = DestinationsToJson(t.destinations);
        } else {
          json["pidCount"] = t.pidCount;
        }
      },
      table);
  return json;
}

PidTable PidTableFromJson(const Json& json) {
  RequireObject(json, "");
  // The masks marker is tested first, so a file holding both markers takes this branch and is then
  // refused for "pidDestinations" as an unknown field.
  if (json.contains("destinationMasks")) {
    RequireOnlyFields(json, "", {"pids", "pidTypes", "destinationMasks", "destinations"});
    PidTableMasks table;
    ReadPidsAndTypes(json, table.pids, table.pidTypes);
    ReadUnsignedArray(json, "destinationMasks", "", table.destinationMasks);
    DestinationsFromJson(json, "destinations", table.destinations);
    return table;
  }
  if (json.contains("pidDestinations")) {
    RequireOnlyFields(json, "", {"pids", "pidDestinations", "pidTypes", "pidCount"});
    PidTablePerPid table;
    ReadPidsAndTypes(json, table.pids, table.pidTypes);
    DestinationsFromJson(json, "pidDestinations", table.pidDestinations);
    table.pidCount = ReadField<std::uint32_t>(json, "pidCount", "", kMaxEntries);
    return table;
  }
  // A file with neither marker is read as a list, so a misspelt masks or per-PID field ends here
  // and is refused as unknown.
  RequireOnlyFields(json, "", {"pids", "pidTypes", "pidCount"});
  PidTableList table;
  ReadPidsAndTypes(json, table.pids, table.pidTypes);
  table.pidCount = ReadField<std::uint32_t>(json, "pidCount", "", kMaxEntries);
  return table;
}

}  // namespace kt3::cli
