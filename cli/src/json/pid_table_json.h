// SPDX-License-Identifier: Apache-2.0
// JSON form of the PID table in its three layouts. The layout of a file is
// told by its fields: "destinationMasks" for the masks layout,
// "pidDestinations" for the per-PID destination layout, neither for the list.
#pragma once

#include "json/json_fields.h"
#include "kt3comm/records.h"

namespace kt3::cli {

Json PidTableToJson(const PidTable& table);
PidTable PidTableFromJson(const Json& json);

const char* PidLayoutName(PidLayout layout);
PidLayout LayoutOf(const PidTable& table);

Json DestinationToJson(const DestinationEntry& entry);
DestinationEntry DestinationFromJson(const Json& json, const std::string& path);

}  // namespace kt3::cli
