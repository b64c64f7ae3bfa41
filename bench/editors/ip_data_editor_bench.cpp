// SPDX-License-Identifier: Apache-2.0
// The IP data editor's opening and Apply, each timed through the real library
// against a simulated receiver at the protocol's timings, next to its floor:
// the pause after each send times the exchanges the step needs (a table read
// is one exchange; a PID table write two, the echo and the read-back; a key
// table write one). The loopback round trip is left out of the floor, which
// only makes the comparison stricter. The target is 1.10 x floor + 50 ms.
//
// Binds the status port on 127.0.0.1; run it in its own network namespace
// (tests/netns-run build/.../bench_ip_data_editor).
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "kt3console/library.h"
#include "kt3console/session.h"
#include "kt3console/testing/scripted_ui.h"
#include "kt3editors/IpDataModel.h"
#include "kt3editors/pid_key_tables.h"
#include "kt3sim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kIterations = 8;
constexpr const char* kPassword = "bench";

kt3::CipherSettings BenchCipher() {
  kt3::CipherSettings c;
  for (std::size_t i = 0; i < 16; ++i) c.key[i] = static_cast<std::uint8_t>(0x40 + i);
  c.increment = 0x13579BDF;
  return c;
}

// Keys for a PID, so that Apply writes a real key table.
struct NoDialogs : kt3editors::KeyDialogs {
  void fixedKeys(kt3editors::KeyEntryState& state) override {
    state.pendingOddKey = "0011223344556677";
    state.pendingEvenKey = "8899aabbccddeeff";
  }
  std::optional<kt3::FixedKeyTable> keyManagement(const kt3::FixedKeyTable&,
                                                  const std::array<std::uint16_t, 32>&) override {
    return std::nullopt;
  }
};

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

void Report(const char* step, unsigned kind, double meanMs, int exchanges, double pauseMs, int failures) {
  const double floorMs = exchanges * pauseMs;
  const double targetMs = 1.10 * floorMs + 50;
  std::printf("%-6s kind %-2u  mean %7.1f ms  floor %6.1f ms (%d exchanges)  target %6.1f ms  %s%s\n", step,
              kind, meanMs, floorMs, exchanges, targetMs, meanMs <= targetMs ? "within" : "OVER",
              failures ? "  (failures!)" : "");
}

void Measure(unsigned kind, std::uint8_t host) {
  kt3sim::SimulatorConfig config;
  config.cipher = kt3sim::CipherConfig{BenchCipher().key, BenchCipher().increment};
  kt3sim::Simulator sim(config);
  kt3sim::ReceiverConfig rx;
  rx.kind = static_cast<std::uint16_t>(kind);
  rx.ip = {127, 0, 0, host};
  rx.mac = {0x02, 0xA7, 0x3C, 0, 0, host};
  rx.password = kPassword;
  rx.statusIntervalMs = 1000;
  sim.AddReceiver(rx);
  sim.Start();

  kt3::LibrarySettings settings;  // the protocol's timings
  settings.statusBindAddress = {127, 0, 0, 1};
  settings.cipher = BenchCipher();
  const auto library = kt3console::MakeFlatLibrary(settings);
  kt3console::ConsoleSession session(*library);
  kt3::DeviceInfo info;
  info.ip = rx.ip;
  info.mac = rx.mac;
  info.statusPort = 6516;
  info.kind = rx.kind;
  session.devices.count = 1;
  session.devices.devices[0] = info;
  session.selected = 0;
  session.kind = static_cast<kt3::DeviceKind>(kind);
  kt3::ResultCode error = 0;
  session.adopt(library->OpenReceiver(info, 2000, error));
  if (session.link() == nullptr) {
    std::fprintf(stderr, "kind %u: the receiver did not open\n", kind);
    return;
  }
  session.setPassword(kPassword);
  session.link()->SetPassword(kPassword);

  const bool keys = kt3editors::HasFixedKeys(kind);
  kt3console::testing::ScriptedUi ui;
  kt3editors::KeyEntryState keyEntry;
  kt3editors::IpDataModel model;
  NoDialogs dialogs;
  double openMs = 0;
  double applyMs = 0;
  int openFailures = 0;
  int applyFailures = 0;
  for (int i = 0; i < kIterations; ++i) {
    ui.answers.clear();
    auto start = Clock::now();
    if (!model.open({session, *session.link(), ui, keyEntry})) ++openFailures;
    openMs += Ms(start);
    // One PID changed per round, and its keys.
    model.deleteAll();
    model.setPidText(std::to_string(100 + i));
    if (const kt3editors::Refusal refusal = model.add()) kt3editors::Show(ui, *refusal);
    if (keys) {
      model.setPidText(std::to_string(100 + i));
      model.keyButton({session, *session.link(), ui, keyEntry}, dialogs);
    }
    start = Clock::now();
    if (!model.apply({session, *session.link(), ui, keyEntry})) ++applyFailures;
    applyMs += Ms(start);
  }
  const double pauseMs = settings.timing.sendPauseMs;
  Report("open", kind, openMs / kIterations, keys ? 2 : 1, pauseMs, openFailures);
  Report("Apply", kind, applyMs / kIterations, keys ? 3 : 2, pauseMs, applyFailures);
  session.closeReceiver();
  sim.Stop();
}

}  // namespace

int main() {
  std::printf("IP data editor, %d rounds per kind, protocol timings\n", kIterations);
  Measure(4, 2);
  Measure(6, 3);
  Measure(12, 4);
  Measure(13, 5);
  return 0;
}
