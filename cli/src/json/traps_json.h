// SPDX-License-Identifier: Apache-2.0
// JSON form of the trap settings.
#pragma once

#include "json/json_fields.h"

namespace kt3::cli {

Json TrapsToJson(const TrapSettings& settings);
TrapSettings TrapsFromJson(const Json& json);

}  // namespace kt3::cli
