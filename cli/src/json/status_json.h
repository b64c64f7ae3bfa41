// SPDX-License-Identifier: Apache-2.0
// JSON form of the decoded status report of every kind, each field by its
// record name and in the record's order.
#pragma once

#include "json/json_fields.h"

namespace kt3::cli {

Json StatusToJson(const StatusRecord& record);
Json StatusToJson(const ReceiverStatus& record);
Json StatusToJson(const TauStatus& record);

// What status --json prints: kind and kindName, then the record's fields,
// with signalStrengthPercent (0..100, as the console shows it) after
// signalStrength where the kind reports a signal strength.
Json StatusReportToJson(unsigned kind, const StatusRecord& record);

}  // namespace kt3::cli
