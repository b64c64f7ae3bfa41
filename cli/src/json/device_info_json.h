// SPDX-License-Identifier: Apache-2.0
// JSON form of a receiver's identity as discovery lists it.
#pragma once

#include "json/json_fields.h"

namespace kt3::cli {

Json DeviceInfoToJson(const DeviceInfo& info);

}  // namespace kt3::cli
