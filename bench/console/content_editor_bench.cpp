// SPDX-License-Identifier: Apache-2.0
// The content editor's open and Apply against a simulated fixed-key receiver
// (kind 13) at the protocol's timings, next to the floor of the exchanges
// they make: the same reads (PID table, key table) and writes (PID table with
// its read-back, key table) through the library alone. The editor's own work
// (trees, keys, checks) is what lies above the floor.
//
// Binds the status ports on 127.0.0.1, so run it in its own network namespace
// (tests/netns-run build/.../bench_content_editor).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "kt3console/library.h"
#include "kt3console/session.h"
#include "kt3console/testing/scripted_ui.h"
#include "kt3editors/PIDConfigModel.h"
#include "kt3sim/simulator.h"

namespace {

constexpr int kIterations = 10;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double TimeMs(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  kt3::CipherSettings cipher;
  for (std::size_t i = 0; i < cipher.key.size(); ++i) cipher.key[i] = static_cast<std::uint8_t>(0x30 + i);
  cipher.increment = 0x2468ACE1;
  kt3sim::SimulatorConfig config;
  config.cipher = kt3sim::CipherConfig{cipher.key, cipher.increment};
  kt3sim::Simulator sim(config);
  kt3sim::ReceiverConfig rx;
  rx.kind = 13;
  rx.ip = {127, 0, 0, 2};
  rx.mac = {0x02, 0xA7, 0x3C, 0, 0, 13};
  rx.password = "bench";
  rx.statusIntervalMs = 1000;
  sim.AddReceiver(rx);
  sim.Start();

  kt3::LibrarySettings settings;
  settings.statusBindAddress = {127, 0, 0, 1};
  settings.cipher = cipher;
  const auto library = kt3console::MakeFlatLibrary(settings);
  kt3console::ConsoleSession session(*library);
  const kt3::DeviceInfo info{rx.ip, rx.mac, 6516, 13};
  session.devices.count = 1;
  session.devices.devices[0] = info;
  session.selected = 0;
  session.kind = kt3::kKindLambda;
  kt3::ResultCode error = 0;
  session.adopt(library->OpenReceiver(info, 2000, error));
  if (!session.hasReceiver()) {
    std::fprintf(stderr, "could not open the simulated receiver (0x%X)\n", static_cast<unsigned>(error));
    return 1;
  }
  session.link()->SetPassword("bench");
  kt3console::ReceiverLink& link = *session.link();
  kt3console::testing::ScriptedUi ui;

  // A mapped table with keys, built once through the editor.
  kt3editors::KeyEntryState keyEntry;
  const kt3editors::EditorContext context{session, link, ui, keyEntry};
  kt3editors::PIDConfigModel model;
  if (!model.open(context)) return 1;
  for (int i = 0; i < 24; ++i) {
    model.setPidText(std::to_string(100 + i));
    model.chooseRaw(i % 3 != 0);
    for (const kt3editors::EditorMessage& message : model.addPid()) kt3editors::Show(ui, message);
  }
  for (int j = 0; j < 12; ++j)
    model.addDestination(kt3::Ipv4{127, 0, 1, static_cast<std::uint8_t>(j + 1)}, std::to_string(5000 + j));
  for (int i = 0; i < 24; ++i)
    model.drop({kt3editors::ContentTree::Pids, kt3editors::ItemKind::Pid, i, -1},
               {kt3editors::ContentTree::Destinations, kt3editors::ItemKind::Destination, -1, i % 12});
  if (!model.apply(context)) {
    std::fprintf(stderr, "the first Apply failed: %s\n",
                 ui.messages.empty() ? "" : ui.messages.back().text.c_str());
    return 1;
  }
  const kt3::PidTable table = model.working();
  const kt3::FixedKeyTable keys = model.workingKeys();

  std::vector<double> readFloor, open, writeFloor, apply;
  for (int i = 0; i < kIterations; ++i) {
    readFloor.push_back(TimeMs([&] {
      kt3::PidTable read = kt3::PidTableMasks{};
      kt3::FixedKeyTable readKeys;
      link.GetPidTable(read);
      link.GetFixedKeys(readKeys);
    }));
    open.push_back(TimeMs([&] { model.open(context); }));
    writeFloor.push_back(TimeMs([&] {
      kt3::PidTable written = table;
      link.SetPidTable(written);
      link.SetFixedKeys(keys);
    }));
    model.deleteAllDestinations();  // something to send
    apply.push_back(TimeMs([&] { model.apply(context); }));
  }
  std::printf("%-8s %10s %10s %10s\n", "step", "editor ms", "floor ms", "above ms");
  std::printf("%-8s %10.1f %10.1f %10.1f\n", "open", Median(open), Median(readFloor),
              Median(open) - Median(readFloor));
  std::printf("%-8s %10.1f %10.1f %10.1f\n", "apply", Median(apply), Median(writeFloor),
              Median(apply) - Median(writeFloor));
  session.closeReceiver();
  return 0;
}
