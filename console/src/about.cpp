// SPDX-License-Identifier: Apache-2.0
#include "kt3console/about.h"

#include <cstdio>

#include "kt3console/status_display.h"

namespace kt3console {
namespace {

constexpr const char* kReleaseFormat = "Release %d.%d";
// The versions themselves are written by DspFirmwareText ("0x%04X") and
// CaFirmwareText ("%d.%d%d"), the form kt3ctl and kt3-exporter share.
constexpr const char* kDspPrefix = "Receiver DSP firmware version ";
constexpr const char* kDspUnknown = "Receiver DSP firmware version ????";
constexpr const char* kMicroPrefix = "Receiver micro firmware version ";
constexpr const char* kCaPrefix = "Receiver CA firmware version ";
constexpr const char* kLibraryFormat = "Communication Library version %d.%d %02d/%02d/%4d";

}  // namespace

// The release numbers come from the build's KT3_RELEASE_MAJOR and KT3_RELEASE_MINOR macros.
Release ConsoleRelease() { return Release{KT3_RELEASE_MAJOR, KT3_RELEASE_MINOR}; }

AboutLines MakeAboutLines(Release release, std::uint16_t dspFirmwareVersion, std::uint16_t caFirmwareVersion,
                          unsigned kind, const LibraryVersion& library) {
  AboutLines lines;
  // A short line fits in 128 bytes. snprintf truncates a longer one rather than writing past the
  // buffer.
  char text[128];
  std::snprintf(text, sizeof text, kReleaseFormat, release.major, release.minor);
  lines.release = text;
  if (dspFirmwareVersion != 0) {
    lines.dspFirmware = kDspPrefix + DspFirmwareText(dspFirmwareVersion);
  } else {
    lines.dspFirmware = kDspUnknown;
  }
  if (caFirmwareVersion != 0) {
    // Older kinds report the same number as their micro firmware, so only the prefix differs, e.g.
    // 0x123 reads "...micro firmware version 1.23".
    lines.caFirmware = (IsOlderKind(kind) ? kMicroPrefix : kCaPrefix) + CaFirmwareText(caFirmwareVersion);
  }
  std::snprintf(text, sizeof text, kLibraryFormat, library.major, library.minor, library.month, library.day,
                library.year);
  lines.library = text;
  return lines;
}

// Convenience form that takes the kind and library version from the session.
AboutLines MakeAboutLines(ConsoleSession& session, std::uint16_t dspFirmwareVersion,
                          std::uint16_t caFirmwareVersion) {
  // The kind read at login; asking the library would wait behind the poller.
  return MakeAboutLines(ConsoleRelease(), dspFirmwareVersion, caFirmwareVersion, session.kind,
                        session.library().GetLibraryVersion());
}

}  // namespace kt3console
