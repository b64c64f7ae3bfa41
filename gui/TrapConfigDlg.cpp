// SPDX-License-Identifier: Apache-2.0
#include "TrapConfigDlg.h"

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

// Builds the grid, then calls openModel before showForm, because showForm reads the model's form.
// Only after that are the signals connected. They use textEdited and clicked, which fire on user
// edits only, so filling the widgets from the form does not echo back into the model.
CTrapConfigDlg::CTrapConfigDlg(TrapConfigModel& editor, const EditorContext& context, QWidget* parent)
    : ModelDialog(editor, context, parent, "TrapConfigDlg", kTrapTitle, false) {
  auto* grid = new QGridLayout;
  ip_ = new IpAddressField(this);
  port_ = new QLineEdit(this);
  auto* destination = new QHBoxLayout;
  destination->addWidget(ip_);
  destination->addWidget(new QLabel(QStringLiteral(":"), this));
  destination->addWidget(port_);
  destination->addStretch();
  // Row 0 is the destination: address, a colon, then the port, pushed left by the stretch.
  grid->addWidget(new QLabel(qs(kTrapDestinationLabel), this), 0, 0);
  grid->addLayout(destination, 0, 1);
  dataLock_ = new QCheckBox(qs(kTrapDataLockLabel), this);
  // The data-lock box has no threshold, so it spans both columns of row 1.
  grid->addWidget(dataLock_, 1, 0, 1, 2);
  eth_ = new QCheckBox(qs(kTrapEthLabel), this);
  ethThreshold_ = new QLineEdit(this);
  ts_ = new QCheckBox(qs(kTrapTsLabel), this);
  tsThreshold_ = new QLineEdit(this);
  vber_ = new QCheckBox(qs(kTrapVberLabel), this);
  vberThreshold_ = new QLineEdit(this);
  // Rows 2 to 4 each pair a trap's checkbox with its threshold field, left-aligned in column 1.
  grid->addWidget(eth_, 2, 0);
  grid->addWidget(ethThreshold_, 2, 1, Qt::AlignLeft);
  grid->addWidget(ts_, 3, 0);
  grid->addWidget(tsThreshold_, 3, 1, Qt::AlignLeft);
  grid->addWidget(vber_, 4, 0);
  grid->addWidget(vberThreshold_, 4, 1, Qt::AlignLeft);
  interval_ = new QLineEdit(this);
  auto* intervalRow = new QHBoxLayout;
  intervalRow->addWidget(interval_);
  intervalRow->addWidget(new QLabel(qs(kTrapSecondsLabel), this));
  intervalRow->addStretch();
  grid->addWidget(new QLabel(qs(kTrapIntervalLabel), this), 5, 0);
  grid->addLayout(intervalRow, 5, 1);

  QPushButton* apply = button(kApplyLabel);
  QPushButton* exit = button(kExitLabel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttonRow({apply, exit}));

  openModel();
  showForm();
  // Each number field gets the width of seven zeros plus 12 pixels of room. All five fields share
  // this width, so they line up.
  const int numberWidth = port_->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12;
  // Each edit is paired with the TrapText id the model expects, so one loop sets the widths and
  // wires every field.
  const std::pair<QLineEdit*, TrapText> texts[] = {{port_, TrapText::Port},
                                                   {ethThreshold_, TrapText::EthTxErrorThreshold},
                                                   {tsThreshold_, TrapText::TsUncorrectablesThreshold},
                                                   {vberThreshold_, TrapText::VberThreshold},
                                                   {interval_, TrapText::Interval}};
  for (const auto& [edit, field] : texts) {
    edit->setFixedWidth(numberWidth);
    // The field id is copied into the lambda, so it stays valid after the loop's binding goes
    // away. The model gets the whole text on each keystroke.
    connect(edit, &QLineEdit::textEdited, this,
            [this, f = field](const QString& text) { model().textEdited(f, text.toStdString()); });
  }
  const std::pair<QCheckBox*, TrapBox> boxes[] = {{dataLock_, TrapBox::DataLock},
                                                  {eth_, TrapBox::EthTxError},
                                                  {ts_, TrapBox::TsUncorrectables},
                                                  {vber_, TrapBox::Vber}};
  // Each box reports its new state under its TrapBox id. Like textEdited, clicked does not fire on
  // setChecked in showForm.
  for (const auto& [box, id] : boxes)
    connect(box, &QCheckBox::clicked, this, [this, b = id](bool on) { model().boxClicked(b, on); });
  // The IP field reports that it changed; the whole address is read back and passed on.
  connect(ip_, &IpAddressField::edited, this, [this] { model().ipEdited(ip_->address()); });
  connect(apply, &QPushButton::clicked, this, [this] { ModelDialog::apply(); });
  connect(exit, &QPushButton::clicked, this, &CTrapConfigDlg::reject);
  // The window takes the layout's size hint and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Copies every field of the model's form into its widget. The number fields are held in the form
// as text and shown unchanged.
void CTrapConfigDlg::showForm() {
  const TrapForm& f = model().form();
  ip_->setAddress(f.ip);
  port_->setText(qs(f.port));
  dataLock_->setChecked(f.dataLock);
  eth_->setChecked(f.ethTxError);
  ethThreshold_->setText(qs(f.ethTxErrorThreshold));
  ts_->setChecked(f.tsUncorrectables);
  tsThreshold_->setText(qs(f.tsUncorrectablesThreshold));
  vber_->setChecked(f.vber);
  vberThreshold_->setText(qs(f.vberThreshold));
  interval_->setText(qs(f.interval));
}

}  // namespace kt3gui
