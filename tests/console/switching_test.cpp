// SPDX-License-Identifier: Apache-2.0
// Going from the receiver in use to another in the same run, against the fake
// library and a scripted operator: the order of closing and opening, going
// back when the new one fails, and the passwords held for the run.
#include "kt3console/switching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kt3console/testing/fake_library.h"
#include "kt3console/testing/scripted_ui.h"
#include "test_receivers.h"

namespace kt3console {
namespace {

using testing::ChoiceStep;
using testing::FakeLibrary;
using testing::Receiver;
using testing::ScriptedUi;

const std::string kInvalid = "Invalid password. \n ";
const std::string kThreeOnSwitch =
    "You have 3 invalid login attempts the console stays with the previous receiver";
const std::string kOpenFailed = "Device Open Failed!";

// A site of three receivers of different kinds, each with its own password,
// and a console logged in to the first.
class Switching : public ::testing::Test {
 protected:
  void SetUp() override {
    library.discovered = {theta, iota, sigma};
    library.passwords[theta.mac] = "theta";
    library.passwords[iota.mac] = "iota";
    library.passwords[sigma.mac] = "sigma";
    ui.choices.push_back(ChoiceStep::Select(0));
    ui.passwords.push_back(std::string("theta"));
    ASSERT_EQ(RunDetection(session, ui), DetectionOutcome::Active);
    ui = ScriptedUi{};
    hooks.stopPoller = [this] {
      ++pollerStops;
      // The poller stops while the receiver is still open.
      EXPECT_EQ(library.isOpen(), session.hasReceiver());
      events.push_back("stop:" + std::to_string(library.count("CloseReceiver")));
    };
  }

  SwitchOutcome detectAndChoose(int line) {
    ui.choices.push_back(ChoiceStep::Select(line));
    return DetectAgain(session, ui, hooks);
  }

  kt3::DeviceInfo theta = Receiver(7, 2);
  kt3::DeviceInfo iota = Receiver(12, 3);
  kt3::DeviceInfo sigma = Receiver(15, 4);
  FakeLibrary library;
  ScriptedUi ui;
  ConsoleSession session{library};
  SwitchHooks hooks;
  int pollerStops = 0;
  std::vector<std::string> events;
};

TEST_F(Switching, ClosesInOrderThenOpensAndLogsInToTheNewOne) {
  ui.passwords.push_back(std::string("iota"));
  EXPECT_EQ(detectAndChoose(1), SwitchOutcome::Switched);

  // Stopped before the close, closed before the new one opened.
  ASSERT_EQ(pollerStops, 1);
  EXPECT_EQ(events, std::vector<std::string>{"stop:0"});
  const std::vector<std::string> calls = library.calls();
  const auto close = std::find(calls.begin(), calls.end(), "CloseReceiver");
  ASSERT_NE(close, calls.end());
  EXPECT_NE(std::find(close, calls.end(), "OpenReceiver"), calls.end());
  EXPECT_EQ(library.opened().mac, iota.mac);
  EXPECT_TRUE(session.hasReceiver());
  EXPECT_EQ(session.kind, 12);
  EXPECT_EQ(session.selectedDeviceText, "KT3 Iota -> IP: 127.0.0.3  MAC: 02:A7:3C:00:01:03");
  // The selection dialog listed every receiver found, the one in use too.
  ASSERT_EQ(ui.listsShown.size(), 1u);
  EXPECT_EQ(ui.listsShown[0].size(), 3u);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_FALSE(library.usedAfterClose());
}

TEST_F(Switching, TheReceiverInUseChosenAgainOrNoChoiceChangesNothing) {
  EXPECT_EQ(detectAndChoose(0), SwitchOutcome::Unchanged);
  ui.choices.push_back(ChoiceStep::Cancel());
  EXPECT_EQ(DetectAgain(session, ui, hooks), SwitchOutcome::Unchanged);
  library.discovered.clear();
  EXPECT_EQ(DetectAgain(session, ui, hooks), SwitchOutcome::Unchanged);

  EXPECT_EQ(pollerStops, 0);
  EXPECT_EQ(library.count("CloseReceiver"), 0);
  EXPECT_TRUE(session.hasReceiver());
  EXPECT_EQ(session.selectedEntry()->mac, theta.mac);
  EXPECT_EQ(session.selectedDeviceText, "KT3 Theta -> IP: 127.0.0.2  MAC: 02:A7:3C:00:01:02");
  // Finding nothing is said, but not that the application will exit.
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text,
            "Couldn't detect any KT3 devices. Make sure the device is on the LAN and powered up.");
  EXPECT_EQ(ui.messages[0].title, "Error");
}

struct FailureCase {
  const char* name;
  std::vector<std::optional<std::string>> typed;  // on the new receiver
  bool newOneFailsToOpen;
  std::vector<std::string> messages;
};

class SwitchFailures : public Switching, public ::testing::WithParamInterface<FailureCase> {};

// Whatever fails on the new receiver, the console goes back to the previous
// one with the password it had: nobody is asked for it again.
TEST_P(SwitchFailures, GoBackToThePreviousReceiver) {
  const FailureCase& c = GetParam();
  for (const auto& typed : c.typed) ui.passwords.push_back(typed);
  if (c.newOneFailsToOpen) library.unopenable.insert(iota.mac);

  EXPECT_EQ(detectAndChoose(1), SwitchOutcome::WentBack);
  EXPECT_EQ(ui.messageTexts(), c.messages);
  EXPECT_EQ(ui.passwordPrompts.size(), c.typed.size());
  EXPECT_TRUE(session.hasReceiver());
  EXPECT_EQ(library.opened().mac, theta.mac);
  EXPECT_EQ(library.lastPassword(), "theta");
  EXPECT_EQ(session.kind, 7);
  EXPECT_EQ(session.selectedDeviceText, "KT3 Theta -> IP: 127.0.0.2  MAC: 02:A7:3C:00:01:02");
  EXPECT_FALSE(library.usedAfterClose());
}

INSTANTIATE_TEST_SUITE_P(
    Console, SwitchFailures,
    ::testing::Values(FailureCase{"three_wrong_passwords",
                                  {std::string("x"), std::string("y"), std::string("z")},
                                  false,
                                  {kInvalid, kInvalid, kThreeOnSwitch}},
                      FailureCase{"password_dialog_cancelled", {std::nullopt}, false, {}},
                      FailureCase{"opening_fails", {}, true, {kOpenFailed}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(Switching, WhenGoingBackFailsTooNoReceiverIsLeft) {
  ui.passwords.push_back(std::nullopt);
  library.unopenable.insert(theta.mac);  // gone meanwhile
  EXPECT_EQ(detectAndChoose(1), SwitchOutcome::NoReceiver);
  EXPECT_FALSE(session.hasReceiver());
  EXPECT_FALSE(library.isOpen());
  EXPECT_EQ(session.selectedDeviceText, kNoSelectedDevice);
  EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{kOpenFailed});

  // From there the search reaches a receiver again.
  library.unopenable.clear();
  ui.passwords.push_back(std::string("sigma"));
  EXPECT_EQ(detectAndChoose(2), SwitchOutcome::Switched);
  EXPECT_EQ(session.kind, 15);
}

TEST_F(Switching, GoingBackToAReceiverOfThisRunAsksNoPassword) {
  ui.passwords.push_back(std::string("iota"));
  ASSERT_EQ(detectAndChoose(1), SwitchOutcome::Switched);
  ASSERT_EQ(detectAndChoose(0), SwitchOutcome::Switched);
  ASSERT_EQ(detectAndChoose(1), SwitchOutcome::Switched);
  EXPECT_EQ(ui.passwordPrompts.size(), 1u);
  EXPECT_EQ(library.lastPassword(), "iota");
  EXPECT_EQ(pollerStops, 3);
}

TEST_F(Switching, APasswordTheReceiverNoLongerTakesIsDroppedAndAskedFor) {
  ui.passwords.push_back(std::string("iota"));
  ASSERT_EQ(detectAndChoose(1), SwitchOutcome::Switched);
  library.passwords[theta.mac] = "changed";
  ui.passwords.push_back(std::string("changed"));
  ASSERT_EQ(detectAndChoose(0), SwitchOutcome::Switched);
  EXPECT_EQ(ui.passwordPrompts.size(), 2u);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(session.passwords.recall(theta.mac), std::optional<std::string>("changed"));
}

TEST_F(Switching, AReceiverWhoseReportsGoElsewhereOpensByRequest) {
  kt3::DeviceInfo remote = Receiver(13, 9);
  library.answerRequests = {remote};
  library.passwords[remote.mac] = "lambda";
  ui.passwords.push_back(std::string("lambda"));
  kt3::DeviceInfo byAddress;
  byAddress.ip = remote.ip;  // kind and MAC come from its answer
  EXPECT_EQ(SwitchTo(session, ui, byAddress, OpenWay::Request, hooks), SwitchOutcome::Switched);
  EXPECT_EQ(library.count("OpenReceiverByRequest"), 1);
  EXPECT_EQ(session.kind, 13);
  EXPECT_TRUE(session.openedByRequest);
  EXPECT_EQ(session.selectedEntry()->mac, remote.mac);
}

// The searching window lists receivers as they answer; picking one ends the
// search with it, without the selection dialog.
TEST_F(Switching, APickDuringTheSearchIsTheChoice) {
  std::vector<kt3::DeviceInfo> heard = {sigma, iota};
  ui.searchPicks.push_back(1);
  ui.passwords.push_back(std::string("iota"));
  EXPECT_EQ(DetectAgain(session, ui, hooks, {}, [&] { return heard; }), SwitchOutcome::Switched);
  EXPECT_TRUE(ui.listsShown.empty());
  ASSERT_EQ(ui.searchLines.size(), 1u);
  EXPECT_EQ(ui.searchLines[0].size(), 2u);
  EXPECT_EQ(library.opened().mac, iota.mac);
}

TEST(LiveSearch, AnUnsupportedPickIsRefusedAndTheSearchRunsOn) {
  FakeLibrary library;
  const kt3::DeviceInfo omega = Receiver(5, 2);
  const kt3::DeviceInfo epsilon = Receiver(11, 3);
  library.discovered = {epsilon};
  ScriptedUi ui;
  ui.searchPicks.push_back(0);
  ui.passwords.push_back(std::string("secret"));
  ConsoleSession session(library);
  EXPECT_EQ(RunDetection(session, ui, {}, [&] { return std::vector<kt3::DeviceInfo>{omega}; }),
            DetectionOutcome::Active);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].text.find("The selected device KT3 Omega is not suported."), std::string::npos);
  EXPECT_EQ(library.opened().mac, epsilon.mac);
}

}  // namespace
}  // namespace kt3console
