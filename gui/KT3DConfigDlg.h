// SPDX-License-Identifier: Apache-2.0
// The main window: picture buttons, live indicators, menus, the notification
// icon and the extended status pane. It binds widgets to the console core's
// models; the rules (titles, enabled commands, the tick, the login) live there.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <array>
#include <chrono>
#include <map>
#include <memory>

#include "DeviceListDlg.h"
#include "EditorLauncher.h"
#include "ExtraStatusWnd.h"
#include "HelpWindow.h"
#include "SignalHistoryDlg.h"
#include "kt3console/about.h"
#include "kt3console/detection.h"
#include "kt3console/main_window_model.h"
#include "kt3console/poller.h"
#include "kt3console/session.h"
#include "kt3console/site_watch.h"
#include "kt3console/status_monitor.h"
#include "kt3console/switching.h"

class QAbstractButton;
class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace kt3gui {

class CAboutDlg;

class CPictureButton;
class QtUi;

class CKT3DConfigDlg : public QMainWindow {
  Q_OBJECT
 public:
  CKT3DConfigDlg(kt3console::ConsoleSession& session, QtUi& ui, kt3console::StatusPoller& poller,
                 kt3::Clock* clock = nullptr, QWidget* parent = nullptr);
  ~CKT3DConfigDlg() override;

  // Runs the detection with the window hidden and acts on its outcome.
  kt3console::DetectionOutcome start();

  // The end of the program: stop the poller, close the handle, remove the
  // notification icon, close the window. Runs once.
  void endProgram();
  bool ended() const { return ended_; }

  // For the tests and the screenshot tour.
  kt3console::ConsoleSession& session() const { return session_; }
  QAbstractButton* button(kt3console::Command command) const;
  QAction* action(kt3console::Command command) const;
  const kt3console::IndicatorState& indicators() const { return monitor_.state(); }
  QLabel* ledPicture(int index) const { return leds_[static_cast<std::size_t>(index)]; }
  kt3console::Led ledColour(int index) const { return ledColours_[static_cast<std::size_t>(index)]; }
  CExtraStatusWnd* extendedPane() const { return pane_; }
  QToolButton* arrowButton() const { return arrow_; }
  QSystemTrayIcon* trayIcon() const { return tray_; }
  QMenu* trayMenu() const { return trayMenu_; }
  void toggleExtendedPane();
  void showAbout();
  // What the command opens (an editor, the password change, ...), by the launch rule.
  void openEditor(kt3console::Command command);
  void minimizeToTray();
  void openFromTray();
  // "Change &Firmware": the launch rule, then "Firmware Load".
  void changeFirmware();
  // "Signal History": one non-modal window, raised when already open.
  void openSignalHistory();
  CSignalHistoryDlg* signalHistoryWindow() const { return history_; }
  QAction* signalHistoryAction() const { return historyAction_; }
  const kt3console::SignalHistory& signalHistory() const { return monitor_.history(); }

  // "&Detect Local Receivers": the search and the choice again.
  void detectReceivers();
  // A receiver picked in the device list.
  void switchTo(const kt3::DeviceInfo& receiver, kt3console::OpenWay way);
  // "&Manage Device List...": one window, raised when already open.
  void openDeviceList();
  CDeviceListDlg* deviceListWindow() const { return deviceList_.get(); }
  // "&Contents": one help window, raised when already open.
  void openHelp();
  CHelpWindow* helpWindow() const { return help_.get(); }
  kt3console::SiteWatch& siteWatch() { return watch_; }
  // Where the device list keeps its receivers; before the first opening.
  void setReceiverStoreFile(const QString& fileName);
  // The waits of opening and reachability (tests shorten them).
  void setTiming(const kt3console::ConsoleTiming& timing) { timing_ = timing; }

 signals:
  // Emitted after each 400 ms tick has been painted.
  void indicatorsPainted();
  // A switch ended (whatever its outcome).
  void receiverChanged(kt3console::SwitchOutcome outcome);

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void buildButtons(QWidget* central, QVBoxLayout* layout);
  void buildIndicators(QWidget* central, QVBoxLayout* layout);
  void buildBottomLine(QWidget* central, QVBoxLayout* layout);
  void buildMenus();
  void buildTray();
  void applySetup(const kt3console::MainWindowSetup& setup);
  void activate();
  void afterSwitch(kt3console::SwitchOutcome outcome);
  void stopPollerForSwitch();
  // Receivers heard since the search began, for its live list.
  kt3console::HeardReceivers heardFrom(std::chrono::steady_clock::time_point since);
  // The watch runs while a search runs or the device list is open.
  void releaseWatch();
  void rememberReceiverInUse();
  void placeWindow();
  void tick();
  void paint(const kt3console::IndicatorState& state);
  void runCommand(kt3console::Command command);
  void runTrayCommand(kt3console::TrayCommand command);
  // Runs what the command table says a command does.
  void run(const kt3console::CommandRule& rule);
  void reboot();
  void hideWithPane();
  bool trayAvailable() const;
  void notify(const kt3console::LockNotice& notice);

  kt3console::ConsoleSession& session_;
  QtUi& ui_;
  kt3console::StatusPoller& poller_;
  kt3console::StatusMonitor monitor_;
  EditorLauncher launcher_;

  std::map<kt3console::Command, QAbstractButton*> buttons_;
  std::map<kt3console::Command, QAction*> actions_;
  QGroupBox* ipDataGroup_ = nullptr;
  QLineEdit* selectedDevice_ = nullptr;
  std::array<QLabel*, 5> leds_{};
  std::array<kt3console::Led, 5> ledColours_{};
  QLabel* caModuleLabel_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* overRange_ = nullptr;
  QLabel* strength_ = nullptr;
  QLabel* codeRate_ = nullptr;
  QLabel* vber_ = nullptr;
  QLabel* uncorrectables_ = nullptr;
  QLabel* frequency_ = nullptr;
  QLabel* symbolRate_ = nullptr;
  QLabel* cnrLabel_ = nullptr;
  QLabel* cnr_ = nullptr;
  QToolButton* arrow_ = nullptr;
  QPointer<CExtraStatusWnd> pane_;
  QPointer<CSignalHistoryDlg> history_;
  QAction* historyAction_ = nullptr;

  QSystemTrayIcon* tray_ = nullptr;
  QMenu* trayMenu_ = nullptr;
  kt3console::TrayIcon trayShown_ = kt3console::TrayIcon::Grey;
  QTimer* tickTimer_ = nullptr;
  bool ended_ = false;
  bool placed_ = false;
  bool switching_ = false;

  kt3console::ConsoleTiming timing_;
  kt3console::SiteWatch watch_;
  std::unique_ptr<ReceiverStore> store_;
  std::unique_ptr<kt3console::DeviceList> devices_;
  std::unique_ptr<CDeviceListDlg> deviceList_;
  std::unique_ptr<CHelpWindow> help_;
};

}  // namespace kt3gui
