// SPDX-License-Identifier: Apache-2.0
#include "widgets/IpAddressField.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace kt3gui {

IpAddressField::IpAddressField(QWidget* parent) : QWidget(parent) {
  setObjectName("IpAddressField");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  for (std::size_t i = 0; i < octets_.size(); ++i) {
    if (i > 0) layout->addWidget(new QLabel(QStringLiteral("."), this));
    auto* octet = new QLineEdit(this);
    octet->setObjectName(QStringLiteral("octet%1").arg(i));
    octet->setValidator(new QIntValidator(0, 255, octet));
    octet->setMaxLength(3);
    octet->setAlignment(Qt::AlignCenter);
    octet->setFixedWidth(octet->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 8);
    octet->installEventFilter(this);
    connect(octet, &QLineEdit::textEdited, this, [this, i](const QString& text) {
      // Three digits move on to the next octet, as address fields do.
      if (text.size() == 3 && i + 1 < octets_.size()) {
        octets_[i + 1]->setFocus();
        octets_[i + 1]->selectAll();
      }
      emit edited();
    });
    octets_[i] = octet;
    layout->addWidget(octet);
  }
  setFocusProxy(octets_[0]);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool IpAddressField::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->text() == QStringLiteral(".")) {
      for (std::size_t i = 0; i + 1 < octets_.size(); ++i) {
        if (watched == octets_[i]) {
          octets_[i + 1]->setFocus();
          octets_[i + 1]->selectAll();
          return true;
        }
      }
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

std::optional<kt3::Ipv4> IpAddressField::address() const {
  kt3::Ipv4 ip{};
  bool any = false;
  for (std::size_t i = 0; i < octets_.size(); ++i) {
    const QString text = octets_[i]->text();
    if (text.isEmpty()) continue;
    any = true;
    ip[i] = static_cast<std::uint8_t>(qBound(0, text.toInt(), 255));
  }
  if (!any) return std::nullopt;
  return ip;
}

void IpAddressField::setAddress(const std::optional<kt3::Ipv4>& address) {
  for (std::size_t i = 0; i < octets_.size(); ++i)
    octets_[i]->setText(address ? QString::number((*address)[i]) : QString());
}

}  // namespace kt3gui
