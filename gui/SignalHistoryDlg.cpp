// SPDX-License-Identifier: Apache-2.0
#include "SignalHistoryDlg.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPushButton>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <array>
#include <cmath>

#include "kt3console/ui.h"

namespace kt3gui {

using namespace kt3console;

namespace {

// At least this much time across the axes, so that the first minute of a
// history is not stretched over the whole width.
constexpr qint64 kMinimumSpanMs = 60'000;
// VBER on a log axis: a zero (no errors) is drawn at the bottom of the axis.
constexpr double kVberFloor = 1e-12;
constexpr double kVberDefaultBottom = 1e-8;
constexpr double kMaxVberDecadesLabelled = 6;
constexpr int kChartMargin = 2;

// The lock plot: each lock a band of its own, high when locked.
constexpr double kDataBand = 0.0;
constexpr double kCarrierBand = 1.0;
constexpr double kLockedLevel = 0.8;
constexpr double kUnlockedLevel = 0.2;

constexpr const char* kTimeAxisTitle = "Local time";
constexpr const char* kStrengthAxisTitle = "Signal strength (%)";
constexpr const char* kVberAxisTitle = "VBER";
constexpr const char* kUncorrectablesAxisTitle = "Uncorrectables / report";
constexpr const char* kLockAxisTitle = "Lock";
constexpr const char* kDataLockLabel = "Data";
constexpr const char* kCarrierLockLabel = "Carrier";
constexpr const char* kCloseButton = "Close";
constexpr const char* kLegendText =
    "Gaps in the lines: no report came. Red marks on the time axis: data lock lost.";

double Ms(std::chrono::system_clock::time_point t) {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

double LockLevel(double band, bool locked) { return band + (locked ? kLockedLevel : kUnlockedLevel); }

// The curves of one plot, split where the history has a gap.
template <typename Value>
std::vector<QList<QPointF>> Segments(const std::deque<HistorySample>& samples, Value value, bool steps) {
  std::vector<QList<QPointF>> segments;
  for (const HistorySample& s : samples) {
    if (segments.empty() || s.gapBefore) segments.emplace_back();
    QList<QPointF>& points = segments.back();
    const double x = Ms(s.wallTime);
    const double y = value(s);
    // A lock holds its state until the next report shows another.
    if (steps && !points.isEmpty() && points.back().y() != y) points.append(QPointF(x, points.back().y()));
    points.append(QPointF(x, y));
  }
  return segments;
}

// The top of the uncorrectables axis: a round number above the highest count
// with some room, so that its three labels read as round numbers too.
int NiceTop(unsigned high) {
  for (int top : {10, 20, 50, 100, 200, 300}) {
    if (high + high / 10 < static_cast<unsigned>(top)) return top;
  }
  return 300;
}

double PowerOfTenBelow(double v) { return std::pow(10.0, std::floor(std::log10(v))); }
double PowerOfTenAbove(double v) { return std::pow(10.0, std::ceil(std::log10(v))); }

}  // namespace

CSignalHistoryDlg::CSignalHistoryDlg(const SignalHistory& history, Ui& ui, QWidget* parent)
    : QWidget(parent, Qt::Window), history_(history), ui_(ui) {
  setObjectName("SignalHistoryDlg");
  setWindowTitle(QString::fromLatin1(kSignalHistoryTitle));
  setAttribute(Qt::WA_DeleteOnClose, false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(2);

  strengthAxis_ = new QValueAxis;
  strengthAxis_->setRange(0, 100);
  strengthAxis_->setLabelFormat("%d");
  strengthAxis_->setTickCount(6);
  plots_.push_back(makePlot(kStrengthAxisTitle, strengthAxis_, {QColor(0x1f, 0x5f, 0xbf)}));

  vberAxis_ = new QLogValueAxis;
  vberAxis_->setBase(10);
  vberAxis_->setLabelFormat("%.0e");
  vberAxis_->setRange(kVberDefaultBottom, 1e-2);
  plots_.push_back(makePlot(kVberAxisTitle, vberAxis_, {QColor(0xd0, 0x70, 0x10)}));

  uncorrectablesAxis_ = new QValueAxis;
  uncorrectablesAxis_->setLabelFormat("%d");
  uncorrectablesAxis_->setRange(0, 10);
  uncorrectablesAxis_->setTickCount(3);
  plots_.push_back(makePlot(kUncorrectablesAxisTitle, uncorrectablesAxis_, {QColor(0x80, 0x30, 0xa0)}));

  auto* lockAxis = new QCategoryAxis;
  lockAxis->setRange(0, 2);
  lockAxis->append(QString::fromLatin1(kDataLockLabel), kDataBand + 1);
  lockAxis->append(QString::fromLatin1(kCarrierLockLabel), kCarrierBand + 1);
  lockAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
  plots_.push_back(makePlot(kLockAxisTitle, lockAxis, {QColor(0x10, 0x90, 0x40), QColor(0x10, 0x40, 0x90)}));

  for (Plot& plot : plots_) layout->addWidget(plot.view, 1);
  plots_.back().time->setTitleText(QString::fromLatin1(kTimeAxisTitle));

  summary_ = new QLabel(this);
  summary_->setObjectName("SignalHistorySummary");
  layout->addWidget(summary_);
  auto* legend = new QLabel(QString::fromLatin1(kLegendText), this);
  legend->setWordWrap(true);
  layout->addWidget(legend);

  auto* buttons = new QHBoxLayout;
  export_ = new QPushButton(QString::fromLatin1(kExportCsvButton), this);
  export_->setAutoDefault(false);
  connect(export_, &QPushButton::clicked, this, &CSignalHistoryDlg::exportCsv);
  auto* close = new QPushButton(QString::fromLatin1(kCloseButton), this);
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  buttons->addWidget(export_);
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout->addLayout(buttons);

  resize(780, 760);
  refresh();
}

CSignalHistoryDlg::~CSignalHistoryDlg() = default;

CSignalHistoryDlg::Plot CSignalHistoryDlg::makePlot(const QString& title, QAbstractAxis* values,
                                                    std::vector<QColor> colours) {
  Plot plot;
  plot.chart = new QChart;
  plot.chart->legend()->hide();
  plot.chart->setMargins(QMargins(kChartMargin, kChartMargin, kChartMargin, kChartMargin));
  plot.chart->setBackgroundRoundness(0);
  plot.time = new QDateTimeAxis;
  plot.time->setFormat("HH:mm:ss");
  plot.time->setTickCount(7);
  QFont small = plot.time->labelsFont();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  plot.time->setLabelsFont(small);
  values->setLabelsFont(small);
  values->setTitleText(title);
  QFont titleFont = values->titleFont();
  titleFont.setPointSizeF(small.pointSizeF());
  titleFont.setBold(false);
  values->setTitleFont(titleFont);
  plot.time->setTitleFont(titleFont);
  plot.chart->addAxis(plot.time, Qt::AlignBottom);
  plot.chart->addAxis(values, Qt::AlignLeft);
  plot.values = values;
  plot.colours = std::move(colours);
  plot.lines.resize(plot.colours.size());

  plot.losses = new QScatterSeries;
  plot.losses->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
  plot.losses->setMarkerSize(10);
  plot.losses->setColor(Qt::red);
  plot.losses->setBorderColor(Qt::red);
  plot.chart->addSeries(plot.losses);
  plot.losses->attachAxis(plot.time);
  plot.losses->attachAxis(values);

  plot.view = new QChartView(plot.chart, this);
  plot.view->setRenderHint(QPainter::Antialiasing);
  plot.view->setMinimumHeight(130);
  // Queued: the margins it sets lay the chart out again, which must not
  // happen inside the layout that reported the change.
  connect(plot.chart, &QChart::plotAreaChanged, this, &CSignalHistoryDlg::alignPlots, Qt::QueuedConnection);
  return plot;
}

void CSignalHistoryDlg::setSegments(Plot& plot, std::size_t curve,
                                    const std::vector<QList<QPointF>>& segments) {
  std::vector<QLineSeries*>& lines = plot.lines[curve];
  while (lines.size() > segments.size()) {
    plot.chart->removeSeries(lines.back());
    delete lines.back();
    lines.pop_back();
  }
  while (lines.size() < segments.size()) {
    auto* series = new QLineSeries;
    QPen pen(plot.colours[curve]);
    pen.setWidthF(1.5);
    series->setPen(pen);
    plot.chart->addSeries(series);
    series->attachAxis(plot.time);
    series->attachAxis(plot.values);
    lines.push_back(series);
  }
  for (std::size_t i = 0; i < segments.size(); ++i) lines[i]->replace(segments[i]);
}

void CSignalHistoryDlg::setLosses(Plot& plot, const QList<QPointF>& losses) { plot.losses->replace(losses); }

void CSignalHistoryDlg::refresh() {
  const std::deque<HistorySample>& samples = history_.samples();

  double vberLow = 0, vberHigh = 0;
  unsigned uncorrectablesHigh = 0;
  for (const HistorySample& s : samples) {
    if (s.vber > 0) {
      vberLow = vberLow == 0 ? s.vber : std::min(vberLow, s.vber);
      vberHigh = std::max(vberHigh, s.vber);
    }
    uncorrectablesHigh = std::max<unsigned>(uncorrectablesHigh, s.uncorrectables);
  }
  double vberBottom = vberLow > 0 ? std::max(kVberFloor, PowerOfTenBelow(vberLow) / 10) : kVberDefaultBottom;
  double vberTop =
      std::min(std::max(vberHigh > 0 ? PowerOfTenAbove(vberHigh) * 10 : 1e-2, vberBottom * 1e4), 1.0);
  // A label per decade fits the plot's height for a few decades only; a wider
  // span (a clean signal that lost its lock) gets a label every other decade.
  if (std::log10(vberTop) - std::log10(vberBottom) > kMaxVberDecadesLabelled) {
    vberBottom = std::pow(10.0, 2 * std::floor(std::log10(vberBottom) / 2));
    vberTop = std::pow(10.0, 2 * std::ceil(std::log10(vberTop) / 2));
    vberAxis_->setBase(100);
  } else {
    vberAxis_->setBase(10);
  }
  vberAxis_->setRange(vberBottom, vberTop);
  uncorrectablesAxis_->setRange(0, NiceTop(uncorrectablesHigh));

  setSegments(plots_[0], 0,
              Segments(
                  samples, [](const HistorySample& s) { return s.strengthPercent; }, false));
  setSegments(plots_[1], 0,
              Segments(
                  samples, [&](const HistorySample& s) { return std::max(s.vber, vberBottom); }, false));
  setSegments(
      plots_[2], 0,
      Segments(
          samples, [](const HistorySample& s) { return static_cast<double>(s.uncorrectables); }, false));
  setSegments(
      plots_[3], 0,
      Segments(
          samples, [](const HistorySample& s) { return LockLevel(kCarrierBand, s.signalLock); }, true));
  setSegments(plots_[3], 1,
              Segments(
                  samples, [](const HistorySample& s) { return LockLevel(kDataBand, s.dataLock); }, true));

  // The marks sit on the time axis of each plot: the bottom of its values.
  const std::array<double, 4> bottoms = {0.0, vberBottom, 0.0, 0.0};
  const std::vector<LockEvent> events = history_.lockEvents();
  for (std::size_t p = 0; p < plots_.size(); ++p) {
    QList<QPointF> losses;
    for (const LockEvent& e : events)
      if (e.lost) losses.append(QPointF(Ms(e.wallTime), bottoms[p]));
    setLosses(plots_[p], losses);
  }

  // The axes run up to now, so that a receiver that fell silent shows as an
  // empty stretch on the right rather than a line that merely stops.
  QDateTime to = QDateTime::currentDateTime();
  QDateTime from = to;
  QDateTime last = to;
  if (!samples.empty()) {
    from = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(Ms(samples.front().wallTime)));
    last = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(Ms(samples.back().wallTime)));
    to = std::max(to, last);
  }
  if (from.msecsTo(to) < kMinimumSpanMs) from = to.addMSecs(-kMinimumSpanMs);
  for (Plot& plot : plots_) plot.time->setRange(from, to);

  int lost = 0;
  for (const LockEvent& e : events) lost += e.lost ? 1 : 0;
  if (samples.empty()) {
    summary_->setText(tr("No reports yet."));
  } else {
    const QDateTime first = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(Ms(samples.front().wallTime)));
    summary_->setText(tr("%1 reports from %2 to %3, data lock losses: %4.")
                          .arg(samples.size())
                          .arg(first.toString("HH:mm:ss"), last.toString("HH:mm:ss"))
                          .arg(lost));
  }
}

void CSignalHistoryDlg::alignPlots() {
  // Each chart's plot area starts where its own value labels end ("1e-08" is
  // wider than "100"), so the plots with narrower labels get the difference
  // as extra left margin and one moment sits at one x in all of them. The
  // margin already given is taken off first, so a second pass changes nothing.
  std::vector<qreal> natural;
  qreal widest = 0;
  for (const Plot& plot : plots_) {
    // A chart lays itself out later; one whose margins were just set would
    // report its old plot area against its new margins.
    if (QGraphicsLayout* layout = plot.chart->layout()) layout->activate();
    const QRectF area = plot.chart->plotArea();
    if (area.width() <= 0) return;  // not laid out yet; its first layout calls again
    natural.push_back(area.left() - (plot.chart->margins().left() - kChartMargin));
    widest = std::max(widest, natural.back());
  }
  for (std::size_t i = 0; i < plots_.size(); ++i) {
    QMargins margins = plots_[i].chart->margins();
    margins.setLeft(kChartMargin + qRound(widest - natural[i]));
    if (margins != plots_[i].chart->margins()) plots_[i].chart->setMargins(margins);
  }
}

int CSignalHistoryDlg::plotLeft(std::size_t plot) const {
  return qRound(plots_.at(plot).chart->plotArea().left());
}

void CSignalHistoryDlg::exportCsv() { ExportHistoryCommand(ui_, history_.samples()); }

int CSignalHistoryDlg::plottedPoints() const {
  int points = 0;
  for (const Plot& plot : plots_)
    for (const auto& curve : plot.lines)
      for (const QLineSeries* series : curve) points += static_cast<int>(series->count());
  return points;
}

void CSignalHistoryDlg::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
}

}  // namespace kt3gui
