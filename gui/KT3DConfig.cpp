// SPDX-License-Identifier: Apache-2.0
#include "KT3DConfig.h"

#include <QApplication>
#include <memory>

#include "KT3DConfigDlg.h"
#include "Pictures.h"
#include "QtUi.h"
#include "kt3console/core_dumps.h"
#include "kt3console/file_io.h"
#include "kt3console/library.h"
#include "kt3console/single_instance.h"

namespace kt3gui {

using namespace kt3console;

void ConfigureApplication() {
  // No display name: the window system would append it to every title, and
  // the titles must read exactly as the console's own.
  QApplication::setApplicationName("kt3-console");
  // Ties the windows to the installed desktop entry (its name and icon in
  // docks and task switchers; Wayland compositors know it by this alone).
  QApplication::setDesktopFileName("kt3-console");
  // The main window is hidden during the search, after "Device Open Failed!"
  // and while it sits in the notification area; only the end of the program
  // ends the process.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(PictureIcon("logo"));
}

int RunConsole(int argc, char** argv, const std::function<WindowHook()>& onApplication) {
  DisableCoreDumps();
  IgnoreFileSizeLimitSignal();
  QApplication app(argc, argv);
  ConfigureApplication();

  const WindowHook onWindow = onApplication ? onApplication() : WindowHook();
  QtUi ui;
  SingleInstanceGuard guard;
  if (!CheckSingleInstance(guard, ui)) return 0;

  // Sockets need no start-up here, so the "Windows sockets initialization
  // failed." path cannot occur.
  const std::unique_ptr<ReceiverLibrary> library = MakeFlatLibrary();
  ConsoleSession session(*library);
  StatusPoller poller;
  CKT3DConfigDlg window(session, ui, poller);
  window.setReceiverStoreFile(ReceiverStore::DefaultFileName());
  ui.setOwner(&window);
  if (onWindow) onWindow(window);

  window.start();
  const int code = QApplication::exec();
  window.endProgram();
  return code;
}

}  // namespace kt3gui
