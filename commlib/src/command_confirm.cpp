// SPDX-License-Identifier: Apache-2.0
#include "command_confirm.h"

#include "kt3comm/kinds.h"

namespace kt3 {

// A kind whose status size is not positive gets an empty buffer, so Poll returns kFailure without
// touching the device.
PolledStatus::PolledStatus(unsigned kind)
    : kind_(kind),
      buffer_(static_cast<std::size_t>(StatusSizeOfKind(kind) > 0 ? StatusSizeOfKind(kind) : 0)) {}

ResultCode PolledStatus::Poll(ReceiverDevice& device, int timeoutMs) {
  if (buffer_.empty() || StatusLayoutOfKind(kind_) == nullptr) return kFailure;
  return device.PollStatus(buffer_, timeoutMs);
}

StatusView PolledStatus::View() const { return StatusView(*StatusLayoutOfKind(kind_), buffer_); }

// Settings given in the library settings win; otherwise the key file or environment is read again
// on every call.
std::optional<CipherSettings> CipherFor(const LibrarySettings& settings) {
  if (settings.cipher) return settings.cipher;
  return LoadCipherSettings();
}

}  // namespace kt3
