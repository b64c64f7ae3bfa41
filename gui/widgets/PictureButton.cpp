// SPDX-License-Identifier: Apache-2.0
#include "widgets/PictureButton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionToolButton>

namespace kt3gui {

namespace {
// The picture is drawn at 32 by 32 pixels, which the 64 by 58 minimum size in the constructor
// leaves room for, with a caption line below it.
constexpr int kPictureEdge = 32;
constexpr qreal kCornerRadius = 5.0;
}  // namespace

// Hover attribute and mouse tracking make enterEvent and leaveEvent arrive; strong focus lets the
// keyboard focus the button, which paintEvent then shows with a thicker border.
CPictureButton::CPictureButton(QWidget* parent) : QToolButton(parent) {
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  setIconSize(QSize(kPictureEdge, kPictureEdge));
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(64, 58);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Delegates first, so the look and size rules of the plain constructor always apply before the
// picture, caption and tooltip are set.
CPictureButton::CPictureButton(const QIcon& picture, const QString& caption, const QString& tooltip,
                               QWidget* parent)
    : CPictureButton(parent) {
  setIcon(picture);
  setText(caption);
  setToolTip(tooltip);
}

void CPictureButton::setPicture(const QIcon& picture) { setIcon(picture); }

// The flag alone changes nothing on screen; update() schedules the repaint that shows the hover
// gradient.
void CPictureButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QToolButton::enterEvent(event);
}

void CPictureButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QToolButton::leaveEvent(event);
}

// The beep sounds only when the release lands inside the button, the case in which the base class
// counts a click. It comes before the base handler, so before any handler of the click runs.
void CPictureButton::mouseReleaseEvent(QMouseEvent* event) {
  if (clickSound_ && isEnabled() && rect().contains(event->position().toPoint())) QApplication::beep();
  QToolButton::mouseReleaseEvent(event);
}

// Drawn by hand so the buttons look the same under every widget style: a flat
// face that rises when the mouse is over it and sinks while it is pressed.
void CPictureButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  // Inset by 1.5 so that even the 1.6 pen of a focused button (0.8 on each side of the path) stays
  // inside the widget.
  const QRectF face = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
  const bool active = isEnabled() && (hovered_ || isDown() || hasFocus());

  QPainterPath path;
  path.addRoundedRect(face, kCornerRadius, kCornerRadius);
  QLinearGradient fill(face.topLeft(), face.bottomLeft());
  // Below 100, lighter() darkens and darker() lightens, so a pressed face is darker than the
  // palette's button color and an idle one lighter.
  QColor top = pal.color(QPalette::Button).lighter(isDown() ? 96 : 108);
  QColor bottom = pal.color(QPalette::Button).darker(isDown() ? 104 : 98);
  if (hovered_ && isEnabled() && !isDown()) {
    top = QColor(0xe9, 0xf3, 0xff);
    bottom = QColor(0xcf, 0xe3, 0xfb);
  }
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  painter.fillPath(path, fill);
  QColor border = active ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid);
  if (!isEnabled()) border = pal.color(QPalette::Midlight);
  painter.setPen(QPen(border, hasFocus() ? 1.6 : 1.0));
  painter.drawPath(path);

  const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
  const QPixmap picture = icon().pixmap(iconSize(), devicePixelRatioF(), mode);
  const int textHeight = text().isEmpty() ? 0 : fontMetrics().height();
  const int shift = isDown() ? 1 : 0;
  // With a 32 pixel picture and a 16 pixel caption line, the content is 32 + 16 + 2 = 50 high; in
  // a 58 high button top0 is 4, or 5 while pressed.
  const int contentHeight = iconSize().height() + (textHeight ? textHeight + 2 : 0);
  const int top0 = (height() - contentHeight) / 2 + shift;
  painter.drawPixmap(QPoint((width() - iconSize().width()) / 2 + shift, top0), picture);
  if (textHeight) {
    painter.setPen(pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    const QRect textRect(shift, top0 + iconSize().height() + 2, width(), textHeight);
    painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop, text());
  }
}

}  // namespace kt3gui
