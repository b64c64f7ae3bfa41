// SPDX-License-Identifier: Apache-2.0
#include "AboutDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Pictures.h"

namespace kt3gui {

namespace {
constexpr const char* kProductName = "KT3 Management Console";
constexpr const char* kMakerLine = "Talvex satellite data receivers";
constexpr const char* kOk = "OK";
}  // namespace

// Lays out a fixed-size box with the logo on the left and, beside it, the product name, the maker
// line and the four version lines from `lines`, with a single OK button below.
CAboutDlg::CAboutDlg(const kt3console::AboutLines& lines, QWidget* parent) : QDialog(parent) {
  setObjectName("AboutDlg");
  setWindowTitle(QString::fromLatin1(kt3console::kAboutTitle));
  setWindowIcon(PictureIcon("logo"));

  auto* picture = new QLabel(this);
  picture->setPixmap(Picture("logo", QSize(64, 64)));
  picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  auto* product = new QLabel(QString::fromLatin1(kProductName), this);
  QFont big = product->font();
  // Scales whatever point size the style gives the label by 1.3, so a 9-point font becomes 11.7
  // points; the title stays larger than its neighbours under any system font.
  big.setPointSizeF(big.pointSizeF() * 1.3);
  big.setBold(true);
  product->setFont(big);
  auto* maker = new QLabel(QString::fromLatin1(kMakerLine), this);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  texts->addWidget(product);
  texts->addWidget(maker);
  texts->addSpacing(10);
  // The lines appear top to bottom in this order: release, DSP firmware, CA firmware, library.
  for (const std::string* line : {&lines.release, &lines.dspFirmware, &lines.caFirmware, &lines.library}) {
    auto* value = new QLabel(QString::fromStdString(*line), this);
    // The operator can select and copy a version, but the text cannot be edited.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The CA line is empty without a CA version; it keeps its place.
    value->setMinimumHeight(value->fontMetrics().height());
    texts->addWidget(value);
  }

  auto* top = new QHBoxLayout;
  top->setSpacing(18);
  top->addWidget(picture);
  // Stretch 1 gives any spare width to the text column, not to the logo.
  top->addLayout(texts, 1);

  auto* buttons = new QDialogButtonBox(this);
  // As the default button, OK is what Enter presses, so Enter closes the box.
  buttons->addButton(QString::fromLatin1(kOk), QDialogButtonBox::AcceptRole)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 16, 18, 12);
  layout->addLayout(top);
  layout->addSpacing(8);
  layout->addWidget(buttons);
  // The dialog takes the layout's size hint and cannot be resized, so it fits the longest version
  // line.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace kt3gui
