// SPDX-License-Identifier: Apache-2.0
// A console session left as the search and the opening leave it, on the
// storing fake: one receiver of a kind, found and opened.
#pragma once

#include <cstdint>

#include "kt3console/session.h"
#include "kt3console/testing/fake_library.h"
#include "test_receivers.h"

namespace kt3console::testing {

// Closes what the session had open first, so a test may open another kind.
inline void OpenFakeReceiver(FakeLibrary& library, ConsoleSession& session, std::uint16_t kind) {
  session.closeReceiver();
  library.discovered = {Receiver(kind)};
  session.devices.count = 1;
  session.devices.devices[0] = library.discovered[0];
  session.selected = 0;
  session.kind = static_cast<kt3::DeviceKind>(kind);
  kt3::ResultCode error = 0;
  session.adopt(library.OpenReceiver(library.discovered[0], 2000, error));
}

}  // namespace kt3console::testing
