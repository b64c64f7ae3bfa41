// SPDX-License-Identifier: Apache-2.0
// The start-up path from the search to the logged-in receiver, against the
// fake library and a scripted operator.
#include "kt3console/detection.h"

#include <gtest/gtest.h>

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

// Expected text when the search finds no receiver. It is compared character for character, so the
// space before the line break and the missing final full stop both matter.
const std::string kNoDevices =
    "Couldn't detect any KT3 devices. Make sure the device is on the LAN and powered up. \nThe application "
    "will exit";
// Shown when the selection dialog is confirmed with no row chosen; the dialog then stays open for
// another choice.
const std::string kSelectNothing = "Please Select a device from the List";
// Text shown after an opening fails. The only case that expects it also expects MessageIcon::None
// and the NoReceiver outcome, so the program keeps running with no receiver.
const std::string kOpenFailed = "Device Open Failed!";

// Refusal shown when the single receiver found has a kind the console does not accept. The model
// name is spliced into the fixed sentence, e.g. "KT3 Omega" for Receiver(5).
std::string Unsupported(const std::string& model) {
  return "This Managment software is designed to work with the following devices; KT3 Gamma, KT3 Epsilon, "
         "KT3 "
         "Zeta, KT3 Theta, KT3 Iota, KT3 Kappa, KT3 Lambda, KT3 Sigma.\nThe selected device " +
         model + " is not suported.";
}

// The same refusal as raised from the selection dialog. Its list of accepted models also names KT3
// Delta, which the single-receiver text above leaves out, so each case must use the matching
// helper.
std::string UnsupportedInDialog(const std::string& model) {
  return "This Managment software is designed to work with the following devices; KT3 Gamma, KT3 Delta, KT3 "
         "Epsilon, KT3 Zeta, KT3 Theta, KT3 Iota, KT3 Kappa, KT3 Lambda, KT3 Sigma.\nThe selected device " +
         model + " is not suported.";
}

std::string Unreachable(const std::string& ip) {
  return "The IP address of the device you are trying to configure isn't accessible from your computer. "
         "\nThe IP "
         "address of the receiver is " +
         ip + ". \nPlease change the IP address of your PC.";
}

// One message box the UI is expected to record; the test compares title, text and icon in the
// order shown.
struct Expected {
  std::string title;
  std::string text;
  MessageIcon icon;
};

// One scripted start-up: what the search finds, the operator's answers in the selection dialog,
// how the library answers the opening and the reachability check, and everything RunDetection must
// leave behind.
struct DetectionCase {
  const char* name;
  std::vector<kt3::DeviceInfo> found;
  std::vector<ChoiceStep> choices;
  bool openSucceeds;
  // Result of the direct status request. Any value other than kt3::kSuccess also makes the PID
  // table read fail, so the kinds that are reached by a table read instead see the failure too
  // (kind 6 in "unreachable_older_kind").
  kt3::ResultCode reachability;
  DetectionOutcome outcome;
  std::vector<Expected> messages;
  bool receiverOpen;
  int selected;  // -1: not checked
};

class DetectionOutcomes : public ::testing::TestWithParam<DetectionCase> {};

// Runs detection once for a case and checks the outcome, every message in order, whether a
// receiver stays open in both the session and the library, and that the busy indicator was
// balanced and never covered a dialog.
TEST_P(DetectionOutcomes, MessagesOutcomeAndHandle) {
  const DetectionCase& c = GetParam();
  FakeLibrary library;
  library.discovered = c.found;
  library.openSucceeds = c.openSucceeds;
  library.requestStatusResult = c.reachability;
  // Tying the table read to the same reachability result lets one field drive both the
  // status-request path and the table-read path.
  library.pidTableFails = c.reachability != kt3::kSuccess;
  ScriptedUi ui;
  ui.choices.assign(c.choices.begin(), c.choices.end());
  // One correct password is queued so that any kind that prompts logs in on the first try; kinds
  // that never prompt leave it unused.
  ui.passwords.push_back(std::string("secret"));
  ConsoleSession session(library);

  EXPECT_EQ(RunDetection(session, ui), c.outcome);

  // On a count mismatch the recorded texts are printed, so the unexpected or missing message is
  // visible in the failure.
  ASSERT_EQ(ui.messages.size(), c.messages.size()) << ::testing::PrintToString(ui.messageTexts());
  for (std::size_t i = 0; i < c.messages.size(); ++i) {
    EXPECT_EQ(ui.messages[i].text, c.messages[i].text);
    EXPECT_EQ(ui.messages[i].title, c.messages[i].title);
    EXPECT_EQ(ui.messages[i].icon, c.messages[i].icon);
  }
  EXPECT_EQ(session.hasReceiver(), c.receiverOpen);
  // The library's own open state is checked as well: a session that gave up its receiver must also
  // have closed the handle.
  EXPECT_EQ(library.isOpen(), c.receiverOpen);
  if (c.selected >= 0) {
    EXPECT_EQ(session.selected, c.selected);
  }
  // The search always runs under its banner, and the selection dialog appears
  // only when more than one receiver answered.
  ASSERT_FALSE(ui.banners.empty());
  EXPECT_EQ(ui.banners.front(), "Searching for Talvex receivers...");
  // Exactly one list when two or more receivers were found, none for zero or one; the dialog is
  // never shown twice even after refusals.
  EXPECT_EQ(ui.listsShown.size(), c.found.size() > 1 ? 1u : 0u);
  // No call may reach the library on a handle after it was closed, including in the paths that
  // close the receiver and then end.
  EXPECT_FALSE(library.usedAfterClose());
  EXPECT_EQ(ui.dialogsWhileBusy, 0);
  EXPECT_EQ(ui.busyDepth, 0);
  // On these outcomes the session must show kNoSelectedDevice, not the text of the last receiver
  // that was tried.
  if (c.outcome == DetectionOutcome::EndProgram || c.outcome == DetectionOutcome::NoReceiver) {
    EXPECT_EQ(session.selectedDeviceText, kNoSelectedDevice);
  }
}

// Shared by the "none" case: a plain error, titled "Error" rather than "ERROR".
const Expected kNoDevicesMessage{"Error", kNoDevices, MessageIcon::Error};

// Cases are named by their first field. In "several", Select(2) picks the third receiver, so
// session.selected is 2. In "several_refusals_then_select", an empty choice and then row 0
// (Receiver(5, 2), shown as KT3 Omega) are both refused with the dialog still open, and row 1
// (kind 13) is accepted.
INSTANTIATE_TEST_SUITE_P(
    Console, DetectionOutcomes,
    ::testing::Values(
        DetectionCase{"none", {}, {}, true, 0, DetectionOutcome::EndProgram, {kNoDevicesMessage}, false, -1},
        DetectionCase{"one", {Receiver(11)}, {}, true, 0, DetectionOutcome::Active, {}, true, 0},
        DetectionCase{"several",
                      {Receiver(7, 2), Receiver(12, 3), Receiver(14, 4)},
                      {ChoiceStep::Select(2)},
                      true,
                      0,
                      DetectionOutcome::Active,
                      {},
                      true,
                      2},
        DetectionCase{"cancelled",
                      {Receiver(7, 2), Receiver(12, 3)},
                      {ChoiceStep::Cancel()},
                      true,
                      0,
                      DetectionOutcome::EndProgram,
                      {},
                      false,
                      -1},
        // The dialog refuses an empty choice and a foreign kind and stays open.
        DetectionCase{"several_refusals_then_select",
                      {Receiver(5, 2), Receiver(13, 3)},
                      {ChoiceStep::Select(std::nullopt), ChoiceStep::Select(0), ChoiceStep::Select(1)},
                      true,
                      0,
                      DetectionOutcome::Active,
                      {{"ERROR", kSelectNothing, MessageIcon::Error},
                       {"ERROR", UnsupportedInDialog("KT3 Omega"), MessageIcon::Error}},
                      true,
                      1},
        DetectionCase{"unsupported_omega",
                      {Receiver(5)},
                      {},
                      true,
                      0,
                      DetectionOutcome::EndProgram,
                      {{"ERROR", Unsupported("KT3 Omega"), MessageIcon::Error}},
                      false,
                      -1},
        DetectionCase{"unsupported_upsilon",
                      {Receiver(8)},
                      {},
                      true,
                      0,
                      DetectionOutcome::EndProgram,
                      {{"ERROR", Unsupported("KT3 Upsilon"), MessageIcon::Error}},
                      false,
                      -1},
        DetectionCase{"unsupported_tau",
                      {Receiver(9)},
                      {},
                      true,
                      0,
                      DetectionOutcome::EndProgram,
                      {{"ERROR", Unsupported("KT3 Tau"), MessageIcon::Error}},
                      false,
                      -1},
        // The program keeps running without a receiver after a failed opening.
        DetectionCase{"open_failed",
                      {Receiver(12)},
                      {},
                      false,
                      0,
                      DetectionOutcome::NoReceiver,
                      {{"ERROR", kOpenFailed, MessageIcon::None}},
                      false,
                      -1},
        DetectionCase{"unreachable",
                      {Receiver(15, 9)},
                      {},
                      true,
                      kt3::kStatusRequestNoReply,
                      DetectionOutcome::EndProgram,
                      {{"Network configuration Error", Unreachable("127.0.0.9"), MessageIcon::None}},
                      false,
                      -1},
        DetectionCase{"unreachable_older_kind",
                      {Receiver(6, 7)},
                      {},
                      true,
                      kt3::kFailure,
                      DetectionOutcome::EndProgram,
                      {{"Network configuration Error", Unreachable("127.0.0.7"), MessageIcon::None}},
                      false,
                      -1}),
    [](const ::testing::TestParamInfo<DetectionCase>& info) { return std::string(info.param.name); });

// Each dialog row reads "model -> IP: address:statusPort  MAC: ...", in the order the receivers
// were found. The second row shows the changed port 8309 and its MAC in upper-case hex, e.g. 0x0A
// printed as "0A". Cancelling the dialog ends detection before OpenReceiver is ever called.
TEST(Detection, SelectionDialogListsEveryReceiverInOrder) {
  FakeLibrary library;
  kt3::DeviceInfo second = Receiver(12, 3);
  second.statusPort = 8309;
  second.mac = {0xAB, 0xCD, 0xEF, 0x01, 0x02, 0x0A};
  library.discovered = {Receiver(7, 2), second};
  ScriptedUi ui;
  ui.choices.push_back(ChoiceStep::Cancel());
  ConsoleSession session(library);

  RunDetection(session, ui);

  ASSERT_EQ(ui.listsShown.size(), 1u);
  EXPECT_EQ(ui.listTitles[0], "Found Multiple Devices");
  EXPECT_EQ(ui.listsShown[0],
            (std::vector<std::string>{"KT3 Theta -> IP: 127.0.0.2:6516  MAC: 02:A7:3C:00:01:02",
                                      "KT3 Iota -> IP: 127.0.0.3:8309  MAC: AB:CD:EF:01:02:0A"}));
  EXPECT_EQ(library.count("OpenReceiver"), 0);
}

// After a login, selectedDeviceText holds model, address and MAC but not the port the dialog rows
// show, and session.kind keeps the receiver's kind (14 gives "KT3 Zeta").
TEST(Detection, ActiveSessionShowsTheReceiverAndItsKind) {
  FakeLibrary library;
  library.discovered = {Receiver(14, 5)};
  ScriptedUi ui;
  ui.passwords.push_back(std::string("secret"));
  ConsoleSession session(library);

  ASSERT_EQ(RunDetection(session, ui), DetectionOutcome::Active);
  EXPECT_EQ(session.selectedDeviceText, "KT3 Zeta -> IP: 127.0.0.5  MAC: 02:A7:3C:00:01:05");
  EXPECT_EQ(session.kind, 14);
  // Reachability is checked with a direct status request before the login.
  const std::vector<std::string> calls = library.calls();
  // Both iterators point into the same vector, so EXPECT_LT compares positions and requires the
  // status request to come before the password is sent.
  const auto request = std::find(calls.begin(), calls.end(), "RequestStatus");
  const auto password = std::find(calls.begin(), calls.end(), "SetPassword");
  ASSERT_NE(request, calls.end());
  EXPECT_LT(request, password);
}

// RefreshSelectedDevice rebuilds the text from session.kind and the latest status report alone.
// Kind 13 gives "KT3 Lambda"; the address byte 42 prints in decimal, while the MAC byte 0x2A
// prints as "2A".
TEST(Detection, SelectedDeviceFollowsTheLatestReport) {
  FakeLibrary library;
  ConsoleSession session(library);
  session.kind = 13;
  session.status.receiverIp = {127, 0, 0, 42};
  session.status.mac = {0x02, 0xA7, 0x3C, 0x00, 0x00, 0x2A};
  RefreshSelectedDevice(session);
  EXPECT_EQ(session.selectedDeviceText, "KT3 Lambda -> IP: 127.0.0.42  MAC: 02:A7:3C:00:00:2A");
}

// ---------------------------------------------------------------- login

const std::string kInvalid = "Invalid password. \n ";
// Shown in place of the third kInvalid; a fourth queued password is never asked for.
const std::string kThreeInvalid = "You have 3 invalid login attempts the application will exit";

// Runs detection for one receiver of the given kind as soon as it is built, with the queued
// password answers; std::nullopt stands for cancelling the prompt. The library is declared before
// the session, so it already exists when session{library} binds to it.
struct LoginRun {
  FakeLibrary library;
  ScriptedUi ui;
  ConsoleSession session{library};
  DetectionOutcome outcome = DetectionOutcome::EndProgram;

  LoginRun(std::uint16_t kind, std::vector<std::optional<std::string>> passwords) {
    library.discovered = {Receiver(kind)};
    ui.passwords.assign(passwords.begin(), passwords.end());
    outcome = RunDetection(session, ui);
  }
};

// Cancelling the password prompt closes the receiver that was already opened, sends no password
// and shows no message.
TEST(Login, CancelEndsTheProgramAndClosesTheReceiver) {
  LoginRun run(7, {std::nullopt});
  EXPECT_EQ(run.outcome, DetectionOutcome::EndProgram);
  EXPECT_TRUE(run.ui.messages.empty());
  EXPECT_FALSE(run.session.hasReceiver());
  EXPECT_FALSE(run.library.isOpen());
  EXPECT_EQ(run.library.count("SetPassword"), 0);
}

// Two kInvalid messages and then kThreeInvalid: the third failure replaces the usual text. The
// prompt appears exactly three times, and the session keeps no password afterwards.
TEST(Login, ThreeWrongPasswordsEndTheProgram) {
  LoginRun run(12, {std::string("a"), std::string("b"), std::string("c"), std::string("secret")});
  EXPECT_EQ(run.outcome, DetectionOutcome::EndProgram);
  EXPECT_EQ(run.ui.messageTexts(), (std::vector<std::string>{kInvalid, kInvalid, kThreeInvalid}));
  for (const auto& m : run.ui.messages) {
    EXPECT_EQ(m.title, "Password Error");
    EXPECT_EQ(m.icon, MessageIcon::Error);
  }
  EXPECT_EQ(run.ui.passwordPrompts.size(), 3u);
  EXPECT_EQ(run.ui.dialogsWhileBusy, 0);
  EXPECT_FALSE(run.library.isOpen());
  EXPECT_TRUE(run.session.password().empty());
}

// An empty answer counts as a wrong password. GetPidTable runs once per attempt, three times for
// the three answers including the right one.
TEST(Login, TwoWrongThenRightReachesTheMainWindow) {
  LoginRun run(10, {std::string("wrong"), std::string(""), std::string("secret")});
  EXPECT_EQ(run.outcome, DetectionOutcome::Active);
  EXPECT_EQ(run.ui.messageTexts(), (std::vector<std::string>{kInvalid, kInvalid}));
  EXPECT_EQ(run.library.count("GetPidTable"), 3);
  EXPECT_TRUE(run.library.isOpen());
}

// The cut happens before sending, so the library sees "abcdefgh" and the session stores the same
// eight characters.
TEST(Login, OnlyTheFirstEightCharactersCount) {
  // The receiver's password is 8 characters; whatever follows is not sent.
  FakeLibrary library;
  library.receiverPassword = "abcdefgh";
  library.discovered = {Receiver(11)};
  ScriptedUi ui;
  ui.passwords.push_back(std::string("abcdefghXYZ"));
  ConsoleSession session(library);
  EXPECT_EQ(RunDetection(session, ui), DetectionOutcome::Active);
  EXPECT_EQ(library.lastPassword(), "abcdefgh");
  EXPECT_EQ(session.password(), "abcdefgh");
}

TEST(Login, PasswordDialogNamesTheReceiver) {
  LoginRun run(15, {std::string("secret")});
  ASSERT_EQ(run.ui.passwordPrompts.size(), 1u);
  const PasswordPrompt& p = run.ui.passwordPrompts[0];
  EXPECT_EQ(p.title, "Please Enter the Password for the Device");
  EXPECT_EQ(p.modelLine, "KT3 Sigma device:");
  EXPECT_EQ(p.ipLine, "IP  127.0.0.2");
  EXPECT_EQ(p.macLine, "MAC  02:A7:3C:00:01:02");
  EXPECT_EQ(p.passwordLabel, "Password");
}

// Kinds 4 and 6 go from opening straight to Active. No passwords are queued, so a prompt would
// have nothing to answer.
TEST(Login, OlderKindsAreNeverAskedForAPassword) {
  for (std::uint16_t kind : {std::uint16_t{4}, std::uint16_t{6}}) {
    LoginRun run(kind, {});
    EXPECT_EQ(run.outcome, DetectionOutcome::Active) << kind;
    EXPECT_TRUE(run.ui.passwordPrompts.empty()) << kind;
    EXPECT_EQ(run.library.count("SetPassword"), 0) << kind;
    // Reached with a table read, since they do not answer a status request.
    EXPECT_EQ(run.library.count("RequestStatus"), 0) << kind;
    // One table read is their reachability check; nothing else reads the table for them.
    EXPECT_EQ(run.library.count("GetPidTable"), 1) << kind;
  }
}

}  // namespace
}  // namespace kt3console
