// SPDX-License-Identifier: Apache-2.0
// How long the PAT, CAM and IP remap editors take to open and to apply, and
// the video wizard to apply, against one simulated receiver per kind on
// loopback at the protocol's timings. Each figure is the median of a few runs,
// printed beside its floor: the pauses the protocol itself makes (30 ms after
// every send, 600 ms before a status poll), which no console can beat. The
// target is at most 1.10 x floor + 50 ms.
//
//   editors_open_apply [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kt3console/library.h"
#include "kt3console/session.h"
#include "kt3console/testing/scripted_ui.h"
#include "kt3editors/CamConfigModel.h"
#include "kt3editors/key_entry.h"
#include "kt3editors/IPRemapModel.h"
#include "kt3editors/PATCfgModel.h"
#include "kt3editors/VIDConfigModel.h"
#include "kt3editors/key_entry.h"
#include "kt3sim/simulator.h"
#include "test_settings.h"

namespace {

constexpr const char* kPassword = "b3nch";

struct Receiver {
  std::unique_ptr<kt3console::ReceiverLibrary> library;
  std::unique_ptr<kt3console::ConsoleSession> session;
  kt3console::ReceiverLink& link() { return *session->link(); }
};

Receiver Open(kt3sim::Simulator& sim, std::uint16_t kind, std::uint8_t last) {
  kt3sim::ReceiverConfig rx;
  rx.kind = kind;
  rx.ip = {127, 0, 0, last};
  rx.mac = {0x02, 0xA7, 0x3C, 0x00, 0x01, last};
  rx.password = kPassword;
  rx.statusIntervalMs = 1000;
  sim.AddReceiver(rx);
  Receiver r;
  r.library = kt3console::MakeFlatLibrary(kt3test::DefaultSettings());
  r.session = std::make_unique<kt3console::ConsoleSession>(*r.library);
  kt3::DeviceInfo info;
  info.ip = rx.ip;
  info.mac = rx.mac;
  info.statusPort = 6516;
  info.kind = kind;
  kt3::ResultCode error = 0;
  r.session->adopt(r.library->OpenReceiver(info, 3000, error));
  if (r.session->link() == nullptr) {
    std::fprintf(stderr, "editors_open_apply: kind %u did not open (%d)\n", kind, error);
    std::exit(1);
  }
  r.session->kind = static_cast<kt3::DeviceKind>(kind);
  r.link().SetPassword(kPassword);
  return r;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs `step` `runs` times (with `before` untimed ahead of each) and prints
// the median in milliseconds beside the floor.
void Measure(const char* name, int runs, double floorMs, const std::function<void()>& before,
             const std::function<bool()>& step) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    if (before) before();
    const auto start = std::chrono::steady_clock::now();
    if (!step()) {
      std::fprintf(stderr, "editors_open_apply: %s failed\n", name);
      std::exit(1);
    }
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  const double median = Median(times);
  const double target = 1.10 * floorMs + 50;
  std::printf("%-30s %8.1f ms   floor %6.0f ms   target %6.0f ms   %s\n", name, median, floorMs, target,
              median <= target ? "within" : "OVER");
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const kt3::Timing timing;
  const double exchange = timing.sendPauseMs;
  const double poll = timing.pollPauseMs;

  kt3sim::SimulatorConfig config;
  const kt3::CipherSettings cipher = kt3test::TestCipher();
  config.cipher = kt3sim::CipherConfig{cipher.key, cipher.increment};
  kt3sim::Simulator sim(config);
  sim.Start();
  Receiver iota = Open(sim, 12, 2);
  Receiver sigma = Open(sim, 15, 3);
  kt3console::testing::ScriptedUi ui;
  kt3editors::KeyEntryState keys;
  const kt3editors::EditorContext onIota{*iota.session, iota.link(), ui, keys};
  const kt3editors::EditorContext onSigma{*sigma.session, sigma.link(), ui, keys};

  std::printf("median of %d runs at the protocol's timings\n", runs);
  kt3editors::PATCfgModel pat;
  Measure("PAT open (GetPat)", runs, exchange, nullptr, [&] { return pat.open(onIota); });
  Measure(
      "PAT Apply (SetPat)", runs, exchange, [&] { pat.open(onIota), pat.add("0x40", "0x41"); },
      [&] { return pat.apply(onIota); });

  kt3editors::CamConfigModel cam;
  Measure("CAM open (programs, watchdog)", runs, 2 * exchange, nullptr, [&] { return cam.open(onIota); });
  // The write is confirmed by a status poll.
  Measure(
      "CAM Apply (write, poll)", runs, exchange + poll, [&] { cam.open(onIota), cam.add("31"); },
      [&] { return cam.apply(onIota); });

  kt3editors::IPRemapModel remap;
  kt3editors::RemapFields rule;
  rule.originalIp = kt3::Ipv4{239, 1, 2, 3};
  rule.newIp = kt3::Ipv4{127, 0, 0, 77};
  Measure("IP remap open", runs, exchange, nullptr, [&] { return remap.open(onSigma); });
  Measure(
      "IP remap Apply", runs, exchange, [&] { remap.open(onSigma), remap.add(rule); },
      [&] { return remap.apply(onSigma); });

  kt3editors::VIDConfigModel video;
  const kt3editors::EditorContext& context = onIota;
  video.open(context);
  video.textEdited(kt3editors::VideoText::Program, "7");
  video.textEdited(kt3editors::VideoText::PmtPid, "256");
  video.textEdited(kt3editors::VideoText::VideoPid, "257");
  video.textEdited(kt3editors::VideoText::AudioPid, "258");
  video.ipEdited(kt3::Ipv4{127, 0, 0, 50});
  video.textEdited(kt3editors::VideoText::Port, "5000");
  // GetPat, GetPidTable, SetPat, SetPidTable (written, then read back).
  Measure("Video wizard Apply", runs, 5 * exchange, nullptr, [&] { return video.apply(context); });
  video.scrambledClicked(true);
  // And the CAM list read and written, the write confirmed by a status poll.
  Measure("Video wizard Apply + CAM", runs, 7 * exchange + poll, nullptr,
          [&] { return video.apply(context); });
  sim.Stop();
  return 0;
}
