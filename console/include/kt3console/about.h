// SPDX-License-Identifier: Apache-2.0
// The about box's lines.
#pragma once

#include <cstdint>
#include <string>

#include "kt3console/library.h"
#include "kt3console/session.h"

namespace kt3console {

// The console's own version for "Release %d.%d".
struct Release {
  int major = 0;
  int minor = 0;
};
Release ConsoleRelease();

inline constexpr const char* kAboutTitle = "About KT3 Management Console";

struct AboutLines {
  std::string release;
  std::string dspFirmware;
  std::string caFirmware;  // empty when no CA/micro version was reported
  std::string library;
};
// Pure: `kind` is only looked at when caFirmwareVersion is non-zero.
AboutLines MakeAboutLines(Release release, std::uint16_t dspFirmwareVersion, std::uint16_t caFirmwareVersion,
                          unsigned kind, const LibraryVersion& library);
// Fills the lines from the session and the latest indicator state, reading the
// kind through the receiver link when it is needed.
AboutLines MakeAboutLines(ConsoleSession& session, std::uint16_t dspFirmwareVersion,
                          std::uint16_t caFirmwareVersion);

}  // namespace kt3console
