// SPDX-License-Identifier: Apache-2.0
// Status decoding and building an authenticated command (key derivation and
// keyed digest included): the per-report and per-command CPU costs.
#include <benchmark/benchmark.h>

#include <vector>

#include "devices/device_classes.h"
#include "kt3comm/crypto.h"
#include "status.h"

namespace {

// Builds a 426-byte report of zeros with byte 32 set and 32 four-byte slots from offset 138, each
// starting 0x1F 0xFF; offset 142, the second slot's first byte, is then overwritten with 0x01.
std::vector<std::uint8_t> MainReport() {
  std::vector<std::uint8_t> r(426, 0);
  r[32] = 'i';
  for (std::size_t i = 138; i < 266; i += 4) {
    r[i] = 0x1F;
    r[i + 1] = 0xFF;
  }
  r[142] = 0x01;
  return r;
}

void BM_DecodeMainStatus(benchmark::State& state) {
  const auto report = MainReport();
  kt3::StatusRecord record;
  for (auto _ : state) {
    // The same record is reused and handed to DoNotOptimize so the decode is not optimized away.
    kt3::DecodeStatus(kt3::kKindEpsilon, report, kt3::Ipv4{127, 0, 0, 2}, false, record);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_DecodeMainStatus);

void BM_DecodeDeltaStatus(benchmark::State& state) {
  // A 170-byte all-zero report with only byte 32 set, decoded as kind delta.
  std::vector<std::uint8_t> report(170, 0);
  report[32] = '4';
  kt3::StatusRecord record;
  for (auto _ : state) {
    kt3::DecodeStatus(kt3::kKindDelta, report, kt3::Ipv4{127, 0, 0, 2}, false, record);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_DecodeDeltaStatus);

// The PID table write (248 bytes) and the fixed key write (664 bytes), signed.
void BM_SignCommand(benchmark::State& state) {
  kt3::LibrarySettings settings;
  kt3::EpsilonDevice device(settings, kt3::ReceiverDevice::Mode::Status);
  device.SetMac({0x02, 0xA7, 0x3C, 0, 0, 1});
  device.SetPassword({'s', 'e', 'c', 'r', 'e', 't', 0, 0});
  // The size comes from Arg, 26, 248 or 664 bytes, each byte filled with 0x11.
  std::vector<std::uint8_t> command(static_cast<std::size_t>(state.range(0)), 0x11);
  for (auto _ : state) {
    device.SignCommand(command);
    benchmark::DoNotOptimize(command.data());
  }
}
BENCHMARK(BM_SignCommand)->Arg(26)->Arg(248)->Arg(664);

void BM_CommandKey(benchmark::State& state) {
  const std::array<std::uint8_t, 6> mac{0x02, 0xA7, 0x3C, 0, 0, 1};
  // The eight-byte password is padded with zeros after its six characters.
  const kt3::Password8 password{'s', 'e', 'c', 'r', 'e', 't', 0, 0};
  for (auto _ : state) benchmark::DoNotOptimize(kt3::DeriveCommandKey(mac, password));
}
BENCHMARK(BM_CommandKey);

}  // namespace

BENCHMARK_MAIN();
