// SPDX-License-Identifier: Apache-2.0
// The console's pictures: SVG drawings compiled into the program, rendered
// at the size and device pixel ratio they are shown with.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kt3gui {

// Renders ":/pictures/<name>.svg" at `size` logical pixels.
QPixmap Picture(const QString& name, QSize size);
// An icon with the usual small sizes pre-rendered, for buttons and the tray.
QIcon PictureIcon(const QString& name);
// Disabled buttons show a washed-out copy of their picture.
QPixmap Disabled(const QPixmap& picture);

}  // namespace kt3gui
