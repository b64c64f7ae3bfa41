// SPDX-License-Identifier: Apache-2.0
// Library settings the test suites share: every test points the status
// listener at loopback, and most shorten the protocol's waits where the waits
// are not what is tested.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt3comm/settings.h"

namespace kt3test {

// The demo and the tests use their own cipher settings; receivers need theirs.
inline kt3::CipherSettings TestCipher() {
  kt3::CipherSettings c;
  for (std::size_t i = 0; i < 16; ++i) c.key[i] = static_cast<std::uint8_t>(0xA0 + i);
  c.increment = 0x13579BDF;
  return c;
}

// The protocol's timings, on loopback.
inline kt3::LibrarySettings DefaultSettings() {
  kt3::LibrarySettings s;
  s.statusBindAddress = {127, 0, 0, 1};
  s.cipher = TestCipher();
  return s;
}

// Short enough for a fast suite, long enough for a loaded machine.
inline kt3::LibrarySettings FastSettings() {
  kt3::LibrarySettings s = DefaultSettings();
  s.timing.sendPauseMs = 2;
  s.timing.replyWaitMs = 150;
  s.timing.pollPauseMs = 0;
  s.timing.statusWaitMs = 400;
  s.timing.confirmWaitMs = 600;
  return s;
}

// The protocol's timings except the search, which would take 12 to 15 s.
inline kt3::LibrarySettings QuickDiscoverySettings() {
  kt3::LibrarySettings s = DefaultSettings();
  s.timing.discoveryFirstWaitMs = 800;
  s.timing.discoveryWaitMs = 250;
  s.timing.discoveryEarlySeconds = 0;
  s.timing.discoveryQuietSeconds = 1;
  return s;
}

// The same search for receivers that report once a second (the load
// benchmarks): each wait must outlast a report interval, or the search ends
// before the receiver was heard.
inline kt3::LibrarySettings OncePerSecondDiscoverySettings() {
  kt3::LibrarySettings s = QuickDiscoverySettings();
  s.timing.discoveryFirstWaitMs = 1500;
  s.timing.discoveryWaitMs = 500;
  s.timing.discoveryQuietSeconds = 2;
  return s;
}

}  // namespace kt3test
