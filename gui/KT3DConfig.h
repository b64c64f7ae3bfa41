// SPDX-License-Identifier: Apache-2.0
// The start of the process: the single-instance guard, the application
// object and the main window, which runs until the end of the program.
#pragma once

namespace kt3gui {

int RunConsole(int argc, char** argv);

// The application-wide settings of the console, once the application object
// exists; the GUI tests use the same.
void ConfigureApplication();

}  // namespace kt3gui
