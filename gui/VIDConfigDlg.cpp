// SPDX-License-Identifier: Apache-2.0
#include "VIDConfigDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/IpAddressField.h"

namespace kt3gui {

using namespace kt3editors;

// Lays out the fields, opens the model, then wires the user-only signals textEdited and clicked to
// it.
CVIDConfigDlg::CVIDConfigDlg(VIDConfigModel& editor, const EditorContext& context, QWidget* parent)
    : ModelDialog(editor, context, parent, "VIDConfigDlg", kVideoTitle, false) {
  program_ = new QLineEdit(this);
  scrambled_ = new QCheckBox(qs(kVideoScrambledLabel), this);
  pmt_ = new QLineEdit(this);
  video_ = new QLineEdit(this);
  audio_ = new QLineEdit(this);
  ip_ = new IpAddressField(this);
  port_ = new QLineEdit(this);
  // The port is a short number, so its field is kept narrow beside the address.
  port_->setMaximumWidth(70);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(qs(kVideoProgramLabel), this), 0, 0);
  grid->addWidget(program_, 0, 1);
  // The scrambled box sits in column 2, beside the program number.
  grid->addWidget(scrambled_, 0, 2);
  grid->addWidget(new QLabel(qs(kVideoPmtLabel), this), 1, 0);
  grid->addWidget(pmt_, 1, 1);
  grid->addWidget(new QLabel(qs(kVideoVideoLabel), this), 2, 0);
  grid->addWidget(video_, 2, 1);
  grid->addWidget(new QLabel(qs(kVideoAudioLabel), this), 3, 0);
  grid->addWidget(audio_, 3, 1);
  auto* destination = new QHBoxLayout;
  destination->addWidget(ip_);
  destination->addWidget(new QLabel(QStringLiteral(":"), this));
  destination->addWidget(port_);
  grid->addWidget(new QLabel(qs(kVideoDestinationLabel), this), 4, 0);
  // The destination spans columns 1 and 2, so it may run under the scrambled box.
  grid->addLayout(destination, 4, 1, 1, 2);

  apply_ = button(kApplyLabel);
  QPushButton* exit = button(kExitLabel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttonRow({apply_, exit}));
  layout->setSizeConstraint(QLayout::SetFixedSize);

  openModel();
  // Of the form, only the address is copied into a widget here.
  ip_->setAddress(model().form().ip);
  // The model decides once, at opening, whether the scrambled box is offered at all.
  scrambled_->setVisible(model().scrambledShown());
  const std::pair<QLineEdit*, VideoText> texts[] = {{program_, VideoText::Program},
                                                    {pmt_, VideoText::PmtPid},
                                                    {video_, VideoText::VideoPid},
                                                    {audio_, VideoText::AudioPid},
                                                    {port_, VideoText::Port}};
  // Each edit is tied to its VideoText id. The model gets the full text on every user keystroke.
  for (const auto& [edit, field] : texts)
    connect(edit, &QLineEdit::textEdited, this,
            [this, f = field](const QString& text) { model().textEdited(f, text.toStdString()); });
  connect(scrambled_, &QCheckBox::clicked, this, [this](bool on) { model().scrambledClicked(on); });
  connect(ip_, &IpAddressField::edited, this, [this] { model().ipEdited(ip_->address()); });
  // Apply goes through runApply rather than the base class, so the wizard stays open afterwards.
  connect(apply_, &QPushButton::clicked, this, &CVIDConfigDlg::runApply);
  connect(exit, &QPushButton::clicked, this, &CVIDConfigDlg::reject);
}

// Enter moves the focus one step along the tab order, for example from PMT PID to Video PID. Enter
// in a widget not handled below does nothing.
void CVIDConfigDlg::enterInField(QWidget* field) {
  // The tab order: "Prog #", "PMT PID", "Video PID", "Audio PID", the
  // address, the port, "Apply".
  if (field == program_) return pmt_->setFocus();
  if (field == pmt_) return video_->setFocus();
  if (field == video_) return audio_->setFocus();
  // Enter in Audio PID goes into the address, to its first octet.
  if (field == audio_) return ip_->octet(0)->setFocus();
  if (field == port_) return apply_->setFocus();
  // The address is made of several child widgets. isAncestorOf matches Enter in any one of them,
  // and each moves the focus to the port.
  if (ip_->isAncestorOf(field)) port_->setFocus();
}

// The wizard stays open after Apply, ready for the next program.
void CVIDConfigDlg::runApply() {
  model().apply(context());
  // The focus returns to the program number, ready for the next entry.
  program_->setFocus();
}

}  // namespace kt3gui
