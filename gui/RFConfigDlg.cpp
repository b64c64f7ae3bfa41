// SPDX-License-Identifier: Apache-2.0
#include "RFConfigDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "LNBCfgDialog.h"

namespace kt3gui {

using namespace kt3editors;

namespace {

// Shows a radio pair's choice, including "neither".
void ShowPair(QRadioButton* first, QRadioButton* second, const std::optional<bool>& firstChosen) {
  // A radio button that is auto-exclusive cannot be unchecked while it is the checked one.
  // Exclusivity is therefore turned off, both buttons are cleared, and exclusivity is turned back
  // on. Example: with firstChosen set to nullopt, both buttons stay unchecked.
  for (QRadioButton* radio : {first, second}) {
    radio->setAutoExclusive(false);
    radio->setChecked(false);
  }
  if (firstChosen) (*firstChosen ? first : second)->setChecked(true);
  for (QRadioButton* radio : {first, second}) radio->setAutoExclusive(true);
}

}  // namespace

// Builds the symbol-rate row, the frequency group, the LNB row, the polarisation and band pairs,
// the two extra boxes and the buttons. It then wires every widget to the model, and only at the
// end opens the model and shows its form.
CRFConfigDlg::CRFConfigDlg(RFConfigModel& editor, const EditorContext& context, QWidget* parent)
    : ModelDialog(editor, context, parent, "RFConfigDlg", kSatelliteTitle, true) {
  auto* layout = new QVBoxLayout(this);
  // Every edit is registered in texts_ under its field. Each keystroke goes to setText(). When
  // editing finishes, through Enter or by leaving the field, the field is committed and the whole
  // form is redrawn, so values the model derives appear in the other fields.
  auto addText = [this](SatelliteField field, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    // The object name carries the enum's integer value, for example "field2".
    edit->setObjectName(QStringLiteral("field%1").arg(static_cast<int>(field)));
    texts_[field] = edit;
    connect(edit, &QLineEdit::textEdited, this,
            [this, field](const QString& text) { model().setText(field, text.toStdString()); });
    connect(edit, &QLineEdit::editingFinished, this, [this, field] {
      model().commit(field);
      refresh();
    });
    return edit;
  };

  auto* rateRow = new QHBoxLayout;
  // Each field is announced by its own label (not by the group around it).
  auto* rateLabel = new QLabel(qs(kSymbolRateLabel), this);
  rateLabel->setBuddy(addText(SatelliteField::SymbolRate, this));
  rateRow->addWidget(rateLabel);
  rateRow->addWidget(texts_[SatelliteField::SymbolRate]);
  rateRow->addWidget(new QLabel(qs(kMspsUnit), this));
  layout->addLayout(rateRow);

  auto* frequency = new QGroupBox(qs(kFrequencyGroup), this);
  auto* grid = new QGridLayout(frequency);
  // Each row holds a sign, a label, a field and the unit, so the group reads as RF − LO = L-band.
  const std::tuple<const char*, const char*, SatelliteField> rows[] = {
      {"", kRfLabel, SatelliteField::Rf},
      {"-", kLoLabel, SatelliteField::Lo},
      {"=", kLbandLabel, SatelliteField::Lband}};
  int row = 0;
  for (const auto& [sign, label, field] : rows) {
    grid->addWidget(new QLabel(qs(sign), frequency), row, 0);
    auto* name = new QLabel(qs(label), frequency);
    name->setBuddy(addText(field, frequency));
    grid->addWidget(name, row, 1);
    grid->addWidget(texts_[field], row, 2);
    // row advances only after the last widget of its row has been placed.
    grid->addWidget(new QLabel(qs(kMhzUnit), frequency), row++, 3);
  }
  layout->addWidget(frequency);

  auto* powerRow = new QHBoxLayout;
  lnbPower_ = new QCheckBox(qs(kLnbPowerLabel), this);
  lnbParameters_ = button(kLnbParametersLabel);
  powerRow->addWidget(lnbPower_);
  powerRow->addWidget(lnbParameters_);
  layout->addLayout(powerRow);

  auto* radios = new QHBoxLayout;
  auto* polarization = new QGroupBox(qs(kPolarizationGroup), this);
  auto* polarizationLayout = new QVBoxLayout(polarization);
  horizontal_ = new QRadioButton(qs(kHorizontalLabel), polarization);
  vertical_ = new QRadioButton(qs(kVerticalLabel), polarization);
  polarizationLayout->addWidget(horizontal_);
  polarizationLayout->addWidget(vertical_);
  auto* band = new QGroupBox(qs(kBandGroup), this);
  auto* bandLayout = new QVBoxLayout(band);
  high_ = new QRadioButton(qs(kHighBandLabel), band);
  low_ = new QRadioButton(qs(kLowBandLabel), band);
  bandLayout->addWidget(high_);
  bandLayout->addWidget(low_);
  radios->addWidget(polarization);
  radios->addWidget(band);
  layout->addLayout(radios);

  longLine_ = new QCheckBox(qs(kLongLineLabel), this);
  highVoltage_ = new QCheckBox(qs(kHighVoltageLabel), this);
  layout->addWidget(longLine_);
  layout->addWidget(highVoltage_);

  apply_ = button(kApplyLabel);
  QPushButton* exit = button(kExitLabel);
  layout->addLayout(buttonRow({apply_, exit}));

  // Only the LNB power click redraws the form. The radio and box clicks only report to the model,
  // and the widgets keep the state the click gave them.
  connect(lnbPower_, &QCheckBox::clicked, this, [this](bool on) {
    model().lnbPowerClicked(on);
    refresh();
  });
  connect(horizontal_, &QRadioButton::clicked, this, [this] { model().polarizationClicked(true); });
  connect(vertical_, &QRadioButton::clicked, this, [this] { model().polarizationClicked(false); });
  connect(high_, &QRadioButton::clicked, this, [this] { model().bandClicked(true); });
  connect(low_, &QRadioButton::clicked, this, [this] { model().bandClicked(false); });
  connect(longLine_, &QCheckBox::clicked, this, [this](bool on) { model().longLineClicked(on); });
  connect(highVoltage_, &QCheckBox::clicked, this, [this](bool on) { model().highVoltageClicked(on); });
  connect(lnbParameters_, &QPushButton::clicked, this, &CRFConfigDlg::lnbParameters);
  connect(apply_, &QPushButton::clicked, this, [this] { apply(); });
  connect(exit, &QPushButton::clicked, this, &CRFConfigDlg::reject);

  // The first refresh() comes after openModel(), so it shows the form as it stands once the model
  // is opened.
  openModel();
  refresh();
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Copies the model's form (values) and layout (what is enabled or visible) into the widgets.
void CRFConfigDlg::refresh() {
  const SatelliteForm& f = model().form();
  const SatelliteLayout l = model().layout();
  const std::pair<SatelliteField, const std::string*> texts[] = {{SatelliteField::SymbolRate, &f.symbolRate},
                                                                 {SatelliteField::Rf, &f.rf},
                                                                 {SatelliteField::Lo, &f.lo},
                                                                 {SatelliteField::Lband, &f.lband}};
  for (const auto& [field, text] : texts) {
    QLineEdit* edit = texts_[field];
    // A text is replaced only when it differs, so a field keeps its cursor and selection when the
    // model holds the same text. setText() does not emit textEdited, so nothing is sent back to
    // the model.
    if (edit->text() != qs(*text)) edit->setText(qs(*text));
  }
  // LO and L-band are enabled together by loEditable, while the symbol rate and RF fields stay
  // enabled.
  texts_[SatelliteField::Lo]->setEnabled(l.loEditable);
  texts_[SatelliteField::Lband]->setEnabled(l.loEditable);
  lnbPower_->setChecked(f.lnbPower);
  lnbParameters_->setEnabled(l.lnbParameters);
  ShowPair(horizontal_, vertical_, f.horizontal);
  ShowPair(high_, low_, f.bandHigh);
  for (QWidget* radio : {static_cast<QWidget*>(horizontal_), static_cast<QWidget*>(vertical_),
                         static_cast<QWidget*>(high_), static_cast<QWidget*>(low_)})
    radio->setEnabled(l.radiosEnabled);
  longLine_->setVisible(l.olderBoxesVisible);
  highVoltage_->setVisible(l.olderBoxesVisible);
  // The two older boxes are shown according to olderBoxesVisible but enabled together with the
  // radios.
  longLine_->setEnabled(l.radiosEnabled);
  highVoltage_->setEnabled(l.radiosEnabled);
  // setChecked() does not emit clicked, so redrawing never counts as an operator's click.
  longLine_->setChecked(f.longLine);
  highVoltage_->setChecked(f.highVoltage);
}

// Finds the text field in which Enter was pressed and asks the model where to go next. Apply puts
// the focus on the Apply button; any other field is focused with its text selected, so typing
// replaces it. A widget that is not in texts_ changes nothing.
void CRFConfigDlg::enterInField(QWidget* field) {
  for (const auto& [id, edit] : texts_) {
    if (edit != field) continue;
    const SatelliteField next = model().nextOnEnter(id);
    if (next == SatelliteField::Apply) {
      apply_->setFocus();
    } else {
      texts_[next]->setFocus();
      texts_[next]->selectAll();
    }
  }
}

// The order matters: beforeLnbParameters(), then the modal LNB dialog on a model built from
// tuning(), then afterLnbParameters() and a redraw. The LNB dialog's result is not looked at.
void CRFConfigDlg::lnbParameters() {
  model().beforeLnbParameters();
  LnbParametersModel lnb(model().tuning());
  CLNBCfgDialog dialog(lnb, context(), this);
  dialog.exec();
  model().afterLnbParameters();
  refresh();
}

}  // namespace kt3gui
