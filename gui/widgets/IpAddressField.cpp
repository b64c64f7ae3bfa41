// SPDX-License-Identifier: Apache-2.0
#include "widgets/IpAddressField.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QToolTip>
#include <QValidator>

namespace kt3gui {

namespace {

constexpr int kOctetMax = 255;
constexpr auto kRefusedTip = "Each number of an address is 0 to 255.";

bool IsOctetText(const QString& text) {
  if (text.size() > 3) return false;
  for (QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return text.isEmpty() || text.toInt() <= kOctetMax;
}

// One box: up to three digits of at most 255, or, while it is being spread
// over the boxes, a dotted text with no more parts than boxes are left.
class OctetValidator : public QValidator {
 public:
  OctetValidator(int boxesLeft, QObject* parent) : QValidator(parent), boxesLeft_(boxesLeft) {}

  State validate(QString& input, int&) const override {
    const QStringList parts = input.split(QLatin1Char('.'));
    if (parts.size() > boxesLeft_) return Invalid;
    for (const QString& part : parts)
      if (!IsOctetText(part)) return Invalid;
    return parts.size() == 1 ? Acceptable : Intermediate;
  }

 private:
  int boxesLeft_;
};

}  // namespace

IpAddressField::IpAddressField(QWidget* parent) : QWidget(parent) {
  setObjectName("IpAddressField");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  for (std::size_t i = 0; i < octets_.size(); ++i) {
    if (i > 0) layout->addWidget(new QLabel(QStringLiteral("."), this));
    auto* octet = new QLineEdit(this);
    octet->setObjectName(QStringLiteral("octet%1").arg(i));
    // No length limit on the box itself: it would cut a pasted address
    // before the validator sees it.
    octet->setValidator(new OctetValidator(static_cast<int>(octets_.size() - i), octet));
    octet->setAlignment(Qt::AlignCenter);
    octet->setFixedWidth(octet->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 8);
    octet->installEventFilter(this);
    connect(octet, &QLineEdit::textEdited, this, [this, i](const QString& text) {
      if (text.contains(QLatin1Char('.'))) {
        spread(i, text);
      } else if (text.size() == 3 && i + 1 < octets_.size()) {
        // Three digits move on to the next octet, as address fields do.
        moveTo(i + 1);
        advancedTo_ = i + 1;
      }
      emit edited();
    });
    connect(octet, &QLineEdit::inputRejected, this, [octet] {
      QToolTip::showText(octet->mapToGlobal(QPoint(0, octet->height())), QString::fromLatin1(kRefusedTip),
                         octet);
    });
    octets_[i] = octet;
    layout->addWidget(octet);
  }
  setFocusProxy(octets_[0]);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IpAddressField::moveTo(std::size_t index) {
  octets_[index]->setFocus();
  octets_[index]->selectAll();
}

void IpAddressField::spread(std::size_t from, const QString& text) {
  const QStringList parts = text.split(QLatin1Char('.'));
  std::size_t index = from;
  for (const QString& part : parts) {
    if (index >= octets_.size()) break;  // the validator allows no more parts than boxes
    octets_[index++]->setText(part);
  }
  const std::size_t last = index - 1;
  octets_[last]->setFocus();
  octets_[last]->setCursorPosition(static_cast<int>(octets_[last]->text().size()));
  advancedTo_.reset();
}

bool IpAddressField::eventFilter(QObject* watched, QEvent* event) {
  std::optional<std::size_t> box;
  for (std::size_t i = 0; i < octets_.size(); ++i)
    if (watched == octets_[i]) box = i;
  if (!box) return QWidget::eventFilter(watched, event);

  if (event->type() == QEvent::FocusOut && advancedTo_ == box) advancedTo_.reset();
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);

  const auto* key = static_cast<QKeyEvent*>(event);
  const bool dot = key->text() == QStringLiteral(".");
  const bool justAdvanced = advancedTo_ == box;
  advancedTo_.reset();
  if (!dot) return QWidget::eventFilter(watched, event);
  // The "." after three digits ends the octet that already moved the focus.
  if (!justAdvanced && *box + 1 < octets_.size()) moveTo(*box + 1);
  return true;
}

std::optional<kt3::Ipv4> IpAddressField::address() const {
  kt3::Ipv4 ip{};
  bool any = false;
  for (std::size_t i = 0; i < octets_.size(); ++i) {
    const QString text = octets_[i]->text();
    if (text.isEmpty()) continue;
    any = true;
    bool ok = false;
    const int value = text.toInt(&ok);
    // The validator lets no other text into a box; should one get there,
    // reading it as some other number would send an address nobody typed.
    if (!ok || value < 0 || value > kOctetMax) return std::nullopt;
    ip[i] = static_cast<std::uint8_t>(value);
  }
  if (!any) return std::nullopt;
  return ip;
}

void IpAddressField::setAddress(const std::optional<kt3::Ipv4>& address) {
  advancedTo_.reset();
  for (std::size_t i = 0; i < octets_.size(); ++i)
    octets_[i]->setText(address ? QString::number((*address)[i]) : QString());
}

}  // namespace kt3gui
