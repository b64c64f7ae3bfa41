// SPDX-License-Identifier: Apache-2.0
#include "ScreenshotTour.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "CodeDownloadDlg.h"
#include "ExtraStatusWnd.h"
#include "FixedKeyDlg.h"
#include "IpDataDlg.h"
#include "KT3DConfigDlg.h"
#include "MultiDeviceSelectDialog.h"
#include "PIDConfigDlg.h"
#include "PasswordEntryDlg.h"
#include "Pictures.h"
#include "QtUi.h"
#include "SignalHistoryDlg.h"
#include "widgets/IconListBox.h"
#include "widgets/IpAddressField.h"

namespace kt3gui {

namespace {
// Waited after each window's Show before it is handled and between editors; half of it gives
// scripted follow-ups, such as accepting a dialog, room after the picture.
constexpr int kSettleMs = 700;  // let a window lay itself out and paint
// Counted only on ticks that are green and not stale; ticks in between do not reset the count.
constexpr int kLiveTicks = 4;   // ticks with reports before the live picture
// Counted only in the WaitStale stage and never reset.
constexpr int kStaleTicks = 2;  // stale ticks before the stale picture
// Height in logical pixels of the caption bar Framed draws above each picture; the 18 px icon is
// centred in it.
constexpr int kCaptionHeight = 28;

// The editors the tour opens, in order; the trap editor's command is disabled
// in the window but the editor itself is complete.
constexpr kt3console::Command kTourEditors[] = {
    kt3console::Command::NetworkButton, kt3console::Command::SatelliteButton,
    kt3console::Command::IpDataButton,  kt3console::Command::TrapsButton,
    kt3console::Command::ContentButton, kt3console::Command::ChangePassword,
    kt3console::Command::PatMenu,       kt3console::Command::CamMenu,
    kt3console::Command::IpRemapMenu,   kt3console::Command::VideoWizard};
// These read tables that only some kinds have: the tour opens them only where
// the receiver's kind enables their menu entries.
constexpr kt3console::Command kKindBoundEditors[] = {
    kt3console::Command::PatMenu, kt3console::Command::CamMenu, kt3console::Command::IpRemapMenu,
    kt3console::Command::VideoWizard};
// Matched against objectName in onWindowShown: any shown window with one of these names is
// pictured and then closed by showEditor.
const QStringList kEditorWindows = {
    "NetworkConfigDlg",       "RFConfigDlg",   "LNBCfgDialog", "IpDataDlg",  "TrapConfigDlg", "PIDConfigDlg",
    "Password_Change_Dialog", "PATCfgDialog2", "camconfigdlg", "IPRemapDlg", "VIDConfigDlg"};

// Finds the entry by its visible label across the top-level menus; the first match decides, and a
// label found in no menu counts as disabled.
bool EnabledInMenus(CKT3DConfigDlg& window, kt3console::Command command) {
  const QString label = QString::fromLatin1(kt3console::CommandLabel(command));
  for (QAction* menu : window.menuBar()->actions()) {
    if (!menu->menu()) continue;
    for (QAction* action : menu->menu()->actions())
      if (action->text() == label) return action->isEnabled();
  }
  return false;
}

// Commands outside kKindBoundEditors always pass; the kind-bound ones only when their menu entry
// is enabled.
bool MayOpen(CKT3DConfigDlg& window, kt3console::Command command) {
  return std::find(std::begin(kKindBoundEditors), std::end(kKindBoundEditors), command) ==
             std::end(kKindBoundEditors) ||
         EnabledInMenus(window, command);
}

// A drag of `item` released on `target`, as the mouse would deliver it.
void DragOnto(ContentTreeView* from, QTreeWidgetItem* item, ContentTreeView* to, QTreeWidgetItem* target) {
  // A missing row, as when a tree has fewer rows than asked for, makes the drag do nothing.
  if (!item || !target) return;
  // The index is the item's row under the model's first top-level index, which fits trees whose
  // rows all hang under topLevelItem(0).
  const QModelIndex index =
      from->model()->index(item->parent()->indexOfChild(item), 0, from->model()->index(0, 0));
  // mimeData hands back a new object the caller owns; the unique_ptr frees it after the three
  // events.
  std::unique_ptr<QMimeData> data(from->model()->mimeData({index}));
  if (!data) return;
  const QPoint at = to->visualItemRect(target).center();
  // Enter, move and drop are sent in the order a real drag delivers them, all at the target row's
  // centre, so the view's own enter and move handling runs before it takes the drop.
  QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(to->viewport(), &enter);
  QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(to->viewport(), &move);
  QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(to->viewport(), &drop);
}

// The content editor with a mapped table, built through its own fields,
// buttons and trees: three PIDs (one MPE) and two destinations.
void BuildContentExample(CPIDConfigDlg* dialog) {
  // Widgets are found by object name; if any is missing no example is built and the picture shows
  // the editor empty.
  auto* pid = dialog->findChild<QLineEdit*>("pid");
  auto* port = dialog->findChild<QLineEdit*>("port");
  auto* ip = dialog->findChild<IpAddressField*>();
  auto* addPid = dialog->findChild<QPushButton*>("addPid");
  auto* addDestination = dialog->findChild<QPushButton*>("addDestination");
  if (!pid || !port || !ip || !addPid || !addDestination) return;
  const struct {
    const char* text;
    const char* type;
  } pids[] = {{"256", "raw"}, {"0x12c", "mpe"}, {"0x1ff", "raw"}};
  for (const auto& p : pids) {
    pid->setText(QString::fromLatin1(p.text));
    // setText emits no textEdited, so it is emitted by hand for the editor to react as if the text
    // were typed.
    emit pid->textEdited(pid->text());
    if (auto* radio = dialog->findChild<QRadioButton*>(QString::fromLatin1(p.type))) radio->click();
    addPid->click();
  }
  const std::pair<kt3::Ipv4, const char*> destinations[] = {{{239, 1, 1, 1}, "5000"},
                                                            {{127, 0, 0, 20}, "6000"}};
  // Each destination goes through the address field and the port box, then the button.
  for (const auto& [address, number] : destinations) {
    ip->setAddress(address);
    port->setText(QString::fromLatin1(number));
    addDestination->click();
  }
  ContentTreeView* pidTree = dialog->pidTree();
  ContentTreeView* destinationTree = dialog->destinationTree();
  // Both trees keep their rows under one top-level item, in the order they were added above.
  auto pidItem = [&](int row) { return pidTree->topLevelItem(0)->child(row); };
  auto destinationItem = [&](int row) { return destinationTree->topLevelItem(0)->child(row); };
  // Three drags: PID row 0 onto destination row 0, destination row 1 back onto PID row 0, and PID
  // row 2 onto destination row 0, so mappings are made from both trees.
  DragOnto(pidTree, pidItem(0), destinationTree, destinationItem(0));
  DragOnto(destinationTree, destinationItem(1), pidTree, pidItem(0));
  DragOnto(pidTree, pidItem(2), destinationTree, destinationItem(0));
}

// Only the first line, trimmed, is used; an unset variable or an unreadable file gives an empty
// password.
QString passwordFromFile() {
  QFile file(qEnvironmentVariable("KT3_SCREENSHOT_PASSWORD_FILE"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readLine()).trimmed();
}
}  // namespace

// No tour unless KT3_SCREENSHOT_DIR is set and non-empty; a directory that cannot be made shows
// only later, as pictures whose save fails without notice.
std::unique_ptr<ScreenshotTour> ScreenshotTour::FromEnvironment() {
  const QString directory = qEnvironmentVariable("KT3_SCREENSHOT_DIR");
  if (directory.isEmpty()) return nullptr;
  QDir().mkpath(directory);
  return std::make_unique<ScreenshotTour>(directory);
}

ScreenshotTour::ScreenshotTour(const QString& directory) : directory_(directory) {
  // Filtering the whole application sees every window's Show, including windows shown before
  // attach is called.
  qApp->installEventFilter(this);
}

void ScreenshotTour::attach(CKT3DConfigDlg& window) {
  main_ = &window;
  // The main window's stages advance only on these repaints, through onTick.
  connect(main_, &CKT3DConfigDlg::indicatorsPainted, this, &ScreenshotTour::onTick);
}

// Grabs are in device pixels, so sizes are divided by the ratio to lay out in logical pixels: a
// 400x300 window at ratio 2 grabs as 800x600 and gives a 402x330 logical image, a 1 px border
// round the 28 px caption and the 300 px body.
QImage ScreenshotTour::Framed(QWidget* window, QWidget* below) {
  const QPixmap body = window->grab();
  const QPixmap extra = below ? below->grab() : QPixmap();
  const qreal ratio = body.devicePixelRatio();
  const int width = qMax(body.width(), extra.width()) / ratio;
  const int height = kCaptionHeight + body.height() / ratio + (below ? extra.height() / ratio : 0);
  QImage image(QSize(width + 2, height + 2) * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  // This fill shows only as the 1 px border and beside the narrower of the two pictures.
  image.fill(QColor(0x8a, 0x93, 0xa0));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient bar(0, 0, 0, kCaptionHeight);
  bar.setColorAt(0, QColor(0x3b, 0x5f, 0x91));
  bar.setColorAt(1, QColor(0x2a, 0x48, 0x73));
  painter.fillRect(QRect(1, 1, width, kCaptionHeight), bar);
  const QPixmap icon = window->windowIcon().pixmap(QSize(18, 18));
  // Icon 8 px from the left, centred in the caption; the title starts at 32 and stops 8 px short
  // of the right edge.
  painter.drawPixmap(8, 1 + (kCaptionHeight - 18) / 2, icon);
  QFont font = window->font();
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(32, 1, width - 40, kCaptionHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   window->windowTitle());
  painter.drawPixmap(1, 1 + kCaptionHeight, body);
  // The extra widget sits directly under the body, offset by the body's logical height.
  if (below) painter.drawPixmap(1, 1 + kCaptionHeight + body.height() / ratio, extra);
  painter.end();
  return image;
}

void ScreenshotTour::save(QWidget* window, const QString& name, QWidget* below) {
  // Borderless windows have no caption to show.
  const bool framed = !(window->windowFlags() & Qt::FramelessWindowHint);
  const QImage image = framed ? Framed(window, below) : window->grab().toImage();
  // A file of the same name is overwritten; a failed save is not reported.
  image.save(QDir(directory_).filePath(name + ".png"));
}

bool ScreenshotTour::eventFilter(QObject* watched, QEvent* event) {
  // Only top-level windows are taken, since the Show of every child widget also passes through
  // this filter.
  if (event->type() == QEvent::Show && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->isWindow()) {
      QPointer<QWidget> guarded(widget);
      // The guard drops windows deleted or hidden while waiting, such as a dialog already closed.
      QTimer::singleShot(kSettleMs, this, [this, guarded] {
        if (guarded && guarded->isVisible()) onWindowShown(guarded);
      });
    }
  }
  // The event is never consumed; the window shows as usual.
  return QObject::eventFilter(watched, event);
}

void ScreenshotTour::onWindowShown(QWidget* window) {
  const QString name = window->objectName();
  if (name == "SearchingWnd") {
    save(window, "01-searching");
    // Once receivers have answered, the window lists them as they came.
    QPointer<QWidget> search(window);
    // A second picture 2.5 s later, skipped if the search window has closed by then.
    QTimer::singleShot(2500, this, [this, search] {
      if (search && search->isVisible()) save(search, "01-searching-live");
    });
  } else if (auto* select = qobject_cast<CMultiDeviceSelectDialog*>(window)) {
    save(window, "02-selection");
    // An unset or non-numeric variable reads as 0, the first line.
    const int pick = qEnvironmentVariableIntValue("KT3_SCREENSHOT_PICK");
    select->list()->setCurrentRow(pick);
    // The timer belongs to the dialog, so the click is dropped if the dialog goes first.
    QTimer::singleShot(kSettleMs, select, [select] {
      for (QPushButton* button : select->findChildren<QPushButton*>())
        if (button->isDefault()) button->click();
    });
  } else if (auto* password = qobject_cast<CPasswordEntryDlg*>(window)) {
    // The field is filled before the picture; the dialog is accepted half a settle later.
    password->field()->setText(passwordFromFile());
    save(window, "03-password");
    QTimer::singleShot(kSettleMs / 2, password, &QDialog::accept);
  } else if (name == "AboutDlg") {
    save(window, "06-about");
    // The about box is closed first; afterAbout runs a settle after the picture, once it has gone.
    QTimer::singleShot(kSettleMs / 2, window, [window] { static_cast<QDialog*>(window)->accept(); });
    QTimer::singleShot(kSettleMs, this, &ScreenshotTour::afterAbout);
  } else if (kEditorWindows.contains(name)) {
    showEditor(window);
  } else if (auto* firmware = qobject_cast<CCodeDownloadDlg*>(window)) {
    firmware_ = firmware;
    driveFirmware();
  } else if (name == "MessageBox") {
    // The download's outcome: the dialog behind it as it stands at the end.
    if (firmware_ && firmwareCommitted_) save(firmware_, "15-firmware-done");
    // In the editor stage the name is fixed; elsewhere message boxes are numbered from 1 in the
    // order they appear.
    save(window,
         stage_ == Stage::Editors ? QString("12-editor-message") : QString("message-%1").arg(++messages_));
    // Every message box is accepted so that a modal one cannot stop the tour.
    QTimer::singleShot(kSettleMs, window, [window] { static_cast<QDialog*>(window)->accept(); });
  }
}

// The menus as they stand for the receiver's kind, and the four notification
// icons, which no window shows where there is no notification area.
void ScreenshotTour::saveMenus(CKT3DConfigDlg& window) {
  // Menu-bar menus in order, then the tray menu last; the loop names only that last one "tray"
  // instead of by its title.
  QList<QMenu*> menus;
  for (QAction* action : window.menuBar()->actions())
    if (action->menu()) menus.append(action->menu());
  menus.append(window.trayMenu());
  for (int i = 0; i < menus.size(); ++i) {
    QMenu* menu = menus[i];
    // A menu never opened has no layout yet; polishing and adjusting its size give grab a laid-out
    // widget to render.
    menu->ensurePolished();
    menu->adjustSize();
    // Ampersands are dropped and the title lower-cased, so "&File" is saved as 09-menu-file.png.
    QString title = i + 1 < menus.size() ? menu->title().remove('&').toLower() : QString("tray");
    menu->grab().save(QDir(directory_).filePath(QString("09-menu-%1.png").arg(title)));
  }
  const QStringList colours = {"grey", "red", "yellow", "green"};
  constexpr int kEdge = 32;
  constexpr int kGap = 12;
  // Four 32 px icons with a 12 px gap before each and one after: 4 x 44 + 12 = 188 wide and 32 +
  // 24 = 56 high.
  QImage strip(colours.size() * (kEdge + kGap) + kGap, kEdge + 2 * kGap, QImage::Format_ARGB32_Premultiplied);
  strip.fill(window.palette().color(QPalette::Window));
  QPainter painter(&strip);
  for (int i = 0; i < colours.size(); ++i)
    painter.drawPixmap(kGap + i * (kEdge + kGap), kGap, Picture("tray_" + colours[i], QSize(kEdge, kEdge)));
  painter.end();
  strip.save(QDir(directory_).filePath("10-tray-icons.png"));
}

// Opens the next editor; its window is saved and closed when it shows, and
// the next one follows once it has closed.
void ScreenshotTour::nextEditor() {
  if (!main_) return;
  // Skips kind-bound editors whose menu entry is disabled for this receiver's kind.
  while (editorsOpened_ < static_cast<int>(std::size(kTourEditors)) &&
         !MayOpen(*main_, kTourEditors[editorsOpened_]))
    ++editorsOpened_;
  // After the last editor the stage becomes About and the about box opens from the event loop
  // rather than from inside this call.
  if (editorsOpened_ >= static_cast<int>(std::size(kTourEditors))) {
    stage_ = Stage::About;
    // While the firmware versions are still reported.
    QTimer::singleShot(0, main_.data(), &CKT3DConfigDlg::showAbout);
    return;
  }
  // The index is advanced before opening, so the next call moves on to the following command.
  main_->openEditor(kTourEditors[editorsOpened_++]);
  QTimer::singleShot(kSettleMs, this, &ScreenshotTour::nextEditor);
}

void ScreenshotTour::showEditor(QWidget* window) {
  const QString name = window->objectName();
  // Only the content editor is given sample data before its picture.
  if (auto* content = qobject_cast<CPIDConfigDlg*>(window)) BuildContentExample(content);
  save(window, "11-editor-" + name);
  auto* dialog = static_cast<QDialog*>(window);
  QPointer<QDialog> guarded(dialog);
  // Runs half a settle after the picture, on a timer owned by the dialog, and does nothing if the
  // dialog has gone.
  QTimer::singleShot(kSettleMs / 2, dialog, [this, guarded, name] {
    if (!guarded) return;
    if (name == "NetworkConfigDlg") {
      // One refusal as the operator meets it: a mask with a hole.
      auto* mask = guarded->findChildren<IpAddressField*>().value(1);
      if (mask) {
        // A message box shown now is saved as 12-editor-message, since the stage is Editors.
        mask->setAddress(kt3::Ipv4{255, 0, 255, 0});
        emit mask->edited();  // as typed: the editor's model hears of it
      }
      for (QPushButton* button : guarded->findChildren<QPushButton*>())
        if (button->text() == "Apply") button->click();
    } else if (name == "IpDataDlg") {
      // The key dialogs are built and saved while the IP data editor is still open as their
      // parent.
      saveKeyDialogs(guarded);
    } else if (name == "RFConfigDlg") {
      // The window this button opens is caught by the event filter like any other.
      for (QPushButton* button : guarded->findChildren<QPushButton*>())
        if (button->text() == "LNB Parameters") button->click();
    }
    // Leave without the unsaved question: the tour changed nothing it meant.
    if (guarded) guarded->done(QDialog::Rejected);
  });
}

// Without a firmware image the tour goes straight to waiting for the receiver to fall silent.
void ScreenshotTour::afterAbout() {
  const QString image = qEnvironmentVariable("KT3_SCREENSHOT_FIRMWARE");
  if (!main_ || image.isEmpty()) {
    stage_ = Stage::WaitStale;
    return;
  }
  stage_ = Stage::Firmware;
  // Reset so the live-again wait counts only ticks after the download.
  liveTicks_ = 0;
  main_->changeFirmware();  // modal; the dialog drives itself through driveFirmware
  // Reached once changeFirmware has returned, after the download dialog has closed.
  stage_ = Stage::WaitLiveAgain;
}

// Waits for the preparation, takes the image, commits, and pictures the
// dialog half-way through the blocks.
void ScreenshotTour::driveFirmware() {
  // Polled every 20 ms until the mid-download picture is saved; polling stops once the dialog has
  // gone.
  if (!firmware_) return;
  CCodeDownloadDlg& dialog = *firmware_;
  // Commits once, when nothing is running and the model reports the download prepared;
  // firmwareCommitted_ keeps it from repeating.
  if (!firmwareCommitted_ && !dialog.busy() && dialog.model().snapshot().prepared) {
    dialog.choosePath(qEnvironmentVariable("KT3_SCREENSHOT_FIRMWARE"));
    firmwareCommitted_ = true;
    // Queued so the click runs from the event loop after this poll returns, not inside it.
    QMetaObject::invokeMethod(dialog.commitButton(), "click", Qt::QueuedConnection);
  } else if (firmwareCommitted_ && !firmwareLoadingSaved_ && dialog.busy() &&
             dialog.progressBar()->maximum() > 1 &&
             dialog.progressBar()->value() * 2 >= dialog.progressBar()->maximum()) {
    // Saved on the first poll where the bar, with a maximum above 1, reaches half: value 50 of
    // maximum 100 passes, since 50 * 2 >= 100.
    save(&dialog, "14-firmware-loading");
    firmwareLoadingSaved_ = true;
  }
  // Without the mid-way picture the poll goes on as long as the dialog exists.
  if (!firmwareLoadingSaved_) QTimer::singleShot(20, this, &ScreenshotTour::driveFirmware);
}

// The IP data editor's own dialogs with sample contents (the key dialogs
// belong to the fixed-key receivers only).
void ScreenshotTour::saveKeyDialogs(QWidget* editor) {
  // A session with a link is needed, since the editor context takes the link by reference.
  if (!main_ || !main_->session().link()) return;
  QtUi ui(editor);
  kt3editors::KeyEntryState keys;
  // Sample state: PID 300 is current, matching the first slot of the PID list and the key table
  // below.
  keys.currentKeyPid = 300;
  keys.pendingOddKey = kt3editors::kKeyMask;
  const kt3editors::EditorContext context{main_->session(), *main_->session().link(), ui, keys};
  kt3editors::FixedKeyDialogModel fixedKeysModel(keys);
  CFixedKeyDlg fixedKeys(fixedKeysModel, context, editor);
  fixedKeys.show();
  // Four sample rows, PIDs 300, 300, 301, 302 with parities 1, 0, 1, 0; the other rows stay as the
  // empty table gives them.
  kt3::FixedKeyTable table = kt3editors::EmptyKeyTable();
  std::array<std::uint16_t, 32> pids{};
  // Every PID slot empty but the first.
  pids.fill(kt3::kEmptyPid);
  pids[0] = 300;
  const std::uint16_t samplePids[] = {300, 300, 301, 302};
  for (std::size_t i = 0; i < 4; ++i) {
    table.keyPids[i] = samplePids[i];
    table.keyParities[i] = i % 2 == 0 ? 1 : 0;
  }
  kt3editors::KeyManagementModel managementModel(table, pids);
  // These dialogs live on the stack and are destroyed when this function returns, after their
  // pictures.
  CKeyManagementDlg management(managementModel, context, editor);
  management.show();
  kt3editors::DestinationModel destinationModel({{192, 168, 1, 20}, 5000});
  CDestinationDlg destination(destinationModel, context, editor);
  destination.show();
  // One pass of the event loop lets the three shown dialogs lay out and paint before they are
  // grabbed.
  QApplication::processEvents();
  for (QWidget* dialog : {static_cast<QWidget*>(&fixedKeys), static_cast<QWidget*>(&management),
                          static_cast<QWidget*>(&destination)})
    save(dialog, "11-editor-" + dialog->objectName());
}

// One step of the main window's stage machine per indicator repaint; each stage waits for its
// condition, saves, and moves on.
void ScreenshotTour::onTick() {
  if (!main_) return;
  CKT3DConfigDlg& window = *main_;
  const auto& state = window.indicators();
  switch (stage_) {
    case Stage::WaitLive:
      // Four green, non-stale ticks are needed before the live picture.
      if (!state.stale && state.statusLed == kt3console::Led::Green && ++liveTicks_ >= kLiveTicks) {
        save(&window, "04-main-live");
        saveMenus(window);
        // The pane opens right after the menus are saved, so the next stage pictures it.
        window.toggleExtendedPane();
        stage_ = Stage::LivePane;
        liveTicks_ = 0;
      }
      break;
    case Stage::LivePane:
      // A few reports into the pane's counters first.
      if (++liveTicks_ >= 6) {
        save(&window, "05-main-live-pane", window.extendedPane());
        // The site's receivers and the guide, beside the main window.
        window.openDeviceList();
        window.openHelp();
        // The device list and help window get three settles plus two seconds before their
        // pictures; after that the editor chain starts.
        QTimer::singleShot(3 * kSettleMs + 2000, this, [this] {
          if (!main_) return;
          if (QWidget* list = main_->deviceListWindow()) {
            save(list, "18-device-list");
            list->close();
          }
          if (QWidget* help = main_->helpWindow()) {
            save(help, "19-help");
            help->close();
          }
          stage_ = Stage::Editors;
          nextEditor();
        });
        // Site holds the machine while the timer runs, so ticks do nothing meanwhile.
        stage_ = Stage::Site;
      }
      break;
    case Stage::WaitLiveAgain:
      // The receiver runs its new application and reports again.
      if (!state.stale && state.statusLed == kt3console::Led::Green && ++liveTicks_ >= kLiveTicks) {
        save(&window, "16-main-after-firmware", window.extendedPane());
        stage_ = Stage::WaitStale;
        // An unset or zero value skips the history window and goes straight to waiting for
        // staleness.
        const int seconds = qEnvironmentVariableIntValue("KT3_SCREENSHOT_HISTORY_SECONDS");
        if (seconds > 0 && window.extendedPane()) {
          // Opened as the operator would, from the pane's button.
          if (auto* open = window.extendedPane()->findChild<QPushButton*>("SignalHistoryButton"))
            open->click();
          // 30 seconds gives a deadline 30000 ms from now; it is checked on each tick, so the
          // picture comes at the first tick after it.
          historyUntilMs_ = QDateTime::currentMSecsSinceEpoch() + seconds * 1000LL;
          stage_ = Stage::History;
        }
      }
      break;
    case Stage::History:
      if (QDateTime::currentMSecsSinceEpoch() >= historyUntilMs_) {
        // If the history window did not open, the stage moves on without a picture.
        if (CSignalHistoryDlg* history = window.signalHistoryWindow()) {
          history->refresh();
          save(history, "17-signal-history");
          history->close();
        }
        stage_ = Stage::WaitStale;
      }
      break;
    case Stage::WaitStale:
      if (state.stale && ++staleTicks_ >= kStaleTicks) {
        // The pane is still open from LivePane, so the stale picture includes it before it is
        // closed.
        save(&window, "07-main-stale-pane", window.extendedPane());
        window.toggleExtendedPane();
        stage_ = Stage::StalePane;
      }
      break;
    case Stage::StalePane:
      // Taken on the tick after the pane was closed.
      save(&window, "08-main-stale");
      stage_ = Stage::Done;
      // Done ignores further ticks; the program ends a settle later.
      QTimer::singleShot(kSettleMs, &window, &CKT3DConfigDlg::endProgram);
      break;
    // These stages are driven by timers and windows, not by ticks.
    case Stage::Site:
    case Stage::Editors:
    case Stage::About:
    case Stage::Firmware:
    case Stage::Done:
      break;
  }
}

}  // namespace kt3gui
