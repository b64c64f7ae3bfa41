// SPDX-License-Identifier: Apache-2.0
// The one QApplication of a GUI test, and waiting for the window thread's
// work without blocking it.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <functional>
#include <thread>

#include "KT3DConfig.h"

namespace kt3test {

// `asTheConsole`: configured as the console configures itself (its names,
// icon and titles), for the tests that look at those; otherwise a plain
// application. Either way closing the last window does not end the event
// loops a test's next steps run. Offscreen unless the environment names a
// platform (the title test keeps the one its X server gives it).
inline QApplication& TestApplication(bool asTheConsole = false) {
  static int argc = 1;
  static char name[] = "kt3-gui-test";
  static char* argv[] = {name, nullptr};
  if (!asTheConsole && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = [] {
    auto* created = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return created;
  }();
  if (asTheConsole) kt3gui::ConfigureApplication();
  return *app;
}

// Runs the window thread's events until `condition` holds; false when it did
// not within `timeoutMs`.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 3000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace kt3test
