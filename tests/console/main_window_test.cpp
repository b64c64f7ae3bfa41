// SPDX-License-Identifier: Apache-2.0
// Title and enabled commands by kind, the reboot command, the about box and
// the window placement.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kt3console/about.h"
#include "kt3console/detection.h"
#include "kt3console/main_window_model.h"
#include "kt3console/testing/fake_library.h"
#include "kt3console/testing/scripted_ui.h"
#include "test_receivers.h"

namespace kt3console {
namespace {

using C = Command;

// Commands that follow the kind; every other command (switching receivers,
// the device list and the guide among them) is enabled for every accepted
// kind, and Traps for none.
const std::set<Command> kVarying = {
    C::ContentButton,      C::PatButton,       C::CamButton,      C::CaModuleLabel,  C::SaveConfiguration,
    C::LoadWithoutNetwork, C::LoadWithNetwork, C::ChangePassword, C::ChangeFirmware, C::IpRemapMenu,
    C::ContentMenu,        C::PatMenu,         C::CamMenu,        C::VideoWizard};
// No kind enables these; the parameterised test forces them off before applying the kind's own
// set.
const std::set<Command> kNeverEnabled = {C::TrapsButton, C::TrapMenu};

// One accepted kind: the expected window title, the label of the IP data group, and which of the
// kVarying commands it enables.
struct KindCase {
  unsigned kind;
  const char* title;
  const char* ipDataGroup;
  std::set<Command> enabled;  // of kVarying
};

const std::set<Command> kFileCommands = {C::SaveConfiguration, C::LoadWithoutNetwork, C::LoadWithNetwork};

// Returns the union of the two sets; `a` is taken by value, so the caller's set is left unchanged.
std::set<Command> With(std::set<Command> a, const std::set<Command>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

const std::set<Command> kPasswordAndFirmware = {C::ChangePassword, C::ChangeFirmware};

class TitlesAndCommands : public ::testing::TestWithParam<KindCase> {};

// Walks every command index from 0 to kCommandCount - 1, so Command's values must run without
// gaps. Traps commands are off, kVarying commands follow the case, and every other command is on.
TEST_P(TitlesAndCommands, FollowTheKind) {
  const KindCase& c = GetParam();
  const MainWindowSetup setup = SetupForKind(c.kind);
  EXPECT_EQ(setup.title, c.title);
  EXPECT_EQ(setup.ipDataGroupLabel, c.ipDataGroup);
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    const Command command = static_cast<Command>(i);
    bool expected = true;
    if (kNeverEnabled.count(command)) expected = false;
    if (kVarying.count(command)) expected = c.enabled.count(command) > 0;
    EXPECT_EQ(setup.enabled(command), expected) << "command " << i << " (" << CommandLabel(command) << ")";
  }
}

// Kind 6 alone labels the group "Data". Kinds 10 and 13 lack the file commands, and only kind 15
// gets IP remapping.
INSTANTIATE_TEST_SUITE_P(
    Console, TitlesAndCommands,
    ::testing::Values(
        KindCase{4, "KT3 Gamma Management Console", "IP Data", kFileCommands},
        KindCase{6, "KT3 Delta Management Console", "Data", kFileCommands},
        KindCase{
            7, "KT3 Theta Management Console", "IP Data",
            With(With(kFileCommands, kPasswordAndFirmware), {C::CamButton, C::CaModuleLabel, C::CamMenu})},
        KindCase{10, "KT3 Kappa Management Console", "IP Data", kPasswordAndFirmware},
        KindCase{11, "KT3 Epsilon Management Console", "IP Data", With(kFileCommands, kPasswordAndFirmware)},
        KindCase{12, "KT3 Iota Management Console", "IP Data",
                 With(With(kFileCommands, kPasswordAndFirmware),
                      {C::ContentButton, C::PatButton, C::CamButton, C::CaModuleLabel, C::ContentMenu,
                       C::PatMenu, C::CamMenu, C::VideoWizard})},
        KindCase{13, "KT3 Lambda Management Console", "IP Data",
                 With(kPasswordAndFirmware,
                      {C::ContentButton, C::PatButton, C::ContentMenu, C::PatMenu, C::VideoWizard})},
        KindCase{14, "KT3 Zeta Management Console", "IP Data",
                 With(With(kFileCommands, kPasswordAndFirmware),
                      {C::ContentButton, C::PatButton, C::ContentMenu, C::PatMenu, C::VideoWizard})},
        KindCase{15, "KT3 Epsilon Management Console (With IP Remapping)", "IP Data",
                 With(With(kFileCommands, kPasswordAndFirmware), {C::IpRemapMenu})}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return "kind" + std::to_string(info.param.kind); });

// Before any detection the title is the Epsilon one, the listed optional and site commands are
// off, and Network and ChangePassword are on.
TEST(MainWindow, CreatedWithTheOptionalCommandsDisabled) {
  const MainWindowSetup setup = InitialSetup();
  EXPECT_EQ(setup.title, "KT3 Epsilon Management Console");
  for (Command off :
       {C::ContentButton, C::PatButton, C::CamButton, C::TrapsButton, C::CaModuleLabel, C::SaveConfiguration,
        C::IpRemapMenu, C::VideoWizard, C::HelpContents, C::DetectLocalReceivers, C::ManageDeviceList}) {
    EXPECT_FALSE(setup.enabled(off)) << CommandLabel(off);
  }
  EXPECT_TRUE(setup.enabled(C::NetworkButton));
  EXPECT_TRUE(setup.enabled(C::ChangePassword));
}

// With no receiver the window is as created, but a receiver can be reached:
// search again, the device list, the guide.
TEST(MainWindow, WithoutReceiverTheWaysToOneStayOpen) {
  const MainWindowSetup created = InitialSetup();
  // Without a receiver the setup equals the initial one, plus the three commands that can lead to
  // a receiver.
  const MainWindowSetup none = SetupWithoutReceiver();
  EXPECT_EQ(none.title, created.title);
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    const Command command = static_cast<Command>(i);
    const bool site =
        command == C::DetectLocalReceivers || command == C::ManageDeviceList || command == C::HelpContents;
    EXPECT_EQ(none.enabled(command), site || created.enabled(command)) << CommandLabel(command);
  }
  // An unknown kind is no receiver the console works with.
  EXPECT_FALSE(SetupForKind(9).enabled(C::DetectLocalReceivers));
}

// Each command appears at most once in the menu bar, with a non-empty label, and 21 distinct
// commands appear in all.
TEST(MainWindow, EveryMenuCommandHasOneEntry) {
  std::set<Command> seen;
  for (const MenuEntry& entry : MenuBarEntries()) {
    EXPECT_TRUE(seen.insert(entry.command).second) << entry.label;
    EXPECT_STRNE(entry.label, "");
  }
  EXPECT_EQ(seen.size(), 21u);
  EXPECT_STREQ(CommandLabel(C::ManageDeviceList), "&Manage Device List...");
  EXPECT_STREQ(CommandLabel(C::LoadWithNetwork), "Load Configuration (with &network settings)");
  EXPECT_STREQ(CommandLabel(C::RebootButton), "Reset KT3");
}

// ---------------------------------------------------------------- reboot

struct OpenSession {
  testing::FakeLibrary library;
  testing::ScriptedUi ui;
  ConsoleSession session{library};
  explicit OpenSession(bool open = true) {
    library.discovered = {testing::Receiver(11)};
    if (open) {
      kt3::ResultCode error = 0;
      session.adopt(library.OpenReceiver(library.discovered[0], 2000, error));
      session.kind = 11;
    }
  }
};

// RunReboot returns true only with an open receiver and result 0. Without a receiver it shows the
// launch error and never calls RebootReceiver; an echo with no reply gives the failure text; 0
// gives the success text with no icon.
TEST(Reboot, ReportsTheReceiversAnswer) {
  struct Case {
    bool open;
    kt3::ResultCode result;
    const char* text;
    const char* title;
    MessageIcon icon;
  };
  const Case cases[] = {
      {false, 0, "No selected device", "ERROR", MessageIcon::Error},
      {true, kt3::kEchoNoReply,
       "Reset device failed. Make sure you are using the right password, and the receiver is accessible from "
       "the "
       "network",
       "Device Reset", MessageIcon::Error},
      {true, 0, "Receiver reboot successfuly", "Device Reset", MessageIcon::None},
  };
  for (const Case& c : cases) {
    OpenSession s(c.open);
    s.library.rebootResult = c.result;
    EXPECT_EQ(RunReboot(s.session, s.ui), c.open && c.result == 0);
    ASSERT_EQ(s.ui.messages.size(), 1u);
    EXPECT_EQ(s.ui.messages[0].text, c.text);
    EXPECT_EQ(s.ui.messages[0].title, c.title);
    EXPECT_EQ(s.ui.messages[0].icon, c.icon);
    EXPECT_EQ(s.library.count("RebootReceiver"), c.open ? 1 : 0);
    if (c.open) {
      EXPECT_EQ(s.ui.busyCalls, 1);  // under the wait cursor, no confirmation first
    }
  }
}

// ---------------------------------------------------------------- about box

TEST(About, Lines) {
  // The version {2, 32, 12, 11, 2009} prints as "2.32 12/11/2009". The next two fields are
  // zero-padded to two digits ({2, 3, 1, 2, 2009} gives "01/02/2009"), while the minor version is
  // not ("2.3").
  const LibraryVersion library{2, 32, 12, 11, 2009};
  AboutLines lines = MakeAboutLines(Release{2, 32}, 0, 0, 12, library);
  EXPECT_EQ(lines.release, "Release 2.32");
  EXPECT_EQ(lines.dspFirmware, "Receiver DSP firmware version ????");
  EXPECT_EQ(lines.caFirmware, "");
  EXPECT_EQ(lines.library, "Communication Library version 2.32 12/11/2009");

  // The DSP version prints in hex. The second version prints its high byte in decimal, then each
  // low-byte nibble in decimal: 0x0123 gives "1.23", and 0x0A4F gives "10.415" from 10, 4 and 15.
  // Kind 12 names it CA firmware; kind 4 names it micro firmware.
  lines = MakeAboutLines(Release{2, 32}, 0x6612, 0x0123, 12, library);
  EXPECT_EQ(lines.dspFirmware, "Receiver DSP firmware version 0x6612");
  EXPECT_EQ(lines.caFirmware, "Receiver CA firmware version 1.23");
  lines = MakeAboutLines(Release{2, 32}, 0x3312, 0x0A4F, 4, library);
  EXPECT_EQ(lines.caFirmware, "Receiver micro firmware version 10.415");
  lines = MakeAboutLines(Release{1, 2}, 0, 0, 0, LibraryVersion{2, 3, 1, 2, 2009});
  EXPECT_EQ(lines.library, "Communication Library version 2.3 01/02/2009");
}

// The session overload takes the kind from session.kind (6 here, not the opened kind 11) and the
// version from the library. 0x0101 gives "1.01".
TEST(About, SessionLinesUseTheLoginKindAndTheLibraryVersion) {
  OpenSession s;
  s.session.kind = 6;
  const AboutLines lines = MakeAboutLines(s.session, 0x3412, 0x0101);
  EXPECT_EQ(lines.caFirmware, "Receiver micro firmware version 1.01");
  EXPECT_EQ(lines.library, "Communication Library version 2.32 12/11/2009");
  const Release release = ConsoleRelease();
  EXPECT_EQ(lines.release, "Release " + std::to_string(release.major) + "." + std::to_string(release.minor));
}

// ---------------------------------------------------------------- placement

TEST(Placement, CentredWithRoomForThePane) {
  struct Case {
    int sw, sh, ww, wh, x, y;
  };
  const Case cases[] = {
      {1920, 1080, 700, 200, 610, 240},  // (1080 - 599) / 2
      {600, 1080, 700, 200, 5, 240},     // wider than the screen
      {1920, 150, 700, 200, 610, 5},     // taller than the screen
      {1024, 500, 700, 200, 162, 5},     // too low for the pane: kept on screen
  };
  for (const Case& c : cases) {
    const WindowPosition p = PlaceMainWindow(c.sw, c.sh, c.ww, c.wh);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
  }
}

// Nine fixed entries, all enabled; the reboot entry names KT3 Theta whatever kind is open.
TEST(TrayMenu, EntriesDoNotDependOnTheKind) {
  const auto& entries = TrayMenuEntries();
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_STREQ(entries[0].label, "&Open Management Console");
  EXPECT_STREQ(entries[1].label, "&Detect Local Receivers");
  EXPECT_STREQ(entries[2].label, "&Manage Device List...");
  EXPECT_STREQ(entries[6].label, "&Reboot KT3 Theta");
  for (const TrayMenuEntry& entry : entries) EXPECT_TRUE(entry.enabled) << entry.label;
}

// Every command does what its label says, from a button, the menu bar or the
// notification area alike.
TEST(CommandTable, EachCommandRunsOneAction) {
  using A = CommandAction;
  using E = EditorId;
  struct Case {
    Command command;
    A action;
    E editor;
    bool withNetwork;
    bool deviceLine;
  };
  const Case cases[] = {
      {C::NetworkButton, A::OpenEditor, E::Network, false, true},
      {C::NetworkMenu, A::OpenEditor, E::Network, false, true},
      {C::SatelliteButton, A::OpenEditor, E::Satellite, false, false},
      {C::SatelliteMenu, A::OpenEditor, E::Satellite, false, false},
      {C::IpDataButton, A::OpenEditor, E::IpData, false, false},
      {C::IpDataMenu, A::OpenEditor, E::IpData, false, false},
      {C::ContentButton, A::OpenEditor, E::Content, false, false},
      {C::ContentMenu, A::OpenEditor, E::Content, false, false},
      {C::PatButton, A::OpenEditor, E::Pat, false, false},
      {C::PatMenu, A::OpenEditor, E::Pat, false, false},
      {C::CamButton, A::OpenEditor, E::Cam, false, false},
      {C::CamMenu, A::OpenEditor, E::Cam, false, false},
      {C::TrapsButton, A::OpenEditor, E::Traps, false, false},
      {C::TrapMenu, A::OpenEditor, E::Traps, false, false},
      {C::IpRemapMenu, A::OpenEditor, E::IpRemap, false, false},
      {C::VideoWizard, A::OpenEditor, E::VideoWizard, false, false},
      {C::ChangePassword, A::OpenEditor, E::Password, false, false},
      {C::ChangeFirmware, A::OpenEditor, E::Firmware, false, false},
      {C::SaveConfiguration, A::SaveConfiguration, E::SaveConfiguration, false, false},
      {C::LoadWithoutNetwork, A::LoadConfiguration, E::LoadConfiguration, false, true},
      {C::LoadWithNetwork, A::LoadConfiguration, E::LoadConfiguration, true, true},
      {C::RebootButton, A::Reboot, E::None, false, false},
      {C::RebootMenu, A::Reboot, E::None, false, false},
      {C::Exit, A::Exit, E::None, false, false},
      {C::MinimizeToTray, A::MinimizeToTray, E::None, false, false},
      {C::AboutMenu, A::About, E::None, false, false},
      {C::DetectLocalReceivers, A::DetectReceivers, E::None, false, false},
      {C::ManageDeviceList, A::ManageDeviceList, E::None, false, false},
      {C::HelpContents, A::HelpContents, E::None, false, false},
      {C::CaModuleLabel, A::Nothing, E::None, false, false},
  };
  for (const Case& c : cases) {
    const CommandRule rule = RuleFor(c.command);
    SCOPED_TRACE(CommandLabel(c.command));
    EXPECT_EQ(rule.action, c.action);
    EXPECT_EQ(rule.launch.editor, c.editor);
    EXPECT_EQ(rule.launch.withNetwork, c.withNetwork);
    EXPECT_EQ(rule.showsDeviceLine, c.deviceLine);
    EXPECT_EQ(EditorFor(c.command).editor, c.editor);
  }

  struct TrayCase {
    TrayCommand command;
    A action;
    E editor;
  };
  // Exit from the tray maps to ExitFromTray, which is kept apart from the menu's Exit.
  const TrayCase tray[] = {
      {TrayCommand::OpenConsole, A::OpenConsole, E::None},
      {TrayCommand::DetectLocalReceivers, A::DetectReceivers, E::None},
      {TrayCommand::ManageDeviceList, A::ManageDeviceList, E::None},
      {TrayCommand::Network, A::OpenEditor, E::Network},
      {TrayCommand::Content, A::OpenEditor, E::Content},
      {TrayCommand::Satellite, A::OpenEditor, E::Satellite},
      {TrayCommand::Reboot, A::Reboot, E::None},
      {TrayCommand::Exit, A::ExitFromTray, E::None},
      {TrayCommand::About, A::About, E::None},
  };
  // The table must cover every tray entry, so a new tray entry needs a row here.
  ASSERT_EQ(std::size(tray), TrayMenuEntries().size());
  for (const TrayCase& c : tray) {
    const CommandRule rule = RuleFor(c.command);
    EXPECT_EQ(rule.action, c.action) << static_cast<int>(c.command);
    EXPECT_EQ(rule.launch.editor, c.editor) << static_cast<int>(c.command);
  }
  // The tray's Network command shows the device line, like NetworkButton and NetworkMenu.
  EXPECT_TRUE(RuleFor(TrayCommand::Network).showsDeviceLine);
}

}  // namespace
}  // namespace kt3console
