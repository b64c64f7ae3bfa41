// SPDX-License-Identifier: Apache-2.0
// JSON form of the network and tuning settings. Kinds 5 and 8 tune with one
// word, written as {"tuningWord": N}.
#pragma once

#include <variant>

#include "json/json_fields.h"

namespace kt3::cli {

Json NetworkToJson(const NetworkSettings& settings);
NetworkSettings NetworkFromJson(const Json& json);

struct TuningWord {
  std::uint16_t value = 0;
};
using TuningRequest = std::variant<TuningSettings, TuningWord>;

Json TuningToJson(const TuningRequest& request);
TuningRequest TuningFromJson(const Json& json);

}  // namespace kt3::cli
