// SPDX-License-Identifier: Apache-2.0
// An address field of four octets. It tells a blank field (nothing typed)
// from 0.0.0.0: the editors' rules differ for the two.
#pragma once

#include <QWidget>
#include <array>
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
  std::array<QLineEdit*, 4> octets_{};
};

}  // namespace kt3gui
