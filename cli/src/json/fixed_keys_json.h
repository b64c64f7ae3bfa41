// SPDX-License-Identifier: Apache-2.0
// JSON form of the fixed key table: each key as 16 hex digits, first byte
// first.
#pragma once

#include "json/json_fields.h"

namespace kt3::cli {

Json FixedKeysToJson(const FixedKeyTable& table);
FixedKeyTable FixedKeysFromJson(const Json& json);

}  // namespace kt3::cli
