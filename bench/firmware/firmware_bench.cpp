// SPDX-License-Identifier: Apache-2.0
// Firmware download speed: a 64 KiB image through the bootloader layer to a
// simulated receiver, after its announcement, against the floor of the same
// 64 block round trips made with a bare socket. The target is at most
// 1.10 x floor + 50 ms. A bootloader whose replies carry only their code
// costs more: a quiet spell after each reply and the settling wait after the
// last, so that a late copy never passes for the next block's answer; that
// cost is measured beside it. Loopback only; binds port 6482, so it runs in
// its own network namespace (scripts/bench).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "../../tests/sim/udp.h"
#include "kt3comm/bootloader.h"
#include "kt3sim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const kt3sim::Ipv4 kReceiver = {127, 0, 0, 2};
const kt3sim::Mac kMac = {0x02, 0xA7, 0x3C, 0x00, 0x00, 0x02};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// 64 data blocks of 1024 bytes, each sent when the previous reply is in.
double FloorMs() {
  simtest::Udp socket;
  socket.Connect(kReceiver, kt3sim::kPortBootData);
  std::vector<std::uint8_t> block(6 + 1024, 0x5A);
  block[4] = 0x02;  // 512 words
  block[5] = 0x00;
  const auto start = Clock::now();
  for (int sequence = 0; sequence < 64; ++sequence) {
    block[0] = 0x12;
    block[1] = 0x34;
    block[2] = static_cast<std::uint8_t>(sequence >> 8);
    block[3] = static_cast<std::uint8_t>(sequence);
    socket.Send(block);
    if (!socket.Receive(3000)) return -1;
  }
  return Ms(Clock::now() - start);
}

void Download64KiB(benchmark::State& state, bool bareReplies) {
  kt3sim::SimulatorConfig config;
  config.bootloaderWindowMs = 600000;
  config.announceIntervalMs = 200;
  kt3sim::Simulator sim(config);
  kt3sim::ReceiverConfig rx;
  rx.kind = 11;
  rx.ip = kReceiver;
  rx.mac = kMac;
  rx.password = "bench";
  rx.startInBootloader = true;
  const kt3sim::ReceiverId id = sim.AddReceiver(rx);
  if (bareReplies) {
    kt3sim::ReceiverFaults faults;
    faults.wrongLengthReplies = -1;  // every reply cut to its code
    faults.wrongLengthDelta = -4;
    sim.SetFaults(id, faults);
  }
  sim.Start();

  kt3::LibrarySettings settings;
  settings.bootloaderBindAddress = {127, 0, 0, 1};
  settings.bootloaderBroadcastAddress = kReceiver;
  kt3::Bootloader boot(settings);
  if (boot.Prepare() != kt3::BootloaderOutcome::Success ||
      boot.AwaitAnnouncement(kMac, kReceiver) != kt3::BootloaderOutcome::Success) {
    state.SkipWithError("no bootloader announced itself");
    return;
  }
  std::vector<std::uint8_t> image(kt3::kFirmwareMaxBytes);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 131);

  double downloadTotal = 0, floorTotal = 0;
  int runs = 0;
  for (auto _ : state) {
    const double floor = FloorMs();
    const auto start = Clock::now();
    const kt3::DownloadResult result = boot.Download(image, kt3::Bootloader::RandomTransferNumber());
    const double download = Ms(Clock::now() - start);
    if (floor < 0 || result.outcome != kt3::BootloaderOutcome::Success) {
      state.SkipWithError("the download or the floor run failed");
      break;
    }
    state.SetIterationTime(download / 1000.0);
    downloadTotal += download;
    floorTotal += floor;
    ++runs;
  }
  boot.Finish();
  if (runs == 0) return;
  const double download = downloadTotal / runs, floor = floorTotal / runs;
  state.counters["download_ms"] = download;
  state.counters["floor_ms"] = floor;
  if (bareReplies) {
    std::printf(
        "64 KiB download with bare replies %.2f ms, floor (64 block round trips) %.2f ms: %.2f ms "
        "more (quiet spells and the settling wait)\n",
        download, floor, download - floor);
    return;
  }
  const double target = 1.10 * floor + 50.0;
  state.counters["target_ms"] = target;
  state.counters["within_target"] = download <= target ? 1 : 0;
  std::printf("64 KiB download %.2f ms, floor (64 block round trips) %.2f ms, target %.2f ms: %s\n", download,
              floor, target, download <= target ? "met" : "missed");
}

void BM_Download64KiB(benchmark::State& state) { Download64KiB(state, false); }
void BM_Download64KiBBareReplies(benchmark::State& state) { Download64KiB(state, true); }
BENCHMARK(BM_Download64KiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Download64KiBBareReplies)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
