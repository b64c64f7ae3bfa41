// SPDX-License-Identifier: Apache-2.0
// Kinds 4 and 6 report in their own layouts; the console shows them as a
// main-family record. Fields the older records lack are 0.
#pragma once

#include "kt3comm/records.h"

namespace kt3console {

kt3::ReceiverStatus FromOlderRecord(const kt3::GammaStatus& record);
kt3::ReceiverStatus FromOlderRecord(const kt3::DeltaStatus& record);
// The main-family record of whatever the library decoded; false for the
// layouts the console does not show.
bool ToReceiverStatus(const kt3::StatusRecord& record, kt3::ReceiverStatus& out);

}  // namespace kt3console
