// SPDX-License-Identifier: Apache-2.0
#include "kt3console/about.h"

#include <cstdio>

namespace kt3console {
namespace {

constexpr const char* kReleaseFormat = "Release %d.%d";
constexpr const char* kDspFormat = "Receiver DSP firmware version 0x%04X";
constexpr const char* kDspUnknown = "Receiver DSP firmware version ????";
constexpr const char* kMicroFormat = "Receiver micro firmware version %d.%d%d";
constexpr const char* kCaFormat = "Receiver CA firmware version %d.%d%d";
constexpr const char* kLibraryFormat = "Communication Library version %d.%d %02d/%02d/%4d";

}  // namespace

Release ConsoleRelease() { return Release{KT3_RELEASE_MAJOR, KT3_RELEASE_MINOR}; }

AboutLines MakeAboutLines(Release release, std::uint16_t dspFirmwareVersion, std::uint16_t caFirmwareVersion,
                          unsigned kind, const LibraryVersion& library) {
  AboutLines lines;
  char text[128];
  std::snprintf(text, sizeof text, kReleaseFormat, release.major, release.minor);
  lines.release = text;
  if (dspFirmwareVersion != 0) {
    std::snprintf(text, sizeof text, kDspFormat, static_cast<unsigned>(dspFirmwareVersion));
    lines.dspFirmware = text;
  } else {
    lines.dspFirmware = kDspUnknown;
  }
  if (caFirmwareVersion != 0) {
    const char* format = IsOlderKind(kind) ? kMicroFormat : kCaFormat;
    std::snprintf(text, sizeof text, format, (caFirmwareVersion >> 8) & 0xF, (caFirmwareVersion >> 4) & 0xF,
                  caFirmwareVersion & 0xF);
    lines.caFirmware = text;
  }
  std::snprintf(text, sizeof text, kLibraryFormat, library.major, library.minor, library.month, library.day,
                library.year);
  lines.library = text;
  return lines;
}

AboutLines MakeAboutLines(ConsoleSession& session, std::uint16_t dspFirmwareVersion,
                          std::uint16_t caFirmwareVersion) {
  // The kind read at login; asking the library would wait behind the poller.
  return MakeAboutLines(ConsoleRelease(), dspFirmwareVersion, caFirmwareVersion, session.kind,
                        session.library().GetLibraryVersion());
}

}  // namespace kt3console
