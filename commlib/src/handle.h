// SPDX-License-Identifier: Apache-2.0
// What a ReceiverHandle points to.
#pragma once

#include <memory>

#include "devices/receiver_device.h"
#include "kt3comm/api.h"

namespace kt3 {

struct ReceiverObject {
  std::unique_ptr<ReceiverDevice> device;
};

inline ReceiverDevice* DeviceOf(ReceiverHandle handle) { return handle ? handle->device.get() : nullptr; }

}  // namespace kt3
