// SPDX-License-Identifier: Apache-2.0
#include "ExtraStatusWnd.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "kt3console/signal_history.h"

namespace kt3gui {

using namespace kt3console;

namespace {

// Each counter sits in a sunken, right-aligned, mouse-selectable label whose window colour is set
// to the palette's base colour. autoFillBackground is needed for that colour to be painted at all.
QLabel* valueLabel(QWidget* parent) {
  auto* value = new QLabel("0", parent);
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  value->setFrameShape(QFrame::StyledPanel);
  value->setFrameShadow(QFrame::Sunken);
  value->setMinimumWidth(96);
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPalette pal = value->palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Base));
  value->setPalette(pal);
  value->setAutoFillBackground(true);
  return value;
}

}  // namespace

CExtraStatusWnd::CExtraStatusWnd(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
  setObjectName("ExtraStatusWnd");
  setAttribute(Qt::WA_ShowWithoutActivating);
  struct Group {
    const char* title;
    std::array<const char*, 4> labels;
  };
  // Two groups of four labels each. Their order must match the order of figures in showCounters(),
  // which fills values_ by the same index.
  const std::array<Group, 2> groups = {{
      {kEthernetGroup, {kEthSentLabel, kEthReceivedLabel, kEthErrorsLabel, kEthDroppedLabel}},
      {kDvbGroup, {kDvbAcceptedLabel, kDvbDescrambledLabel, kDvbNotDescrambledLabel, kDvbBadSyncLabel}},
  }};
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 8, 10, 10);
  row->setSpacing(10);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    auto* box = new QGroupBox(QString::fromLatin1(groups[g].title), this);
    auto* grid = new QGridLayout(box);
    grid->setVerticalSpacing(4);
    for (std::size_t i = 0; i < 4; ++i) {
      // Index g * 4 + i puts the Ethernet counters at 0 to 3 and the DVB counters at 4 to 7; e.g.
      // the DVB group's third label (g 1, i 2) is values_[6].
      QLabel*& value = values_[g * 4 + i];
      value = valueLabel(box);
      grid->addWidget(new QLabel(QString::fromLatin1(groups[g].labels[i]), box), static_cast<int>(i), 0);
      grid->addWidget(value, static_cast<int>(i), 1);
    }
    auto* reset = new QPushButton(QString::fromLatin1(kCounterResetLabel), box);
    reset->setAutoDefault(false);
    // Row 4, below the four counters, holds the Reset button in the value column.
    grid->addWidget(reset, 4, 1, Qt::AlignRight);
    if (g == 0) {
      // The history is reached from here too; it takes the empty corner
      // beside the first Reset button.
      auto* history = new QPushButton(QString::fromLatin1(kSignalHistoryPaneButton), box);
      history->setObjectName("SignalHistoryButton");
      history->setAutoDefault(false);
      grid->addWidget(history, 4, 0, Qt::AlignLeft);
      connect(history, &QPushButton::clicked, this, &CExtraStatusWnd::openHistory);
    }
    // The first group's Reset emits resetEthernet and the second emits resetDvb; the pane only
    // emits these signals and clears no figure itself.
    connect(reset, &QPushButton::clicked, this,
            g == 0 ? &CExtraStatusWnd::resetEthernet : &CExtraStatusWnd::resetDvb);
    row->addWidget(box, 1);
  }
  // Fills the labels from a default-constructed set of counters, so they show that set's figures
  // before the first real update.
  showCounters(ExtendedCounters{});
}

void CExtraStatusWnd::showCounters(const ExtendedCounters& c) {
  const std::array<std::uint32_t, 8> figures = {c.ethPacketsSent,    c.ethPacketsReceived, c.ethReceiveErrors,
                                                c.ethPacketsDropped, c.dvbAccepted,        c.dvbDescrambled,
                                                c.dvbNotDescrambled, c.dvbBadSync};
  for (std::size_t i = 0; i < figures.size(); ++i) {
    // The cast to unsigned with %u prints the full 32-bit range, e.g. 4294967295, with no sign and
    // no digit grouping.
    const QString text = QString::asprintf("%u", static_cast<unsigned>(figures[i]));
    // Skips the setText call for any counter whose figure has not changed since the last update.
    if (values_[i]->text() != text) values_[i]->setText(text);
  }
}

void CExtraStatusWnd::follow(const QRect& ownerFrame) {
  const int width = ownerFrame.width();
  // The width follows the owner frame, and the height is the pane's own size hint. QRect::bottom()
  // is the last row inside the frame, so the + 1 starts the pane on the first row below it.
  const int height = sizeHint().height();
  setGeometry(ownerFrame.left(), ownerFrame.bottom() + 1, width, height);
}

void CExtraStatusWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The pane is frameless, so it paints its own background and a one-pixel dark outline;
  // adjusted(0, 0, -1, -1) keeps the outline's right and bottom edges inside the widget.
  painter.fillRect(rect(), palette().color(QPalette::Window));
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace kt3gui
