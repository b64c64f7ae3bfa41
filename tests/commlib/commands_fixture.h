// SPDX-License-Identifier: Apache-2.0
// What the command tests share: a simulated receiver opened through the flat
// interface with shortened timings, and a scripted receiver for answers that
// no well-behaved receiver gives (a table read back without what was written,
// a status report that never shows a change).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "handle.h"
#include "kt3comm/api.h"
#include "kt3sim/simulator.h"
#include "test_settings.h"
#include "udp_peer.h"

namespace kt3test {

inline const kt3::MacAddress kMac{0x02, 0xA7, 0x3C, 0, 0, 1};
inline const char* const kPassword = "secret";

// Sum of the datagrams a receiver got on its command ports (status requests
// included, since a confirmation asks for reports).
inline std::uint64_t CommandsReceived(const kt3sim::ReceiverCounters& counters) {
  std::uint64_t total = 0;
  for (const auto& [port, count] : counters.received) total += count;
  return total;
}

class SimTest : public ::testing::Test {
 protected:
  SimTest() : sim_(SimConfig()) {}
  ~SimTest() override {
    kt3::CloseReceiver(handle_);
    sim_.Stop();
  }

  static kt3sim::SimulatorConfig SimConfig() {
    kt3sim::SimulatorConfig config;
    const kt3::CipherSettings c = TestCipher();
    config.cipher = kt3sim::CipherConfig{c.key, c.increment};
    config.rebootSilenceMs = 50;
    return config;
  }

  // Adds a receiver of `kind` at 127.0.0.2 and opens it.
  kt3::ReceiverHandle Open(unsigned kind, bool direct = false, kt3::LibrarySettings settings = FastSettings(),
                           std::function<void(kt3sim::ReceiverState&)> customize = {}) {
    kt3sim::ReceiverConfig rx;
    rx.kind = static_cast<std::uint16_t>(kind);
    rx.ip = {127, 0, 0, 2};
    rx.mac = kMac;
    rx.password = kPassword;
    rx.statusDestinationIp = {127, 0, 0, 1};
    rx.statusDestinationPort = 6516;
    rx.statusIntervalMs = 40;
    rx.customize = std::move(customize);
    id_ = sim_.AddReceiver(rx);
    sim_.Start();
    kt3::DeviceInfo info;
    info.ip = {127, 0, 0, 2};
    info.mac = kMac;
    info.statusPort = 6516;
    info.kind = static_cast<std::uint16_t>(kind);
    settings_ = settings;
    kt3::ResultCode error = 0;
    handle_ = direct ? kt3::OpenReceiverDirect(info, 2000, error, &settings_)
                     : kt3::OpenReceiver(info, 2000, error, &settings_);
    EXPECT_NE(handle_, nullptr) << "opening kind " << kind << ": " << kt3::FormatResultCode(error);
    if (handle_) kt3::SetPassword(handle_, kPassword);
    return handle_;
  }

  kt3::ReceiverDevice& Device() { return *handle_->device; }
  kt3sim::ReceiverState State() { return sim_.State(id_); }
  std::uint64_t Received() { return CommandsReceived(sim_.Counters(id_)); }
  void SetFaults(const kt3sim::ReceiverFaults& faults) { sim_.SetFaults(id_, faults); }

  kt3sim::Simulator sim_;
  kt3sim::ReceiverId id_ = 0;
  kt3::LibrarySettings settings_;
  kt3::ReceiverHandle handle_ = nullptr;
};

// A receiver played by the test at 127.0.0.9: reports the status of `state`
// every 40 ms to 127.0.0.1:6516 and answers status requests with it; each
// command port answers as the test's handler says.
class ScriptedReceiver {
 public:
  explicit ScriptedReceiver(unsigned kind) {
    state_.kind = static_cast<std::uint16_t>(kind);
    state_.mac = kMac;
    state_.network.ip = kIp;
    state_.network.subnetMask = {255, 0, 0, 0};
    feeder_ = std::thread([this] {
      while (!stop_) {
        SendFrom(kIpText, "127.0.0.1", 6516, Report());
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
      }
    });
    Answer(8209, [this](const Bytes&, int) -> std::optional<Bytes> { return Report(); });
  }
  ~ScriptedReceiver() {
    Close();
    stop_ = true;
    feeder_.join();
  }

  void Answer(std::uint16_t port, UdpPeer::Handler handler) {
    peers_.push_back(std::make_unique<UdpPeer>(kIpText, port, std::move(handler)));
  }
  // Echoes every datagram.
  void Echo(std::uint16_t port) {
    Answer(port, [](const Bytes& d, int) -> std::optional<Bytes> { return d; });
  }
  void Change(const std::function<void(kt3sim::ReceiverState&)>& change) {
    std::lock_guard lock(mutex_);
    change(state_);
  }

  kt3::ReceiverHandle Open(const kt3::LibrarySettings& settings, bool direct = false) {
    settings_ = settings;
    kt3::DeviceInfo info;
    info.ip = kIp;
    info.mac = kMac;
    info.statusPort = 6516;
    info.kind = state_.kind;
    kt3::ResultCode error = 0;
    handle_ = direct ? kt3::OpenReceiverDirect(info, 2000, error, &settings_)
                     : kt3::OpenReceiver(info, 2000, error, &settings_);
    EXPECT_NE(handle_, nullptr) << kt3::FormatResultCode(error);
    return handle_;
  }
  void Close() {
    kt3::CloseReceiver(handle_);
    handle_ = nullptr;
  }

  static constexpr kt3sim::Ipv4 kIp{127, 0, 0, 9};
  static constexpr const char* kIpText = "127.0.0.9";

 private:
  Bytes Report() {
    std::lock_guard lock(mutex_);
    return kt3sim::EncodeStatusReport(state_);
  }

  std::mutex mutex_;
  kt3sim::ReceiverState state_;
  std::atomic<bool> stop_{false};
  std::thread feeder_;
  std::vector<std::unique_ptr<UdpPeer>> peers_;
  kt3::LibrarySettings settings_;
  kt3::ReceiverHandle handle_ = nullptr;
};

}  // namespace kt3test
