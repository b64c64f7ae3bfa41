// SPDX-License-Identifier: Apache-2.0
// JSON form of the IP remap table.
#pragma once

#include "json/json_fields.h"

namespace kt3::cli {

Json IpRemapToJson(const IpRemapTable& table);
IpRemapTable IpRemapFromJson(const Json& json);

}  // namespace kt3::cli
