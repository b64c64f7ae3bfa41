// SPDX-License-Identifier: Apache-2.0
#include "Pictures.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

// Resources of a static library must be registered by hand; doing it here
// makes every program that shows a picture pull them in.
static void RegisterPictures() { Q_INIT_RESOURCE(kt3console); }

namespace kt3gui {

// The function-local static calls RegisterPictures() once, on the first call, and C++11 makes that
// initialisation thread-safe.
QPixmap Picture(const QString& name, QSize size) {
  static const bool registered = (RegisterPictures(), true);
  (void)registered;
  // Without an application object the ratio is 1. Example: 48x48 at ratio 2 renders into a 96x96
  // pixmap, and setDevicePixelRatio() makes it lay out as 48x48 logical pixels.
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  QPixmap pixmap(size * ratio);
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(QStringLiteral(":/pictures/%1.svg").arg(name));
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The drawing is stretched over the whole pixmap, so a size that is not square distorts it.
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
  painter.end();
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

QIcon PictureIcon(const QString& name) {
  QIcon icon;
  // Each size is added twice: the normal picture and its washed-out copy for the disabled state.
  for (int edge : {16, 22, 24, 32, 40, 48, 64}) {
    const QPixmap normal = Picture(name, QSize(edge, edge));
    icon.addPixmap(normal, QIcon::Normal);
    icon.addPixmap(Disabled(normal), QIcon::Disabled);
  }
  return icon;
}

QPixmap Disabled(const QPixmap& picture) {
  QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int grey = qGray(line[x]);
      // Grey 0..255 maps to 128..255; for example, black (0) becomes 128 and white (255) becomes
      // 128 + 127 = 255. The alpha is halved as well.
      const int light = 128 + grey / 2;
      line[x] = qRgba(light, light, light, qAlpha(line[x]) / 2);
    }
  }
  QPixmap result = QPixmap::fromImage(image);
  result.setDevicePixelRatio(picture.devicePixelRatio());
  return result;
}

}  // namespace kt3gui
