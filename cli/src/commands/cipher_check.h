// SPDX-License-Identifier: Apache-2.0
// The password change and the fixed key write encrypt with the configured
// cipher settings; without them nothing may be sent, so the check comes
// before the receiver is even opened.
#pragma once

#include "kt3comm/settings.h"

namespace kt3::cli {

CipherSettings RequireCipherSettings();

}  // namespace kt3::cli
