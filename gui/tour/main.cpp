// SPDX-License-Identifier: Apache-2.0
// The console with its screenshot walk-through attached (see ScreenshotTour.h).
#include <memory>

#include "KT3DConfig.h"
#include "ScreenshotTour.h"

int main(int argc, char** argv) {
  return kt3gui::RunConsole(argc, argv, []() -> kt3gui::WindowHook {
    // The hook owns the tour, so it goes with the main window's scope, before
    // the application object it filters events of.
    std::shared_ptr<kt3gui::ScreenshotTour> tour = kt3gui::ScreenshotTour::FromEnvironment();
    if (!tour) return {};
    return [tour](kt3gui::CKT3DConfigDlg& window) { tour->attach(window); };
  });
}
