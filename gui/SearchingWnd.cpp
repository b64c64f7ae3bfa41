// SPDX-License-Identifier: Apache-2.0
#include "SearchingWnd.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "Pictures.h"
#include "widgets/IconListBox.h"

namespace kt3gui {

// The window is frameless, stays on top and is shown without activation, so the window below keeps
// the keyboard while a plain banner shows. Its size is fixed to its content, at least 380x100.
CSearchingWnd::CSearchingWnd(const QString& text, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("SearchingWnd");
  setAttribute(Qt::WA_ShowWithoutActivating);
  auto* picture = new QLabel(this);
  picture->setPixmap(Picture("logo", QSize(56, 56)));
  text_ = new QLabel(text, this);
  QFont font = text_->font();
  // The banner text is bold and 15% larger than the default font.
  font.setPointSizeF(font.pointSizeF() * 1.15);
  font.setBold(true);
  text_->setFont(font);

  // The search has no measurable progress; a moving bar shows that it is alive.
  auto* busy = new QProgressBar(this);
  // A range of 0 to 0 makes the bar an indicator that moves without a value.
  busy->setRange(0, 0);
  busy->setTextVisible(false);
  busy->setFixedHeight(10);

  auto* column = new QVBoxLayout;
  // The stretches above and below centre the text and the bar vertically beside the picture.
  column->addStretch();
  column->addWidget(text_);
  column->addSpacing(8);
  column->addWidget(busy);
  column->addStretch();

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(22, 18, 26, 18);
  outer->setSpacing(10);
  auto* row = new QHBoxLayout;
  row->setSpacing(18);
  row->addWidget(picture, 0, Qt::AlignVCenter);
  row->addLayout(column, 1);
  outer->addLayout(row);
  setFixedSize(sizeHint().expandedTo(QSize(380, 100)));
}

// The list and the Select button stay hidden until the first line arrives. Until this is called,
// list_ is null and showLines() does nothing.
void CSearchingWnd::enablePicking(const QString& selectLabel) {
  // The operator works in this window now: it takes the focus when shown.
  setAttribute(Qt::WA_ShowWithoutActivating, false);
  list_ = new CIconListBox(this);
  list_->setObjectName("SearchList");
  QFont mono = list_->font();
  mono.setStyleHint(QFont::TypeWriter);
  mono.setFamily("monospace");
  list_->setFont(mono);
  list_->hide();
  select_ = new QPushButton(selectLabel, this);
  select_->setObjectName("SearchSelect");
  select_->setAutoDefault(false);
  select_->hide();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(select_);
  // The cast relies on the outer QVBoxLayout that the constructor installed.
  auto* outer = static_cast<QVBoxLayout*>(layout());
  outer->addWidget(list_, 1);
  outer->addLayout(buttons);
  // A double click picks the row clicked. Select picks only when a row is selected (selectedRow()
  // >= 0).
  connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    if (item) emit picked(list_->row(item));
  });
  connect(select_, &QPushButton::clicked, this, [this] {
    if (list_->selectedRow() >= 0) emit picked(list_->selectedRow());
  });
}

void CSearchingWnd::showLines(const std::vector<std::string>& lines) {
  // Only lines beyond those already listed are added; an equal or shorter vector changes nothing.
  // Example: with 2 rows listed and 5 lines, indices 2, 3 and 4 are appended.
  if (!list_ || static_cast<int>(lines.size()) <= list_->count()) return;
  const QIcon receiver = PictureIcon("btn_satellite");
  for (std::size_t i = static_cast<std::size_t>(list_->count()); i < lines.size(); ++i)
    list_->addLine(receiver, QString::fromStdString(lines[i]));
  if (list_->isHidden()) {
    // No row is preselected when the list first appears, so Select does nothing until the operator
    // chooses a row.
    list_->setCurrentRow(-1);
    list_->clearSelection();
    list_->show();
    select_->show();
  }
  // Room for up to eight lines; the window grows downwards from where it is.
  const int lineHeight = qMax(list_->sizeHintForRow(0), 26);
  // Example: with 26-pixel rows, 1 line gets room for 3 rows (3 × 28 + 8 = 92 pixels), 5 lines get
  // 148 pixels, and 12 lines stop at 8 rows (232 pixels).
  const int rows = qBound(3, list_->count(), 8);
  list_->setFixedHeight(rows * (lineHeight + 2) + 8);
  list_->setMinimumWidth(qMax(list_->sizeHintForColumn(0) + 40, 480));
  // Activating the layout first makes sizeHint() include the resized list before the size is fixed
  // again.
  layout()->activate();
  setFixedSize(sizeHint().expandedTo(QSize(380, 100)));
}

// Centres the window on the primary screen's available area using its current size, so it belongs
// after the size is fixed. Later growth keeps the top-left corner. Without a screen the window is
// not moved.
void CSearchingWnd::placeCentred() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  move(area.center() - QPoint(width() / 2, height() / 2));
}

// A frameless window draws its own background and frame: a vertical gradient and a 2-pixel border
// inset by 1 pixel so the pen stays inside.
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
