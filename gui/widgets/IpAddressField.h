// SPDX-License-Identifier: Apache-2.0
// An address field of four octets. It tells a blank field (nothing typed)
// from 0.0.0.0: the editors' rules differ for the two.
//
// What the boxes show is what address() returns: an octet above 255 is never
// taken (the key that would make one is refused), and nothing is clamped.
// Typing an address the way it is written works across the boxes: three
// digits move on to the next box, and a "." typed right after such a move
// does not move once more. A dotted address pasted (or dropped) into a box
// fills that box and the ones after it.
#pragma once

#include <QWidget>
#include <array>
#include <cstddef>
#include <optional>

#include "kt3comm/records.h"

class QLineEdit;

namespace kt3gui {

class IpAddressField : public QWidget {
  Q_OBJECT

 public:
  explicit IpAddressField(QWidget* parent = nullptr);

  // Nothing when every octet is blank; a blank octet among typed ones is 0.
  std::optional<kt3::Ipv4> address() const;
  void setAddress(const std::optional<kt3::Ipv4>& address);
  // The octet fields, for focus handling and tests.
  QLineEdit* octet(int index) const { return octets_[static_cast<std::size_t>(index)]; }

 signals:
  // The operator changed an octet (not emitted by setAddress).
  void edited();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void moveTo(std::size_t index);
  // A dotted text in box `from`: its parts go to that box and the next ones.
  void spread(std::size_t from, const QString& text);

  std::array<QLineEdit*, 4> octets_{};
  // The box that three digits just moved the focus to, until another key.
  std::optional<std::size_t> advancedTo_;
};

}  // namespace kt3gui
