// SPDX-License-Identifier: Apache-2.0
#include "SearchingWnd.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include "Pictures.h"

namespace kt3gui {

CSearchingWnd::CSearchingWnd(const QString& text, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("SearchingWnd");
  setAttribute(Qt::WA_ShowWithoutActivating);
  auto* picture = new QLabel(this);
  picture->setPixmap(Picture("logo", QSize(56, 56)));
  text_ = new QLabel(text, this);
  QFont font = text_->font();
  font.setPointSizeF(font.pointSizeF() * 1.15);
  font.setBold(true);
  text_->setFont(font);

  // The search has no measurable progress; a moving bar shows that it is alive.
  auto* busy = new QProgressBar(this);
  busy->setRange(0, 0);
  busy->setTextVisible(false);
  busy->setFixedHeight(10);

  auto* column = new QVBoxLayout;
  column->addStretch();
  column->addWidget(text_);
  column->addSpacing(8);
  column->addWidget(busy);
  column->addStretch();

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(22, 18, 26, 18);
  row->setSpacing(18);
  row->addWidget(picture, 0, Qt::AlignVCenter);
  row->addLayout(column, 1);
  setFixedSize(sizeHint().expandedTo(QSize(380, 100)));
}

void CSearchingWnd::placeCentred() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  move(area.center() - QPoint(width() / 2, height() / 2));
}

void CSearchingWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, 0, height());
  fill.setColorAt(0, QColor(0xfb, 0xfc, 0xfe));
  fill.setColorAt(1, QColor(0xe3, 0xea, 0xf4));
  painter.fillRect(rect(), fill);
  painter.setPen(QPen(QColor(0x2d, 0x4f, 0x7c), 2));
  painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

}  // namespace kt3gui
