// SPDX-License-Identifier: Apache-2.0
// Small pieces that the confirming commands share: reading a status report
// on request into a buffer of the kind's size, and telling a listener that
// started from one that did not.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "devices/receiver_device.h"
#include "kt3comm/result_codes.h"
#include "kt3comm/settings.h"
#include "status.h"

namespace kt3 {

// A report fetched with the device's status request, kept with its view.
class PolledStatus {
 public:
  explicit PolledStatus(unsigned kind);
  // PollStatus into the buffer; 0 when a report of the device's kind is there.
  ResultCode Poll(ReceiverDevice& device, int timeoutMs);
  // Only valid after a successful Poll.
  StatusView View() const;

 private:
  unsigned kind_;
  std::vector<std::uint8_t> buffer_;
};

// StartListening answers with the listener's own "bound" code on success.
inline bool ListeningStarted(ResultCode code) { return code == kSuccess || code == kListenerBound; }

// The cipher settings a command should use: the ones given in the library
// settings, else those of the environment at the time of the call.
std::optional<CipherSettings> CipherFor(const LibrarySettings& settings);

}  // namespace kt3
