// SPDX-License-Identifier: Apache-2.0
#include "LNBCfgDialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "kt3editors/RFConfigModel.h"

namespace kt3gui {

using namespace kt3editors;

// The layout comes first and the values second: openModel() fills the model's form, which is then
// copied into the widgets just built. The final true passed to ModelDialog is its topMost flag.
CLNBCfgDialog::CLNBCfgDialog(LnbParametersModel& editor, const EditorContext& context, QWidget* parent)
    : ModelDialog(editor, context, parent, "LNBCfgDialog", kLnbTitle, true) {
  auto* layout = new QVBoxLayout(this);
  auto* loRow = new QHBoxLayout;
  lo_ = new QLineEdit(this);
  loRow->addWidget(new QLabel(qs(kLnbLoLabel), this));
  loRow->addWidget(lo_);
  loRow->addWidget(new QLabel(qs(kLnbLoUnit), this));
  layout->addLayout(loRow);

  auto* voltage = new QGroupBox(qs(kVoltageGroup), this);
  auto* voltageLayout = new QVBoxLayout(voltage);
  for (std::size_t i = 0; i < voltages_.size(); ++i) {
    voltages_[i] = new QRadioButton(qs(kVoltageLabels[i]), voltage);
    voltageLayout->addWidget(voltages_[i]);
    // Each voltage button hands its own index, captured by value, to the model. Index i pairs
    // voltages_[i] with kVoltageLabels[i], so the label table is read at 0 to 2.
    connect(voltages_[i], &QRadioButton::clicked, this,
            [this, index = static_cast<int>(i)] { model().voltageClicked(index); });
  }
  auto* warning = new QLabel(qs(kVoltageWarning), voltage);
  warning->setWordWrap(true);
  voltageLayout->addWidget(warning);
  layout->addWidget(voltage);

  auto* tone = new QGroupBox(qs(kToneGroup), this);
  auto* toneLayout = new QHBoxLayout(tone);
  tone22_ = new QRadioButton(qs(k22kHzLabel), tone);
  tone44_ = new QRadioButton(qs(k44kHzLabel), tone);
  toneLayout->addWidget(tone22_);
  toneLayout->addWidget(tone44_);
  layout->addWidget(tone);
  longLine_ = new QCheckBox(qs(kLongLineLabel), this);
  layout->addWidget(longLine_);

  QPushButton* ok = button(kOkLabel);
  QPushButton* cancel = button(kCancelLabel);
  layout->addLayout(buttonRow({ok, cancel}));

  // The model is opened only once every widget exists, and its form is read only after that. The
  // fields are filled even when opening fails.
  openModel();
  const LnbParametersModel::Form& shown = model().form();
  lo_->setText(qs(shown.lo));
  // An empty voltage leaves all three buttons unchecked, so nothing is preselected. A set value
  // indexes voltages_ directly and is expected to be 0 to 2.
  if (shown.voltage) voltages_[static_cast<std::size_t>(*shown.voltage)]->setChecked(true);
  (shown.tone44 ? tone44_ : tone22_)->setChecked(true);
  longLine_->setChecked(shown.longLine);

  // Only the operator's actions emit clicked and textEdited, so the filling above sends nothing
  // back to the model.
  connect(tone22_, &QRadioButton::clicked, this, [this] { model().toneClicked(false); });
  connect(tone44_, &QRadioButton::clicked, this, [this] { model().toneClicked(true); });
  connect(longLine_, &QCheckBox::clicked, this, [this](bool on) { model().longLineClicked(on); });
  // Every keystroke reaches loEdited as raw text. loCommitted runs on editingFinished, which fires
  // on Return or when focus is lost.
  connect(lo_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model().loEdited(text.toStdString()); });
  connect(lo_, &QLineEdit::editingFinished, this, [this] { model().loCommitted(); });
  // OK closes the window only when the model's apply succeeds; otherwise the dialog stays open.
  connect(ok, &QPushButton::clicked, this, [this] { apply(); });
  connect(cancel, &QPushButton::clicked, this, &CLNBCfgDialog::reject);
  // The width is fixed to the laid-out size hint, so only the height could change.
  setFixedWidth(sizeHint().width());
}

}  // namespace kt3gui
