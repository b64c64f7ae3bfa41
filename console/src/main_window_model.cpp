// SPDX-License-Identifier: Apache-2.0
#include "kt3console/main_window_model.h"

#include "kt3console/editor_conventions.h"

namespace kt3console {
namespace {

constexpr const char* kRebootTitle = "Device Reset";
constexpr const char* kRebootFailed =
    "Reset device failed. Make sure you are using the right password, and the receiver is accessible from "
    "the "
    "network";
// Shown by RunReboot in its failure and success message boxes under kRebootTitle.
constexpr const char* kRebootDone = "Receiver reboot successfuly";

// The window is created with this title and replaced after login.
constexpr const char* kInitialTitle = "KT3 Epsilon Management Console";

// Space kept free below the main window for the extended status pane.
constexpr int kPaneAllowance = 399;
// Used as the position when the window is larger than the screen, and as the lowest y allowed.
constexpr int kScreenMargin = 5;

// InitialSetup turns these three off; kinds that work with configuration files turn them back on
// together.
void EnableSaveAndLoads(MainWindowSetup& setup) {
  setup.enable(Command::SaveConfiguration);
  setup.enable(Command::LoadWithoutNetwork);
  setup.enable(Command::LoadWithNetwork);
}

}  // namespace

// set() turns every command on, then the kind-specific ones are switched off. Commands not in the
// list, such as Exit, Network, Satellite, IP Data, Reboot, Change Password and Change Firmware,
// start enabled for every kind.
MainWindowSetup InitialSetup() {
  MainWindowSetup setup;
  setup.title = kInitialTitle;
  setup.ipDataGroupLabel = kGroupIpData;
  setup.enabledSet.set();
  for (Command off : {Command::ContentButton, Command::PatButton, Command::CamButton, Command::TrapsButton,
                      Command::CaModuleLabel, Command::SaveConfiguration, Command::LoadWithoutNetwork,
                      Command::LoadWithNetwork, Command::DetectLocalReceivers, Command::ManageDeviceList,
                      Command::IpRemapMenu, Command::ContentMenu, Command::PatMenu, Command::CamMenu,
                      Command::TrapMenu, Command::VideoWizard, Command::HelpContents}) {
    setup.enable(off, false);
  }
  return setup;
}

namespace {

// Going to another receiver, the list of the site and the guide do not depend
// on the receiver in use.
void EnableSiteCommands(MainWindowSetup& setup) {
  // Turned on by SetupWithoutReceiver, and by SetupForKind for accepted kinds.
  setup.enable(Command::DetectLocalReceivers);
  setup.enable(Command::ManageDeviceList);
  setup.enable(Command::HelpContents);
}

}  // namespace

// InitialSetup plus the site commands, with none of the kind-specific commands enabled.
MainWindowSetup SetupWithoutReceiver() {
  MainWindowSetup setup = InitialSetup();
  EnableSiteCommands(setup);
  return setup;
}

// Every kind starts from InitialSetup and only adds or removes commands. Site commands depend on
// IsAcceptedKind, not on the switch, so a kind accepted there but not listed here gets them with
// the initial title.
MainWindowSetup SetupForKind(unsigned kind) {
  MainWindowSetup setup = InitialSetup();
  if (IsAcceptedKind(kind)) EnableSiteCommands(setup);
  switch (kind) {
    case kt3::kKindGamma:
    case kt3::kKindDelta:
      // Gamma and Delta keep the configuration files but lose password and firmware changes, the
      // only kinds here to do so; Delta also relabels the IP data group.
      setup.title = kind == kt3::kKindGamma ? "KT3 Gamma Management Console" : "KT3 Delta Management Console";
      EnableSaveAndLoads(setup);
      setup.enable(Command::ChangePassword, false);
      setup.enable(Command::ChangeFirmware, false);
      if (kind == kt3::kKindDelta) setup.ipDataGroupLabel = kGroupData;
      break;
    case kt3::kKindTheta:
      setup.title = "KT3 Theta Management Console";
      setup.enable(Command::CamButton);
      setup.enable(Command::CaModuleLabel);
      setup.enable(Command::CamMenu);
      EnableSaveAndLoads(setup);
      break;
    // Kappa gets only its title: no configuration files and no content, PAT or CAM commands.
    case kt3::kKindKappa:
      setup.title = "KT3 Kappa Management Console";
      break;
    case kt3::kKindEpsilon:
      // Same title as the window is created with; only the configuration commands change.
      setup.title = "KT3 Epsilon Management Console";
      EnableSaveAndLoads(setup);
      break;
    case kt3::kKindIota:
      setup.title = "KT3 Iota Management Console";
      // Iota enables every content, PAT and CAM command, but not the Traps button or menu, which
      // no kind enables here.
      for (Command on :
           {Command::ContentButton, Command::PatButton, Command::CamButton, Command::CaModuleLabel,
            Command::ContentMenu, Command::PatMenu, Command::CamMenu, Command::VideoWizard}) {
        setup.enable(on);
      }
      EnableSaveAndLoads(setup);
      break;
    case kt3::kKindLambda:
    case kt3::kKindZeta:
      // Lambda and Zeta share the content and PAT commands without CAM; only Zeta can save and
      // load configurations.
      setup.title =
          kind == kt3::kKindLambda ? "KT3 Lambda Management Console" : "KT3 Zeta Management Console";
      for (Command on : {Command::ContentButton, Command::PatButton, Command::ContentMenu, Command::PatMenu,
                         Command::VideoWizard}) {
        setup.enable(on);
      }
      if (kind == kt3::kKindZeta) EnableSaveAndLoads(setup);
      break;
    case kt3::kKindSigma:
      // The one kind that enables IpRemapMenu.
      setup.title = "KT3 Epsilon Management Console (With IP Remapping)";
      EnableSaveAndLoads(setup);
      setup.enable(Command::IpRemapMenu);
      break;
    default:
      break;  // not an accepted kind: the window stays as created
  }
  return setup;
}

// A function-local static, built once on first call and shared; CommandLabel also searches it to
// find labels.
const std::vector<MenuEntry>& MenuBarEntries() {
  static const std::vector<MenuEntry> entries = {
      {Command::SaveConfiguration, MenuName::File, "&Save Configuration"},
      {Command::LoadWithoutNetwork, MenuName::File, "&Load Configuration (without network settings)"},
      {Command::LoadWithNetwork, MenuName::File, "Load Configuration (with &network settings)"},
      {Command::ChangePassword, MenuName::File, "Change &Password"},
      {Command::ChangeFirmware, MenuName::File, "Change &Firmware"},
      {Command::Exit, MenuName::File, "E&xit"},
      {Command::DetectLocalReceivers, MenuName::Control, "&Detect Local Receivers"},
      {Command::ManageDeviceList, MenuName::Control, "&Manage Device List..."},
      {Command::NetworkMenu, MenuName::Control, "&Network Configuration..."},
      {Command::SatelliteMenu, MenuName::Control, "&Satellite Configuration..."},
      {Command::IpDataMenu, MenuName::Control, "&IP Data Configuration..."},
      {Command::IpRemapMenu, MenuName::Control, "&IP Re-Mapping..."},
      {Command::ContentMenu, MenuName::Control, "A/&V Content Configuration..."},
      {Command::PatMenu, MenuName::Control, "&PAT Configuration..."},
      {Command::CamMenu, MenuName::Control, "C&AM Configuration..."},
      {Command::TrapMenu, MenuName::Control, "&Trap Configuration..."},
      {Command::RebootMenu, MenuName::Control, "&Reboot"},
      {Command::MinimizeToTray, MenuName::Control, "&Minimize to tray"},
      {Command::VideoWizard, MenuName::Control, "&Video Wizard"},
      {Command::HelpContents, MenuName::Help, "&Contents"},
      {Command::AboutMenu, MenuName::Help, "&About KT3 Management Console"},
  };
  return entries;
}

// MenuName::None, and any value outside the enum, give an empty string.
const char* MenuTitle(MenuName menu) {
  switch (menu) {
    case MenuName::File:
      return "&File";
    case MenuName::Control:
      return "&Control";
    case MenuName::Help:
      return "&Help";
    case MenuName::None:
      break;
  }
  return "";
}

// Buttons with their own text are answered first; any other command takes its label from
// MenuBarEntries, e.g. Command::Exit gives "E&xit". A command found in neither gives an empty
// string.
const char* CommandLabel(Command command) {
  switch (command) {
    case Command::NetworkButton:
      return "Network Configuration";
    case Command::ContentButton:
      return "Content Configuration";
    case Command::SatelliteButton:
      return "Satellite Configuration";
    case Command::CamButton:
      return "CAM Configuration";
    case Command::RebootButton:
      return "Reset KT3";
    case Command::CaModuleLabel:
      return kLedCaModule;
    case Command::IpDataButton:
    case Command::PatButton:
    case Command::TrapsButton:
      return "";  // these buttons have no tooltip
    default:
      break;
  }
  for (const MenuEntry& entry : MenuBarEntries()) {
    if (entry.command == command) return entry.label;
  }
  return "";
}

// Built once like MenuBarEntries; RuleFor(TrayCommand) gives each entry its action.
const std::vector<TrayMenuEntry>& TrayMenuEntries() {
  static const std::vector<TrayMenuEntry> entries = {
      {TrayCommand::OpenConsole, "&Open Management Console", true},
      {TrayCommand::DetectLocalReceivers, "&Detect Local Receivers", true},
      {TrayCommand::ManageDeviceList, "&Manage Device List...", true},
      {TrayCommand::Network, "&Network Configuration...", true},
      {TrayCommand::Content, "&Content Configuration...", true},
      {TrayCommand::Satellite, "&Satellite Configuration...", true},
      {TrayCommand::Reboot, "&Reboot KT3 Theta", true},
      {TrayCommand::Exit, "&Exit", true},
      {TrayCommand::About, "&About KT3 Theta Management Console", true},
  };
  return entries;
}

// Returns false with no message of its own when LinkForCommand gives no link. result starts at
// kFailure, so only a kSuccess from RebootReceiver inside runBusy counts as success.
bool RunReboot(ConsoleSession& session, Ui& ui) {
  ReceiverLink* link = LinkForCommand(session, ui);
  if (link == nullptr) return false;
  kt3::ResultCode result = kt3::kFailure;
  ui.runBusy([&] { result = link->RebootReceiver(); });
  if (result != kt3::kSuccess) {
    ui.message(kRebootFailed, kRebootTitle, MessageIcon::Error);
    return false;
  }
  ui.message(kRebootDone, kRebootTitle, MessageIcon::None);
  return true;
}

// Centres horizontally, and vertically centres the window plus kPaneAllowance. For a 1920x1080
// screen and an 800x500 window: x = (1920-800)/2 = 560 and y = (1080-899)/2 = 90. On an 800-high
// screen y = -99/2 = -49, which the clamp raises to 5.
WindowPosition PlaceMainWindow(int screenWidth, int screenHeight, int windowWidth, int windowHeight) {
  WindowPosition position;
  position.x = windowWidth > screenWidth ? kScreenMargin : (screenWidth - windowWidth) / 2;
  position.y =
      windowHeight > screenHeight ? kScreenMargin : (screenHeight - (windowHeight + kPaneAllowance)) / 2;
  // On a screen too low for the pane allowance the formula goes negative and
  // would put the title bar out of reach.
  if (position.y < kScreenMargin) position.y = kScreenMargin;
  return position;
}

namespace {

struct CommandTableEntry {
  Command command;
  CommandRule rule;
};

// Shorthand for a rule that opens an editor; only the Network commands pass showsDeviceLine as
// true.
CommandRule Editor(EditorId editor, bool showsDeviceLine = false) {
  return {CommandAction::OpenEditor, {editor}, showsDeviceLine};
}

// Every command that does something; the CA Module label does nothing.
const std::vector<CommandTableEntry>& CommandTable() {
  // RuleFor takes the first match for a command. The two load commands differ only in the second
  // field of the launch, which is true for LoadWithNetwork.
  static const std::vector<CommandTableEntry> table = {
      {Command::NetworkButton, Editor(EditorId::Network, true)},
      {Command::NetworkMenu, Editor(EditorId::Network, true)},
      {Command::SatelliteButton, Editor(EditorId::Satellite)},
      {Command::SatelliteMenu, Editor(EditorId::Satellite)},
      {Command::IpDataButton, Editor(EditorId::IpData)},
      {Command::IpDataMenu, Editor(EditorId::IpData)},
      {Command::ContentButton, Editor(EditorId::Content)},
      {Command::ContentMenu, Editor(EditorId::Content)},
      {Command::PatButton, Editor(EditorId::Pat)},
      {Command::PatMenu, Editor(EditorId::Pat)},
      {Command::CamButton, Editor(EditorId::Cam)},
      {Command::CamMenu, Editor(EditorId::Cam)},
      {Command::TrapsButton, Editor(EditorId::Traps)},
      {Command::TrapMenu, Editor(EditorId::Traps)},
      {Command::IpRemapMenu, Editor(EditorId::IpRemap)},
      {Command::VideoWizard, Editor(EditorId::VideoWizard)},
      {Command::ChangePassword, Editor(EditorId::Password)},
      {Command::ChangeFirmware, Editor(EditorId::Firmware)},
      {Command::SaveConfiguration, {CommandAction::SaveConfiguration, {EditorId::SaveConfiguration}}},
      {Command::LoadWithoutNetwork, {CommandAction::LoadConfiguration, {EditorId::LoadConfiguration}, true}},
      {Command::LoadWithNetwork,
       {CommandAction::LoadConfiguration, {EditorId::LoadConfiguration, true}, true}},
      {Command::RebootButton, {CommandAction::Reboot}},
      {Command::RebootMenu, {CommandAction::Reboot}},
      {Command::Exit, {CommandAction::Exit}},
      {Command::MinimizeToTray, {CommandAction::MinimizeToTray}},
      {Command::AboutMenu, {CommandAction::About}},
      {Command::DetectLocalReceivers, {CommandAction::DetectReceivers}},
      {Command::ManageDeviceList, {CommandAction::ManageDeviceList}},
      {Command::HelpContents, {CommandAction::HelpContents}},
  };
  return table;
}

}  // namespace

// Linear search of CommandTable; a command not in it, like CaModuleLabel, gets the default
// CommandRule built by {}.
CommandRule RuleFor(Command command) {
  for (const CommandTableEntry& entry : CommandTable())
    if (entry.command == command) return entry.rule;
  return {};
}

// Tray items reuse the menu rules where one exists, so they open the same editors. Exit maps to
// ExitFromTray rather than Exit, and OpenConsole exists only in the tray. The final return covers
// values outside the enum.
CommandRule RuleFor(TrayCommand command) {
  switch (command) {
    case TrayCommand::OpenConsole:
      return {CommandAction::OpenConsole};
    case TrayCommand::DetectLocalReceivers:
      return RuleFor(Command::DetectLocalReceivers);
    case TrayCommand::ManageDeviceList:
      return RuleFor(Command::ManageDeviceList);
    case TrayCommand::Network:
      return RuleFor(Command::NetworkMenu);
    case TrayCommand::Content:
      return RuleFor(Command::ContentMenu);
    case TrayCommand::Satellite:
      return RuleFor(Command::SatelliteMenu);
    case TrayCommand::Reboot:
      return {CommandAction::Reboot};
    case TrayCommand::Exit:
      return {CommandAction::ExitFromTray};
    case TrayCommand::About:
      return {CommandAction::About};
  }
  return {};
}

// For commands such as Reboot or Exit, the launch is the default one from their rule.
EditorLaunch EditorFor(Command command) { return RuleFor(command).launch; }

// Marks where a new group starts: before Exit, Change Password, Network Configuration, Reboot and
// About; every other command gives false.
bool SeparatorBefore(Command command) {
  switch (command) {
    case Command::Exit:
    case Command::ChangePassword:
    case Command::NetworkMenu:
    case Command::RebootMenu:
    case Command::AboutMenu:
      return true;
    default:
      return false;
  }
}

}  // namespace kt3console
