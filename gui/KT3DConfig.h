// SPDX-License-Identifier: Apache-2.0
// The start of the process: the single-instance guard, the application
// object and the main window, which runs until the end of the program.
#pragma once

#include <functional>

namespace kt3gui {

class CKT3DConfigDlg;

// Called once the main window exists, before it starts searching.
using WindowHook = std::function<void(CKT3DConfigDlg&)>;

// onApplication, when given, runs once the application object exists (before
// the first window) and returns what to call with the main window. The shipped
// console passes nothing; the review build uses it to walk the windows.
int RunConsole(int argc, char** argv, const std::function<WindowHook()>& onApplication = {});

// The application-wide settings of the console, once the application object
// exists; the GUI tests use the same.
void ConfigureApplication();

}  // namespace kt3gui
