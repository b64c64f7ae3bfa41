// SPDX-License-Identifier: Apache-2.0
#include "KT3DConfigDlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "AboutDlg.h"
#include "BusyCall.h"
#include "ExtraStatusWnd.h"
#include "Pictures.h"
#include "QtUi.h"
#include "Text.h"
#include "kt3console/config_commands.h"
#include "kt3console/editor_conventions.h"
#include "widgets/PictureButton.h"

namespace kt3gui {

using namespace kt3console;

namespace {

// Captions under the button pictures.
constexpr const char* kCaptionNetwork = "Network";
constexpr const char* kCaptionSatellite = "Satellite";
constexpr const char* kCaptionIpData = "IP Data";
constexpr const char* kCaptionContent = "Content";
constexpr const char* kCaptionPat = "PAT";
constexpr const char* kCaptionCam = "CAM";
constexpr const char* kCaptionTraps = "Traps";
constexpr const char* kCaptionReboot = "Reboot";

// The edge in pixels of each square LED picture.
constexpr int kLedEdge = 18;
constexpr int kPlaceDelayMs = 10;
// The delay before endProgram when detection ends the program, so start() returns first.
constexpr int kEndDelayMs = 3;

// The order of the LED row.
constexpr std::array<const char*, 5> kLedLabels = {kLedStatus, kLedSignal, kLedData, kLedCaModule, kLedLnb};

// The picture name for each LED colour; Grey, and any value outside the enum, falls through to
// grey.
QString ledPictureName(Led colour) {
  switch (colour) {
    case Led::Red:
      return "led_red";
    case Led::Yellow:
      return "led_yellow";
    case Led::Green:
      return "led_green";
    case Led::Grey:
      break;
  }
  return "led_grey";
}

QString trayPictureName(TrayIcon colour) {
  switch (colour) {
    case TrayIcon::Red:
      return "tray_red";
    case TrayIcon::Yellow:
      return "tray_yellow";
    case TrayIcon::Green:
      return "tray_green";
    case TrayIcon::Grey:
      break;
  }
  return "tray_grey";
}

// A value of the bottom line: a small sunken field.
QLabel* valueField(QWidget* parent, int minimumWidth) {
  // A sunken, centred, mouse-selectable label; its Window colour is set to Base and auto-filled,
  // so it paints like a read-only text field.
  auto* value = new QLabel(parent);
  value->setFrameShape(QFrame::StyledPanel);
  value->setFrameShadow(QFrame::Sunken);
  value->setAlignment(Qt::AlignCenter);
  value->setMinimumWidth(minimumWidth);
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPalette pal = value->palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Base));
  value->setPalette(pal);
  value->setAutoFillBackground(true);
  return value;
}

// setText is skipped when the text is unchanged, which avoids a repaint and relayout on every
// tick.
void setTextIfChanged(QLabel* label, const std::string& text) {
  const QString value = qs(text);
  if (label->text() != value) label->setText(value);
}

}  // namespace

// Builds every widget, applies the initial setup and paints the monitor's starting state. The tick
// timer is only created here; it starts in activate or afterSwitch.
CKT3DConfigDlg::CKT3DConfigDlg(ConsoleSession& session, QtUi& ui, StatusPoller& poller, kt3::Clock* clock,
                               QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      session_(session),
      ui_(ui),
      poller_(poller),
      monitor_(session, clock),
      launcher_(session, ui, this),
      watch_(session.library()),
      store_(std::make_unique<ReceiverStore>()) {
  setObjectName("KT3DConfigDlg");
  setWindowIcon(PictureIcon("logo"));
  // Every LED starts grey, so paint has a known colour to compare against.
  ledColours_.fill(Led::Grey);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(10, 8, 10, 8);
  layout->setSpacing(7);
  buildButtons(central, layout);
  buildIndicators(central, layout);
  buildBottomLine(central, layout);
  setCentralWidget(central);
  buildMenus();
  buildTray();

  // applySetup needs buttons_, actions_, caModuleLabel_ and ipDataGroup_, so it runs after all the
  // build steps.
  applySetup(InitialSetup());
  selectedDevice_->setText(qs(session_.selectedDeviceText));
  paint(monitor_.state());

  // Fixed size: the window can be minimized but never resized or maximized.
  layout->activate();
  // The layout is activated first so sizeHint covers every widget built above; a fixed size then
  // blocks resizing and maximizing.
  setFixedSize(sizeHint());

  tickTimer_ = new QTimer(this);
  tickTimer_->setInterval(kTickIntervalMs);
  connect(tickTimer_, &QTimer::timeout, this, &CKT3DConfigDlg::tick);
}

CKT3DConfigDlg::~CKT3DConfigDlg() {
  // The pane is deleted only when pane_ is still set; it is created with this window as parent.
  if (pane_) delete pane_.data();
}

void CKT3DConfigDlg::buildButtons(QWidget* central, QVBoxLayout* layout) {
  struct ButtonPlan {
    Command command;
    const char* picture;
    const char* caption;
  };
  struct GroupPlan {
    const char* title;
    std::vector<ButtonPlan> buttons;
  };
  // The order here is the on-screen order of groups and buttons. The IP data group is recognised
  // by its first button so applySetup can retitle it later.
  const std::vector<GroupPlan> groups = {
      {kGroupInterfaces,
       {{Command::NetworkButton, "btn_network", kCaptionNetwork},
        {Command::SatelliteButton, "btn_satellite", kCaptionSatellite}}},
      {kGroupIpData, {{Command::IpDataButton, "btn_ipdata", kCaptionIpData}}},
      {kGroupAv,
       {{Command::ContentButton, "btn_content", kCaptionContent},
        {Command::PatButton, "btn_pat", kCaptionPat}}},
      {kGroupControl,
       {{Command::CamButton, "btn_cam", kCaptionCam},
        {Command::TrapsButton, "btn_traps", kCaptionTraps},
        {Command::RebootButton, "btn_reboot", kCaptionReboot}}},
  };
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  for (const GroupPlan& group : groups) {
    auto* box = new QGroupBox(qs(group.title), central);
    if (group.buttons.front().command == Command::IpDataButton) ipDataGroup_ = box;
    auto* inner = new QHBoxLayout(box);
    inner->setContentsMargins(8, 4, 8, 8);
    inner->setSpacing(6);
    for (const ButtonPlan& plan : group.buttons) {
      auto* button = new CPictureButton(PictureIcon(plan.picture), qs(plan.caption),
                                        qs(CommandLabel(plan.command)), box);
      button->setObjectName(plan.caption);
      // The button may already carry a tooltip from the command label; the caption is only the
      // fallback.
      if (button->toolTip().isEmpty()) button->setToolTip(qs(plan.caption));
      inner->addWidget(button);
      buttons_[plan.command] = button;
      connect(button, &QAbstractButton::clicked, this,
              [this, command = plan.command] { runCommand(command); });
    }
    // The stretch equals the button count, so groups share the row's width in proportion to their
    // buttons.
    row->addWidget(box, static_cast<int>(group.buttons.size()));
  }
  layout->addLayout(row);

  auto* deviceRow = new QHBoxLayout;
  deviceRow->addWidget(new QLabel(qs(kSelectedDeviceLabel), central));
  selectedDevice_ = new QLineEdit(central);
  selectedDevice_->setReadOnly(true);
  // ClickFocus keeps the read-only line out of the Tab order while still allowing selection.
  selectedDevice_->setFocusPolicy(Qt::ClickFocus);
  deviceRow->addWidget(selectedDevice_, 1);
  layout->addLayout(deviceRow);
}

void CKT3DConfigDlg::buildIndicators(QWidget* central, QVBoxLayout* layout) {
  auto* row = new QHBoxLayout;
  row->setSpacing(8);

  auto* ledFrame = new QFrame(central);
  ledFrame->setFrameShape(QFrame::StyledPanel);
  ledFrame->setFrameShadow(QFrame::Sunken);
  auto* ledRow = new QHBoxLayout(ledFrame);
  ledRow->setContentsMargins(10, 6, 10, 6);
  ledRow->setSpacing(14);
  for (std::size_t i = 0; i < kLedLabels.size(); ++i) {
    auto* picture = new QLabel(ledFrame);
    picture->setFixedSize(kLedEdge, kLedEdge);
    picture->setPixmap(Picture("led_grey", QSize(kLedEdge, kLedEdge)));
    auto* label = new QLabel(qs(kLedLabels[i]), ledFrame);
    // Index 3 is kLedCaModule in kLedLabels; applySetup enables or greys out that label.
    if (i == 3) caModuleLabel_ = label;
    leds_[i] = picture;
    auto* pair = new QHBoxLayout;
    pair->setSpacing(5);
    pair->addWidget(picture);
    pair->addWidget(label);
    ledRow->addLayout(pair);
  }
  row->addWidget(ledFrame, 0);

  auto* strengthBox = new QGroupBox(qs(kGroupSignalStrength), central);
  auto* strengthRow = new QHBoxLayout(strengthBox);
  strengthRow->setContentsMargins(8, 2, 8, 6);
  bar_ = new QProgressBar(strengthBox);
  bar_->setRange(0, 100);
  bar_->setTextVisible(false);
  bar_->setFixedHeight(16);
  bar_->setMinimumWidth(160);
  // Over the bar, red: the signal is stronger than the bar can show.
  overRange_ = new QLabel(bar_);
  overRange_->setScaledContents(true);
  overRange_->setPixmap(Picture("overrange", QSize(200, 16)));
  overRange_->hide();
  strength_ = new QLabel(strengthBox);
  strength_->setMinimumWidth(44);
  strength_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  strengthRow->addWidget(bar_, 1);
  strengthRow->addWidget(strength_);
  row->addWidget(strengthBox, 1);
  layout->addLayout(row);
}

void CKT3DConfigDlg::buildBottomLine(QWidget* central, QVBoxLayout* layout) {
  auto* frame = new QFrame(central);
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setFrameShadow(QFrame::Raised);
  auto* line = new QHBoxLayout(frame);
  line->setContentsMargins(8, 4, 4, 4);
  line->setSpacing(5);
  auto label = [&](const char* text) { line->addWidget(new QLabel(qs(text), frame)); };

  label(kCodeRateLabel);
  codeRate_ = valueField(frame, 78);
  line->addWidget(codeRate_);
  line->addSpacing(6);
  label(kVberLabel);
  vber_ = valueField(frame, 70);
  line->addWidget(vber_);
  line->addSpacing(6);
  label(kUncorrectablesLabel);
  uncorrectables_ = valueField(frame, 50);
  line->addWidget(uncorrectables_);
  auto* reset = new QPushButton(qs(kResetLabel), frame);
  reset->setObjectName("ResetUncorrectables");
  reset->setAutoDefault(false);
  // The Reset button matches the value fields' height plus 4 px and is only as wide as its text
  // plus 18 px.
  reset->setFixedHeight(codeRate_->sizeHint().height() + 4);
  reset->setMaximumWidth(reset->fontMetrics().horizontalAdvance(reset->text()) + 18);
  connect(reset, &QPushButton::clicked, this, [this] {
    // The monitor clears the count, and the window is repainted at once rather than on the next
    // tick.
    monitor_.resetUncorrectables();
    paint(monitor_.state());
  });
  line->addWidget(reset);
  line->addSpacing(6);
  label(kFrequencyLabel);
  frequency_ = valueField(frame, 66);
  line->addWidget(frequency_);
  label(kFrequencyUnit);
  line->addSpacing(6);
  label(kSymbolRateLabel);
  symbolRate_ = valueField(frame, 84);
  line->addWidget(symbolRate_);
  label(kSymbolRateUnit);
  // Part of the layout but never shown.
  cnrLabel_ = new QLabel(qs(kCnrLabel), frame);
  cnr_ = valueField(frame, 60);
  cnrLabel_->hide();
  cnr_->hide();
  line->addWidget(cnrLabel_);
  line->addWidget(cnr_);
  line->addStretch(1);

  // The arrow opens or closes the extended pane; its picture points down while the pane is closed
  // and up while it is open.
  arrow_ = new QToolButton(frame);
  arrow_->setObjectName("ExtendedPaneArrow");
  arrow_->setIcon(PictureIcon("arrow_down"));
  arrow_->setIconSize(QSize(14, 14));
  arrow_->setAutoRaise(true);
  connect(arrow_, &QToolButton::clicked, this, &CKT3DConfigDlg::toggleExtendedPane);
  line->addWidget(arrow_);
  layout->addWidget(frame);
}

void CKT3DConfigDlg::buildMenus() {
  std::map<MenuName, QMenu*> menus;
  for (MenuName name : {MenuName::File, MenuName::Control, MenuName::Help})
    menus[name] = menuBar()->addMenu(qs(MenuTitle(name)));
  for (const MenuEntry& entry : MenuBarEntries()) {
    QMenu* menu = menus[entry.menu];
    if (!menu) continue;
    // A separator is placed before the entries named by SeparatorBefore.
    if (SeparatorBefore(entry.command)) menu->addSeparator();
    QAction* action = menu->addAction(qs(entry.label));
    // actions_ maps each command to its menu entry, so applySetup can enable or disable it along
    // with the matching button.
    actions_[entry.command] = action;
    connect(action, &QAction::triggered, this, [this, command = entry.command] { runCommand(command); });
  }
  // Beyond the fixed entries, after them.
  if (QMenu* control = menus[MenuName::Control]) {
    control->addSeparator();
    historyAction_ = control->addAction(qs(kSignalHistoryMenuEntry));
    connect(historyAction_, &QAction::triggered, this, &CKT3DConfigDlg::openSignalHistory);
  }
}

void CKT3DConfigDlg::buildTray() {
  trayMenu_ = new QMenu(this);
  for (const TrayMenuEntry& entry : TrayMenuEntries()) {
    // Separators go before the Exit and Network entries.
    if (entry.command == TrayCommand::Exit || entry.command == TrayCommand::Network)
      trayMenu_->addSeparator();
    QAction* action = trayMenu_->addAction(qs(entry.label));
    action->setEnabled(entry.enabled);
    // Open Console becomes the tray menu's default action.
    if (entry.command == TrayCommand::OpenConsole) trayMenu_->setDefaultAction(action);
    connect(action, &QAction::triggered, this, [this, command = entry.command] { runTrayCommand(command); });
  }
  tray_ = new QSystemTrayIcon(PictureIcon(trayPictureName(TrayIcon::Grey)), this);
  tray_->setToolTip(qs(kTrayTooltip));
  tray_->setContextMenu(trayMenu_);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // A double-click brings the window back, the same as the Open Console entry.
    if (reason == QSystemTrayIcon::DoubleClick) openFromTray();
  });
  // The icon is shown only where a notification area exists; trayAvailable also checks that it is
  // visible, so everything else falls back to the window.
  if (QSystemTrayIcon::isSystemTrayAvailable()) tray_->show();
}

void CKT3DConfigDlg::openSignalHistory() {
  // Created once and kept; later calls re-show and raise the same dialog.
  if (!history_) history_ = new CSignalHistoryDlg(monitor_.history(), ui_, this);
  history_->show();
  history_->raise();
  history_->activateWindow();
}

void CKT3DConfigDlg::notify(const LockNotice& notice) {
  // Without a tray the main window's Data LED is the only sign.
  if (!trayAvailable()) return;
  // A lost lock is shown as a warning; any other notice is shown as information.
  tray_->showMessage(qs(notice.title), qs(notice.text),
                     notice.lost ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information);
}

bool CKT3DConfigDlg::trayAvailable() const {
  return tray_ && tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

QAbstractButton* CKT3DConfigDlg::button(Command command) const {
  auto it = buttons_.find(command);
  return it == buttons_.end() ? nullptr : it->second;
}

QAction* CKT3DConfigDlg::action(Command command) const {
  auto it = actions_.find(command);
  return it == actions_.end() ? nullptr : it->second;
}

void CKT3DConfigDlg::applySetup(const MainWindowSetup& setup) {
  setWindowTitle(qs(setup.title));
  // Every button and menu action takes its enabled state from the setup; the IP data group is
  // retitled only when the setup names a title.
  for (auto& [command, button] : buttons_) button->setEnabled(setup.enabled(command));
  for (auto& [command, action] : actions_) action->setEnabled(setup.enabled(command));
  caModuleLabel_->setEnabled(setup.enabled(Command::CaModuleLabel));
  if (!setup.ipDataGroupLabel.empty()) ipDataGroup_->setTitle(qs(setup.ipDataGroupLabel));
}

DetectionOutcome CKT3DConfigDlg::start() {
  // Detection runs with the window hidden and without an owner for ui_; the owner is restored once
  // the outcome is known.
  hide();
  ui_.setOwner(nullptr);
  // Taken before the watch starts, so the detection hears only receivers announced from now on.
  const auto since = std::chrono::steady_clock::now();
  watch_.start();
  const DetectionOutcome outcome = RunDetection(session_, ui_, timing_, heardFrom(since));
  // The watch is stopped unless the device list is shown, since that dialog keeps using it.
  releaseWatch();
  selectedDevice_->setText(qs(session_.selectedDeviceText));
  ui_.setOwner(this);
  switch (outcome) {
    case DetectionOutcome::Active:
      // Active: apply the kind's setup, show the window and start polling, then remember the
      // receiver in the store.
      activate();
      rememberReceiverInUse();
      break;
    case DetectionOutcome::NoReceiver:
      applySetup(SetupWithoutReceiver());
      // Hidden with its notification icon; without a tray nothing could bring
      // it back, so then it is shown at once.
      if (!trayAvailable()) show();
      break;
    case DetectionOutcome::EndProgram:
      hide();
      // Deferred so that start() returns its outcome before the program ends.
      QTimer::singleShot(kEndDelayMs, this, &CKT3DConfigDlg::endProgram);
      break;
  }
  return outcome;
}

void CKT3DConfigDlg::activate() {
  // The kind's setup comes first, then the window is shown, the poller started on the session link
  // and window placement deferred; ticks start last and read the poller's blocks.
  applySetup(SetupForKind(session_.kind));
  selectedDevice_->setText(qs(session_.selectedDeviceText));
  show();
  poller_.start(session_.link());
  // placeWindow reads frameGeometry, so it runs a short delay after show rather than straight
  // away.
  QTimer::singleShot(kPlaceDelayMs, this, &CKT3DConfigDlg::placeWindow);
  tickTimer_->start();
}

HeardReceivers CKT3DConfigDlg::heardFrom(std::chrono::steady_clock::time_point since) {
  // since is captured by value, so the callback keeps asking about the same start time for the
  // whole detection.
  return [this, since] { return watch_.heardSince(since); };
}

void CKT3DConfigDlg::releaseWatch() {
  if (!deviceList_ || !deviceList_->isVisible()) watch_.stop();
}

void CKT3DConfigDlg::setReceiverStoreFile(const QString& fileName) {
  // A new store file replaces the old one; devices_ is dropped so the next use loads from the new
  // file.
  store_ = std::make_unique<ReceiverStore>(fileName);
  devices_.reset();
}

void CKT3DConfigDlg::rememberReceiverInUse() {
  if (!session_.hasReceiver() || session_.selectedEntry() == nullptr) return;
  // Loaded lazily from the store on first need and shared with the device list dialog.
  if (!devices_) devices_ = std::make_unique<DeviceList>(store_->load());
  // The list is saved only when remember reports a change.
  if (devices_->remember(*session_.selectedEntry())) store_->save(devices_->remembered());
}

void CKT3DConfigDlg::detectReceivers() {
  // One switch at a time; a long library call finishes first.
  if (switching_ || ended_ || BusyNow()) return;
  switching_ = true;
  const auto since = std::chrono::steady_clock::now();
  watch_.start();
  SwitchHooks hooks;
  hooks.stopPoller = [this] { stopPollerForSwitch(); };
  const SwitchOutcome outcome = DetectAgain(session_, ui_, hooks, timing_, heardFrom(since));
  releaseWatch();
  // switching_ is cleared before afterSwitch, so a hidden signal from the device list can release
  // the watch again.
  switching_ = false;
  afterSwitch(outcome);
}

void CKT3DConfigDlg::switchTo(const kt3::DeviceInfo& receiver, OpenWay way) {
  // The same guard as detectReceivers; this path switches to one given receiver and starts no
  // watch.
  if (switching_ || ended_ || BusyNow()) return;
  switching_ = true;
  SwitchHooks hooks;
  hooks.stopPoller = [this] { stopPollerForSwitch(); };
  const SwitchOutcome outcome = SwitchTo(session_, ui_, receiver, way, hooks, timing_);
  switching_ = false;
  afterSwitch(outcome);
}

void CKT3DConfigDlg::stopPollerForSwitch() {
  // Ticks stop first so tick never reads from a poller that is being stopped.
  tickTimer_->stop();
  // The poller may be waiting for the next report; a switch need not wait
  // for it.
  session_.library().InterruptStatusWaits(true);
  // The wait for the poller is run through RunBusy, as in endProgram; then status waits go back to
  // normal for the next poller.
  RunBusy([this] { poller_.stop(); });
  session_.library().InterruptStatusWaits(false);
}

void CKT3DConfigDlg::afterSwitch(SwitchOutcome outcome) {
  switch (outcome) {
    case SwitchOutcome::Unchanged:
      break;
    case SwitchOutcome::Switched:
    case SwitchOutcome::WentBack:
      // Switched and WentBack both reset the monitor and set the tray to grey, reapply the kind's
      // setup and restart polling and ticks.
      monitor_.restart();
      if (tray_) tray_->setIcon(PictureIcon(trayPictureName(TrayIcon::Grey)));
      trayShown_ = TrayIcon::Grey;
      applySetup(SetupForKind(session_.kind));
      selectedDevice_->setText(qs(session_.selectedDeviceText));
      paint(monitor_.state());
      // The window is shown and placed only when it was hidden, for example after a start that
      // found no receiver.
      if (!isVisible()) {
        show();
        QTimer::singleShot(kPlaceDelayMs, this, &CKT3DConfigDlg::placeWindow);
      }
      poller_.start(session_.link());
      tickTimer_->start();
      if (history_) history_->refresh();
      rememberReceiverInUse();
      break;
    case SwitchOutcome::NoReceiver:
      // NoReceiver restarts neither the poller nor the ticks; the window is shown only when no
      // tray icon could bring it back.
      monitor_.restart();
      applySetup(SetupWithoutReceiver());
      selectedDevice_->setText(qs(session_.selectedDeviceText));
      paint(monitor_.state());
      if (history_) history_->refresh();
      if (!isVisible() && !trayAvailable()) show();
      break;
  }
  // The device list and receiverChanged listeners hear of every outcome, Unchanged included.
  if (deviceList_) deviceList_->refresh();
  emit receiverChanged(outcome);
}

void CKT3DConfigDlg::openDeviceList() {
  if (!deviceList_) {
    // The dialog is created once; devices_ is loaded lazily here, as in rememberReceiverInUse.
    if (!devices_) devices_ = std::make_unique<DeviceList>(store_->load());
    deviceList_ = std::make_unique<CDeviceListDlg>(*devices_, watch_, session_, ui_, *store_);
    connect(deviceList_.get(), &CDeviceListDlg::manageRequested, this, &CKT3DConfigDlg::switchTo);
    connect(deviceList_.get(), &CDeviceListDlg::hidden, this, [this] {
      // Hiding the list releases the watch unless a switch is still using it.
      if (!switching_) releaseWatch();
    });
  }
  deviceList_->show();
  deviceList_->raise();
  deviceList_->activateWindow();
}

void CKT3DConfigDlg::openHelp() {
  if (!help_) help_ = std::make_unique<CHelpWindow>();
  help_->show();
  help_->raise();
  help_->activateWindow();
}

void CKT3DConfigDlg::placeWindow() {
  // The window's own screen is used, else the primary one; with neither, the window stays where it
  // is.
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->geometry();
  const QRect frame = frameGeometry();
  const WindowPosition at = PlaceMainWindow(area.width(), area.height(), frame.width(), frame.height());
  // PlaceMainWindow gives an offset within the screen, which is added to the screen's top-left
  // corner so the window lands on the right screen of a multi-screen desktop.
  move(area.left() + at.x, area.top() + at.y);
  placed_ = true;
}

void CKT3DConfigDlg::tick() {
  // Each tick hands the poller's latest block to the monitor, paints the result and shows any lock
  // notice.
  const IndicatorState& state = monitor_.tick(poller_.block());
  paint(state);
  if (std::optional<LockNotice> notice = monitor_.takeNotice()) notify(*notice);
  // While the receiver is silent the plots still move on, more slowly.
  constexpr std::uint32_t kSilentRefreshTicks = 5;
  // The history is refreshed on every new report; while stale, only every fifth tick, for example
  // ticks 5, 10 and 15.
  if (history_ && history_->isVisible() &&
      (state.newReport || (state.stale && state.tickCount % kSilentRefreshTicks == 0)))
    history_->refresh();
  emit indicatorsPainted();
}

void CKT3DConfigDlg::paint(const IndicatorState& state) {
  const std::array<Led, 5> colours = {state.statusLed, state.signalLed, state.dataLed, state.caModuleLed,
                                      state.lnbLed};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    // An LED picture is replaced only when its colour changed or it has no picture yet.
    if (leds_[i]->pixmap().isNull() || ledColours_[i] != colours[i]) {
      leds_[i]->setPixmap(Picture(ledPictureName(colours[i]), QSize(kLedEdge, kLedEdge)));
      ledColours_[i] = colours[i];
    }
  }
  if (bar_->value() != state.barValue) bar_->setValue(state.barValue);
  // The overlay is resized on every paint, since the bar's size may have changed.
  overRange_->setGeometry(bar_->rect());
  overRange_->setVisible(state.overRange);
  setTextIfChanged(strength_, state.strengthText);
  setTextIfChanged(codeRate_, state.codeRateText);
  setTextIfChanged(vber_, state.vberText);
  setTextIfChanged(uncorrectables_, state.uncorrectablesText);
  setTextIfChanged(cnr_, state.cnrText);
  setTextIfChanged(frequency_, state.frequencyText);
  setTextIfChanged(symbolRate_, state.symbolRateText);
  // Counters reach the pane only while it is open and the state carries extended data.
  if (pane_ && state.extended) pane_->showCounters(*state.extended);
  // The tray picture changes only when the state flags a change and the new icon differs from the
  // one shown.
  if (state.trayIconChanged && tray_ && state.trayIcon != trayShown_) {
    // Only the picture changes; the tooltip stays.
    tray_->setIcon(PictureIcon(trayPictureName(state.trayIcon)));
    trayShown_ = state.trayIcon;
  }
}

void CKT3DConfigDlg::toggleExtendedPane() {
  if (pane_) {
    // The monitor is told first; the pane is hidden, deleted later, and pane_ cleared at once so
    // every other handler sees no pane.
    monitor_.closeExtendedPane();
    pane_->hide();
    pane_->deleteLater();
    pane_ = nullptr;
    arrow_->setIcon(PictureIcon("arrow_down"));
    return;
  }
  monitor_.openExtendedPane();
  pane_ = new CExtraStatusWnd(this);
  connect(pane_, &CExtraStatusWnd::resetEthernet, this, [this] {
    monitor_.resetEthernetCounters();
    // After a reset the counters are repainted at once from the monitor's state.
    if (pane_ && monitor_.state().extended) pane_->showCounters(*monitor_.state().extended);
  });
  connect(pane_, &CExtraStatusWnd::openHistory, this, &CKT3DConfigDlg::openSignalHistory);
  connect(pane_, &CExtraStatusWnd::resetDvb, this, [this] {
    monitor_.resetDvbCounters();
    if (pane_ && monitor_.state().extended) pane_->showCounters(*monitor_.state().extended);
  });
  // follow places the pane against the main window's frame; the pane is shown only while the
  // window itself is visible and not minimized.
  pane_->follow(frameGeometry());
  if (isVisible() && !isMinimized()) pane_->show();
  arrow_->setIcon(PictureIcon("arrow_up"));
}

void CKT3DConfigDlg::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  // Moving the window carries the pane along with it.
  if (pane_) pane_->follow(frameGeometry());
}

void CKT3DConfigDlg::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (pane_) {
    pane_->follow(frameGeometry());
    pane_->show();
  }
}

void CKT3DConfigDlg::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  // Hiding the window hides the pane too; showEvent brings it back.
  if (pane_) pane_->hide();
}

void CKT3DConfigDlg::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Only window state changes matter here.
  if (event->type() != QEvent::WindowStateChange) return;
  // With a tray, minimizing is deferred until the state change completes; without one, only the
  // pane hides.
  if (isMinimized()) {
    if (trayAvailable()) {
      // Minimizing goes to the notification area instead of the task bar.
      QTimer::singleShot(0, this, &CKT3DConfigDlg::minimizeToTray);
    } else if (pane_) {
      pane_->hide();
    }
  } else if (pane_ && isVisible()) {
    // Restoring re-attaches the pane to the frame and shows it.
    pane_->follow(frameGeometry());
    pane_->show();
  }
}

void CKT3DConfigDlg::closeEvent(QCloseEvent* event) {
  // A long library call is still running on the worker: finish it first.
  if (BusyNow()) {
    // An ignored close leaves the window open, so it can be closed again once the call has
    // finished.
    event->ignore();
    return;
  }
  // endProgram runs before the close is accepted; its ended_ guard makes any later call do
  // nothing.
  endProgram();
  event->accept();
}

void CKT3DConfigDlg::hideWithPane() {
  hide();
  if (pane_) pane_->hide();
}

void CKT3DConfigDlg::minimizeToTray() {
  if (!trayAvailable()) {
    // No notification area: an ordinary minimized window stays reachable.
    if (pane_) pane_->hide();
    // No notification area: an ordinary minimized window stays reachable from the task bar.
    showMinimized();
    return;
  }
  hideWithPane();
  // Hidden with its pane, then the minimized flag is cleared so that a later openFromTray restores
  // a normal window.
  setWindowState(windowState() & ~Qt::WindowMinimized);
}

void CKT3DConfigDlg::openFromTray() {
  // The minimized flag is cleared before showNormal; the pane follows the frame and is raised with
  // the window.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  showNormal();
  raise();
  activateWindow();
  if (pane_) {
    pane_->follow(frameGeometry());
    pane_->show();
    pane_->raise();
  }
}

void CKT3DConfigDlg::showAbout() {
  const IndicatorState& state = monitor_.state();
  const AboutLines lines =
      RunBusyFor([&] { return MakeAboutLines(session_, state.dspFirmwareVersion, state.caFirmwareVersion); });
  // The About dialog has a parent only while the window is visible, for example not when it is
  // opened from the tray.
  CAboutDlg about(lines, isVisible() ? this : nullptr);
  about.exec();
}

void CKT3DConfigDlg::openEditor(Command command) { runCommand(command); }

void CKT3DConfigDlg::reboot() { RunReboot(session_, ui_); }

void CKT3DConfigDlg::changeFirmware() { runCommand(Command::ChangeFirmware); }

void CKT3DConfigDlg::runCommand(Command command) { run(RuleFor(command)); }

void CKT3DConfigDlg::runTrayCommand(TrayCommand command) { run(RuleFor(command)); }

void CKT3DConfigDlg::run(const CommandRule& rule) {
  switch (rule.action) {
    case CommandAction::Nothing:
      return;
    case CommandAction::OpenEditor:
      // The device line is updated only when the editor actually opened and the rule shows that
      // line.
      if (launcher_.open(rule.launch) && rule.showsDeviceLine)
        selectedDevice_->setText(qs(session_.selectedDeviceText));
      return;
    case CommandAction::SaveConfiguration:
      RunSaveConfiguration(session_, ui_);
      return;
    case CommandAction::LoadConfiguration:
      RunLoadConfiguration(session_, ui_, rule.launch.withNetwork);
      if (rule.showsDeviceLine) selectedDevice_->setText(qs(session_.selectedDeviceText));
      return;
    case CommandAction::Reboot:
      reboot();
      return;
    case CommandAction::Exit:
      close();
      return;
    case CommandAction::ExitFromTray:
      // From the tray, a visible window closes normally (closeEvent may still refuse while busy);
      // a hidden one ends the program directly.
      if (isVisible()) {
        close();
      } else {
        endProgram();
      }
      return;
    case CommandAction::MinimizeToTray:
      minimizeToTray();
      return;
    case CommandAction::OpenConsole:
      openFromTray();
      return;
    case CommandAction::About:
      showAbout();
      return;
    case CommandAction::DetectReceivers:
      detectReceivers();
      return;
    case CommandAction::ManageDeviceList:
      openDeviceList();
      return;
    case CommandAction::HelpContents:
      openHelp();
      return;
  }
}

void CKT3DConfigDlg::endProgram() {
  // Runs at most once; later close events and timers return here at once.
  if (ended_) return;
  ended_ = true;
  tickTimer_->stop();
  hideWithPane();
  // The poller can be inside a status wait of up to 2 s; wait for it off the
  // window thread so that nothing looks hung meanwhile.
  RunBusy([this] { poller_.stop(); });
  // EndProgram gets the poller and a hook that hides the tray icon.
  EndProgram(session_, &poller_, [this] {
    if (tray_) tray_->hide();
  });
  if (pane_) delete pane_.data();
  if (deviceList_) deviceList_->hide();
  if (help_) help_->hide();
  watch_.stop();
  // Quit is queued explicitly, since closing the last window does not end the application.
  QTimer::singleShot(0, qApp, &QApplication::quit);
}

}  // namespace kt3gui
