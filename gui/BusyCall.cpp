// SPDX-License-Identifier: Apache-2.0
#include "BusyCall.h"

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <exception>
#include <thread>

namespace kt3gui {

namespace {
int busyDepth = 0;
}

bool BusyNow() { return busyDepth > 0; }

void RunBusy(const std::function<void()>& work, UserInput input) {
  QApplication::setOverrideCursor(input == UserInput::Kept ? Qt::BusyCursor : Qt::WaitCursor);
  ++busyDepth;
  QEventLoop loop;
  std::exception_ptr failure;
  // The quit is posted, never called directly: it waits in the queue even when
  // the work ends before the loop starts, and the loop outlives the thread.
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec(input == UserInput::Kept ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
  worker.join();
  --busyDepth;
  QApplication::restoreOverrideCursor();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kt3gui
