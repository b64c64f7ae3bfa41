// SPDX-License-Identifier: Apache-2.0
// JSON form of the PAT, the CAM program list and the CAM watchdog.
#pragma once

#include "json/json_fields.h"

namespace kt3::cli {

Json PatToJson(const PatTable& table);
PatTable PatFromJson(const Json& json);

Json CamProgramsToJson(const CamProgramList& list);
// "camProgramInfo" is the receiver's report and never sent, so it is not read.
CamProgramList CamProgramsFromJson(const Json& json);

}  // namespace kt3::cli
