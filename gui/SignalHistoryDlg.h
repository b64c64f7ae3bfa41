// SPDX-License-Identifier: Apache-2.0
// "Signal History": the last half hour of the open receiver's reports as
// plots against time, with data lock losses marked on the time axes and the
// samples exportable as CSV. Non-modal; the history itself lives in the
// console core and keeps recording while this window is closed.
#pragma once

#include <QWidget>
#include <vector>

#include "kt3console/signal_history.h"

class QChart;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QLogValueAxis;
class QPushButton;
class QScatterSeries;
class QValueAxis;
class QAbstractAxis;
class QLineSeries;

namespace kt3console {
class Ui;
}

namespace kt3gui {

class CSignalHistoryDlg : public QWidget {
  Q_OBJECT
 public:
  CSignalHistoryDlg(const kt3console::SignalHistory& history, kt3console::Ui& ui, QWidget* parent = nullptr);
  ~CSignalHistoryDlg() override;

  // Redraws the plots from the history; the main window calls it after each
  // report while the window is shown.
  void refresh();
  void exportCsv();

  // For the tests.
  QPushButton* exportButton() const { return export_; }
  int plottedPoints() const;
  int plotCount() const { return static_cast<int>(plots_.size()); }
  int plotLeft(std::size_t plot) const;  // where its time axis starts, in its view

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // One plot: a value over time, in line segments that break at gaps, and
  // the data lock losses as red marks on its time axis.
  struct Plot {
    QChart* chart = nullptr;
    QChartView* view = nullptr;
    QDateTimeAxis* time = nullptr;
    QAbstractAxis* values = nullptr;
    std::vector<std::vector<QLineSeries*>> lines;  // per curve, one series per segment
    std::vector<QColor> colours;                   // per curve
    QScatterSeries* losses = nullptr;
  };
  Plot makePlot(const QString& title, QAbstractAxis* values, std::vector<QColor> colours);
  void setSegments(Plot& plot, std::size_t curve, const std::vector<QList<QPointF>>& segments);
  void setLosses(Plot& plot, const QList<QPointF>& losses);
  void alignPlots();

  const kt3console::SignalHistory& history_;
  kt3console::Ui& ui_;
  std::vector<Plot> plots_;
  QValueAxis* strengthAxis_ = nullptr;
  QLogValueAxis* vberAxis_ = nullptr;
  QValueAxis* uncorrectablesAxis_ = nullptr;
  QLabel* summary_ = nullptr;
  QPushButton* export_ = nullptr;
};

}  // namespace kt3gui
