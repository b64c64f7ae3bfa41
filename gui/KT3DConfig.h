// The start of the process: the single-instance guard, the application
// object and the main window, which runs until the end of the program.
#pragma once

namespace kt3gui {

int RunConsole(int argc, char** argv);

}  // namespace kt3gui
