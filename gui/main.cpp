// SPDX-License-Identifier: Apache-2.0
#include <cstdio>
#include <cstring>

#include "KT3DConfig.h"

namespace {

// Printed unchanged for --help or -h.
constexpr const char* kHelp =
    "Usage: kt3-console [--help] [--version]\n"
    "The desktop console for KT3 satellite data receivers: it finds the receivers on the local network by\n"
    "their status reports, logs in to one and shows its live status, edits its configuration, saves and\n"
    "loads configuration files and downloads firmware. It takes no other options (the toolkit's own, such\n"
    "as -platform, pass through) and keeps no settings between runs; man kt3-console says more.\n";

}  // namespace

// The first --help, -h or --version among the arguments decides, so "--version --help" prints the
// version.
int main(int argc, char** argv) {
  // Answered before the toolkit starts, which would need a display first.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      // Exit status 1 when stdout cannot be flushed, so a failed write does not report success.
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("kt3-console %s\n", KT3_VERSION);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  // Otherwise every argument, toolkit options included, goes on unchanged.
  return kt3gui::RunConsole(argc, argv);
}
