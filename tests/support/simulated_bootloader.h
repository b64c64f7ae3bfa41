// SPDX-License-Identifier: Apache-2.0
// One simulated receiver whose bootloader comes and answers quickly, opened
// through the real library with the firmware download's socket and select on
// loopback: what the console's and the window's download tests stand on.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kt3console/library.h"
#include "kt3console/receiver_link.h"
#include "kt3sim/simulator.h"
#include "test_settings.h"

namespace kt3test {

class SimulatedBootloader : public ::testing::Test {
 protected:
  static kt3sim::SimulatorConfig QuickBootloader() {
    kt3sim::SimulatorConfig c;
    c.rebootSilenceMs = 50;
    c.announceIntervalMs = 100;
    c.bootloaderWindowMs = 3000;
    return c;
  }

  // Starts the receiver and opens it; the download waits are short, and a
  // refused command does not wait the full second four times.
  void Open(std::uint16_t kind, std::uint8_t host, const std::string& password) {
    kt3sim::ReceiverConfig rx;
    rx.kind = kind;
    rx.ip = {127, 0, 0, host};
    rx.mac = {0x02, 0xA7, 0x3C, 0x00, 0x00, host};
    rx.password = password;
    rx.statusIntervalMs = 200;
    id_ = sim_.AddReceiver(rx);
    sim_.Start();

    settings_ = DefaultSettings();
    settings_.bootloaderBindAddress = {127, 0, 0, 1};
    settings_.bootloaderBroadcastAddress = rx.ip;
    settings_.timing.bootloaderWaitMs = 500;
    settings_.timing.bootloaderAnnounceLimitMs = 5000;
    settings_.timing.replyWaitMs = 300;
    library_ = kt3console::MakeFlatLibrary(settings_);
    const kt3::DeviceInfo info{rx.ip, rx.mac, 6516, kind};
    kt3::ResultCode error = 0;
    kt3::ReceiverHandle handle = library_->OpenReceiver(info, 2000, error);
    ASSERT_NE(handle, nullptr) << error;
    link_ = std::make_unique<kt3console::ReceiverLink>(*library_, handle);
    link_->SetPassword(password);
  }

  std::uint64_t Finishes() const { return sim_.Counters(id_).Received(kt3sim::kPortCamPrograms); }

  kt3sim::Simulator sim_{QuickBootloader()};
  kt3sim::ReceiverId id_ = 0;
  kt3::LibrarySettings settings_;
  std::unique_ptr<kt3console::ReceiverLibrary> library_;
  std::unique_ptr<kt3console::ReceiverLink> link_;
};

}  // namespace kt3test
