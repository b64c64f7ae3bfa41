// SPDX-License-Identifier: Apache-2.0
// The review build's walk through the console (kt3-console-tour, built only by
// scripts/screenshot, never shipped): with KT3_SCREENSHOT_DIR set,
// every window is saved as a PNG when it appears, and the tour walks through
// the rest on its own: it picks a receiver, logs in, opens and closes the
// extended pane, opens every editor (and one validation message), waits for
// the receiver to fall silent and opens the about box.
//
//   KT3_SCREENSHOT_DIR            where the PNGs go
//   KT3_SCREENSHOT_PICK           line of "Found Multiple Devices" to take (0)
//   KT3_SCREENSHOT_PASSWORD_FILE  file holding the password to type
//   KT3_SCREENSHOT_FIRMWARE       a firmware image: after the about box the
//                                 tour downloads it ("Firmware Load" during
//                                 and after the download, then the main
//                                 window live again)
//   KT3_SCREENSHOT_HISTORY_SECONDS  after that, the "Signal History" window
//                                 is opened from the extended pane and
//                                 saved this many seconds later (while the
//                                 script makes the receiver lose its lock)
//
// The script that drives it stops the receivers once the about box (or,
// with a firmware image, "16-main-after-firmware.png", or with a history
// time, "17-signal-history.png") exists, so that the stale pictures can follow.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QWidget;

namespace kt3gui {

class CKT3DConfigDlg;
class CCodeDownloadDlg;

class ScreenshotTour : public QObject {
  Q_OBJECT
 public:
  static std::unique_ptr<ScreenshotTour> FromEnvironment();
  explicit ScreenshotTour(const QString& directory);
  // The main window's part of the tour starts once it exists.
  void attach(CKT3DConfigDlg& window);

  // A window picture with a plain caption bar above it, so that the title is
  // visible even where no window manager draws one.
  static QImage Framed(QWidget* window, QWidget* below = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Stage {
    WaitLive,
    LivePane,
    Site,
    Editors,
    About,
    Firmware,
    WaitLiveAgain,
    History,
    WaitStale,
    StalePane,
    Done
  };
  void save(QWidget* window, const QString& name, QWidget* below = nullptr);
  void onWindowShown(QWidget* window);
  void onTick();
  void saveMenus(CKT3DConfigDlg& window);
  void nextEditor();
  void showEditor(QWidget* dialog);
  void afterAbout();
  void driveFirmware();
  void saveKeyDialogs(QWidget* editor);

  QString directory_;
  QPointer<CKT3DConfigDlg> main_;
  QPointer<CCodeDownloadDlg> firmware_;
  bool firmwareCommitted_ = false;
  bool firmwareLoadingSaved_ = false;
  Stage stage_ = Stage::WaitLive;
  int liveTicks_ = 0;
  int staleTicks_ = 0;
  int messages_ = 0;
  int editorsOpened_ = 0;
  qint64 historyUntilMs_ = 0;
};

}  // namespace kt3gui
