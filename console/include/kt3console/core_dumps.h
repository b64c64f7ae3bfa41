// SPDX-License-Identifier: Apache-2.0
// The console and kt3ctl hold the receiver password and the cipher key in
// memory; a core file would write them to disk for anyone who can read it.
#pragma once

namespace kt3console {

// No core file for this process from now on (and none through a crash
// handler that collects them). True when both settings took.
bool DisableCoreDumps();

}  // namespace kt3console
