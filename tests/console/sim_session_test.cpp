// SPDX-License-Identifier: Apache-2.0
// The console core against simulated receivers through the real library:
// search, choice, login, live status, reboot and the end of the program.
// Binds the status ports, so it runs in its own network namespace.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kt3console/about.h"
#include "kt3console/detection.h"
#include "kt3console/main_window_model.h"
#include "kt3console/poller.h"
#include "kt3console/session.h"
#include "kt3console/status_monitor.h"
#include "kt3console/testing/scripted_ui.h"
#include "kt3sim/simulator.h"
#include "sim_receivers.h"
#include "test_settings.h"

namespace kt3console {
namespace {

// The receivers report five times a second, so much shorter search waits
// than the protocol's find them all.
kt3::LibrarySettings QuickLibrary() {
  kt3::LibrarySettings settings = kt3test::QuickDiscoverySettings();
  // A wrong password gets no reply; do not wait the full second four times.
  settings.timing.replyWaitMs = 300;
  return settings;
}

kt3sim::ReceiverConfig SimReceiver(std::uint16_t kind, std::uint8_t host, const std::string& password) {
  return kt3sim::testing::LoopbackReceiver(kind, host, 6516, password);
}

// Runs the tick until the indicators show a live report, as the window's
// 400 ms timer would.
IndicatorState TickUntilLive(StatusMonitor& monitor, StatusPoller& poller) {
  IndicatorState state;
  for (int i = 0; i < 100; ++i) {
    state = monitor.tick(poller.block());
    if (state.newReport) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return state;
}

TEST(SimulatedReceivers, ChooseLogInAndWatchTheStatus) {
  kt3sim::Simulator sim;
  sim.AddReceiver(SimReceiver(7, 2, "alpha"));
  const kt3sim::ReceiverId iota = sim.AddReceiver(SimReceiver(12, 3, "s3cret"));
  sim.Modify(iota, [](kt3sim::ReceiverState& s) { s.tuning.camState = 7; });
  sim.Start();

  auto library = MakeFlatLibrary(QuickLibrary());
  ConsoleSession session(*library);
  testing::ScriptedUi ui;
  ui.choices.push_back(testing::ChoiceStep::Select(1));
  ui.passwords.push_back(std::string("wrong"));
  ui.passwords.push_back(std::string("s3cret"));

  ASSERT_EQ(RunDetection(session, ui), DetectionOutcome::Active)
      << ::testing::PrintToString(ui.messageTexts());
  ASSERT_EQ(ui.listsShown.size(), 1u);
  EXPECT_EQ(ui.listsShown[0][1], "KT3 Iota -> IP: 127.0.0.3:6516  MAC: 02:A7:3C:00:00:03");
  EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"Invalid password. \n "});
  EXPECT_EQ(session.kind, 12);
  EXPECT_EQ(session.selectedDeviceText, "KT3 Iota -> IP: 127.0.0.3  MAC: 02:A7:3C:00:00:03");
  EXPECT_EQ(SetupForKind(session.kind).title, "KT3 Iota Management Console");

  StatusPoller poller;
  StatusMonitor monitor(session);
  poller.start(session.link());
  const IndicatorState live = TickUntilLive(monitor, poller);
  ASSERT_TRUE(live.newReport);
  EXPECT_EQ(live.statusLed, Led::Green);
  EXPECT_EQ(live.signalLed, Led::Green);
  EXPECT_EQ(live.dataLed, Led::Green);
  EXPECT_EQ(live.caModuleLed, Led::Green);
  EXPECT_EQ(live.trayIcon, TrayIcon::Green);
  EXPECT_NE(live.dspFirmwareVersion, 0);
  EXPECT_EQ(session.status.mac, (kt3::MacAddress{0x02, 0xA7, 0x3C, 0x00, 0x00, 0x03}));

  // A command from the window thread while the poller waits on the same handle.
  EXPECT_TRUE(RunReboot(session, ui));
  EXPECT_EQ(ui.messages.back().text, "Receiver reboot successfuly");

  bool iconRemoved = false;
  EndProgram(session, &poller, [&] { iconRemoved = true; });
  EXPECT_TRUE(iconRemoved);
  EXPECT_FALSE(poller.running());
  EXPECT_FALSE(session.hasReceiver());
}

TEST(SimulatedReceivers, OlderKindWithoutPassword) {
  kt3sim::Simulator sim;
  sim.AddReceiver(SimReceiver(6, 4, ""));
  sim.Start();

  auto library = MakeFlatLibrary(QuickLibrary());
  ConsoleSession session(*library);
  testing::ScriptedUi ui;
  ASSERT_EQ(RunDetection(session, ui), DetectionOutcome::Active)
      << ::testing::PrintToString(ui.messageTexts());
  EXPECT_TRUE(ui.passwordPrompts.empty());
  EXPECT_EQ(SetupForKind(session.kind).ipDataGroupLabel, "Data");

  StatusPoller poller;
  StatusMonitor monitor(session);
  poller.start(session.link());
  const IndicatorState live = TickUntilLive(monitor, poller);
  ASSERT_TRUE(live.newReport);
  EXPECT_EQ(live.signalLed, Led::Green);
  EXPECT_EQ(live.caModuleLed, Led::Grey);
  EndProgram(session, &poller, {});
}

TEST(SimulatedReceivers, NothingAnswers) {
  auto library = MakeFlatLibrary(QuickLibrary());
  ConsoleSession session(*library);
  testing::ScriptedUi ui;
  EXPECT_EQ(RunDetection(session, ui), DetectionOutcome::EndProgram);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].title, "Error");
}

}  // namespace
}  // namespace kt3console
