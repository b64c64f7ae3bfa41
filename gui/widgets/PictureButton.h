// SPDX-License-Identifier: Apache-2.0
// A push button that shows a picture with a short caption beneath it. It
// lights up while the mouse is over it, carries a tooltip and can give an
// audible click.
#pragma once

#include <QIcon>
#include <QToolButton>

namespace kt3gui {

class CPictureButton : public QToolButton {
  Q_OBJECT
 public:
  explicit CPictureButton(QWidget* parent = nullptr);
  CPictureButton(const QIcon& picture, const QString& caption, const QString& tooltip,
                 QWidget* parent = nullptr);

  void setPicture(const QIcon& picture);
  void setClickSound(bool on) { clickSound_ = on; }
  bool hovered() const { return hovered_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool hovered_ = false;
  bool clickSound_ = false;
};

}  // namespace kt3gui
