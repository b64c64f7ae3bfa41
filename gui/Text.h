// SPDX-License-Identifier: Apache-2.0
// The system's texts are plain 8-bit strings; Qt wants QString.
#pragma once

#include <QString>
#include <string>

namespace kt3gui {

inline QString qs(const char* text) { return QString::fromLatin1(text); }
inline QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace kt3gui
