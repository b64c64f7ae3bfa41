// SPDX-License-Identifier: Apache-2.0
// The main window without widgets: its title and which commands are enabled
// for the receiver's kind, the texts of its menus and buttons, the reboot
// command, the about box lines and the window placement.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "kt3console/session.h"
#include "kt3console/ui.h"

namespace kt3console {

enum class Command {
  // Buttons and the one label whose state follows the kind.
  NetworkButton,
  SatelliteButton,
  IpDataButton,
  ContentButton,
  PatButton,
  CamButton,
  TrapsButton,
  RebootButton,
  CaModuleLabel,
  // "&File"
  SaveConfiguration,
  LoadWithoutNetwork,
  LoadWithNetwork,
  ChangePassword,
  ChangeFirmware,
  Exit,
  // "&Control"
  DetectLocalReceivers,
  ManageDeviceList,
  NetworkMenu,
  SatelliteMenu,
  IpDataMenu,
  IpRemapMenu,
  ContentMenu,
  PatMenu,
  CamMenu,
  TrapMenu,
  RebootMenu,
  MinimizeToTray,
  VideoWizard,
  // "&Help"
  HelpContents,
  AboutMenu,
  Count
};

inline constexpr std::size_t kCommandCount = static_cast<std::size_t>(Command::Count);

struct MainWindowSetup {
  std::string title;
  std::string ipDataGroupLabel;  // "IP Data", or "Data" for kind 6
  std::bitset<kCommandCount> enabledSet;

  bool enabled(Command command) const { return enabledSet.test(static_cast<std::size_t>(command)); }
  void enable(Command command, bool on = true) { enabledSet.set(static_cast<std::size_t>(command), on); }
};

// The window as created, before a receiver is logged in.
MainWindowSetup InitialSetup();
// After login: title and enabled commands by kind.
MainWindowSetup SetupForKind(unsigned kind);
// With no receiver (after "Device Open Failed!", or when going back after a
// failed switch failed too): the window as created, but the ways to reach a
// receiver stay open.
MainWindowSetup SetupWithoutReceiver();

// What a command opens. The GUI's launcher has one row per editor; the choice
// of editor for a command is made here, in the command table below.
enum class EditorId {
  None,
  Network,
  Satellite,
  IpData,
  Content,
  Pat,
  Cam,
  Traps,
  IpRemap,
  VideoWizard,
  Password,
  Firmware,
  SaveConfiguration,
  LoadConfiguration,
};
struct EditorLaunch {
  EditorId editor = EditorId::None;
  bool withNetwork = false;  // the load that also applies the NETWORK section
};
EditorLaunch EditorFor(Command command);

enum class MenuName { None, File, Control, Help };
struct MenuEntry {
  Command command;
  MenuName menu;
  const char* label;
};
// The menu bar entries in display order ("&File", "&Control", "&Help").
const std::vector<MenuEntry>& MenuBarEntries();
// A separator goes before this entry (between the families of entries).
bool SeparatorBefore(Command command);
const char* MenuTitle(MenuName menu);
// Menu text of a menu command, tooltip of a button, text of the label.
const char* CommandLabel(Command command);

// The notification-area menu; it does not depend on the kind.
enum class TrayCommand {
  OpenConsole,
  DetectLocalReceivers,
  ManageDeviceList,
  Network,
  Content,
  Satellite,
  Reboot,
  Exit,
  About
};
struct TrayMenuEntry {
  TrayCommand command;
  const char* label;
  bool enabled;
};
const std::vector<TrayMenuEntry>& TrayMenuEntries();

// What a menu entry, button or notification-area entry does. Which command
// does what is decided once, here; the window only runs the kind of action.
enum class CommandAction {
  Nothing,            // a label, or what comes with later releases
  OpenEditor,         // the launch rule, then the editor in `launch`
  SaveConfiguration,  // the configuration file save
  LoadConfiguration,  // the load; `launch.withNetwork` with the NETWORK section
  Reboot,
  Exit,          // the window closes (which ends the program)
  ExitFromTray,  // the window closes when shown, else the program ends
  MinimizeToTray,
  OpenConsole,  // the window comes back from the notification area
  About,
  DetectReceivers,   // the search and the choice again, to switch receivers
  ManageDeviceList,  // the window of every receiver of the site
  HelpContents,      // the console's user guide
};
struct CommandRule {
  CommandAction action = CommandAction::Nothing;
  EditorLaunch launch{};
  // The receiver's address may have moved: the selected-device line is
  // shown again afterwards (after an editor, only when it succeeded).
  bool showsDeviceLine = false;
};
CommandRule RuleFor(Command command);
CommandRule RuleFor(TrayCommand command);

inline constexpr const char* kTrayTooltip = "Talvex Management Console";
inline constexpr const char* kSystemMenuAbout = "&About KT3 Theta Management Console...";
inline constexpr const char* kGroupInterfaces = "Interfaces";
inline constexpr const char* kGroupIpData = "IP Data";
inline constexpr const char* kGroupData = "Data";
inline constexpr const char* kGroupAv = "A / V";
inline constexpr const char* kGroupControl = "Control";
inline constexpr const char* kGroupSignalStrength = "Signal Strength";
inline constexpr const char* kSelectedDeviceLabel = "Selected Device  ";
inline constexpr const char* kLedStatus = "Status";
inline constexpr const char* kLedSignal = "Signal";
inline constexpr const char* kLedData = "Data";
inline constexpr const char* kLedCaModule = "CA Module";
inline constexpr const char* kLedLnb = "LNB";
inline constexpr const char* kCodeRateLabel = "Viterbi Code Rate";
inline constexpr const char* kVberLabel = "VBER";
inline constexpr const char* kUncorrectablesLabel = "Uncorrectables";
inline constexpr const char* kResetLabel = "Reset";
inline constexpr const char* kFrequencyLabel = "Carr. Freq.";
inline constexpr const char* kFrequencyUnit = "MHz";
inline constexpr const char* kSymbolRateLabel = "Sym. Rate";
inline constexpr const char* kSymbolRateUnit = "Msps";
inline constexpr const char* kCnrLabel = "CNR";

// The reboot command: launch rule, then RebootReceiver under the wait cursor,
// then its message. Returns true when the receiver accepted it.
bool RunReboot(ConsoleSession& session, Ui& ui);

// Where the main window goes once it is first shown; leaves room below it for
// the extended status pane.
struct WindowPosition {
  int x = 0;
  int y = 0;
};
WindowPosition PlaceMainWindow(int screenWidth, int screenHeight, int windowWidth, int windowHeight);

}  // namespace kt3console
