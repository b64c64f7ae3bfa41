// SPDX-License-Identifier: Apache-2.0
#include "kt3editors/RFConfigModel.h"

#include <cmath>

#include "kt3console/session.h"
#include "kt3editors/entry.h"

namespace kt3editors {
namespace {

// Symbol-rate bounds that check() enforces, with both ends accepted.
constexpr double kMinSymbolRate = 1;
constexpr double kMaxSymbolRate = 45;
constexpr const char* kRangeFormat = "Please enter a number between %1 and %2.";

// Fills the range message's placeholders with the bounds as text, giving "between 1 and 45".
std::string RangeText() {
  std::string text = kRangeFormat;
  text.replace(text.find("%1"), 2, "1");
  text.replace(text.find("%2"), 2, "45");
  return text;
}
// L-band bounds in MHz. L-band is RF minus LO, and check() accepts both ends.
constexpr double kMinLband = 950;
constexpr double kMaxLband = 2150;
constexpr const char* kLbandFormat =
    "The L-Band Frequency (%.0f MHz) that you are trying to use is outside the operating range of the KT3 \n "
    "Your "
    "Receive frequency should by Higher than the Local oscilator by a minumum of 950 and a Maximum of 2150 "
    "\n";
constexpr const char* kLbandTitle = "Parameter out of Range";
constexpr const char* kLoText = "Please edit the LO frequency of your LNB";
constexpr const char* kLoTitle = "Parameter Out of Range";
constexpr const char* kErrorTitle = "Error";
constexpr const char* kFailedText =
    "Unable to apply new RF settings to KT3 \n Please make sure the device is accessible over the network, "
    "and "
    "that you are using the correct password ";
// Nothing the operator chose: the record must not carry a guess to the LNB.
constexpr const char* kChooseRadiosText =
    "Please choose the polarization and the band (tone) before applying.";
// The same while the power is off, when the radios cannot be chosen: say how
// they can be.
constexpr const char* kChooseRadiosPowerOffText =
    "The polarization and the band (tone) are not known until the receiver has reported them.\n"
    "Tick \"LNB Power On?\" and choose them, or close this editor and open it again once the receiver "
    "has reported.";

}  // namespace

// Recomputed on each call from the receiver kind and the working power flag. Older kinds edit LO
// directly and show their extra boxes, while others use the LNB parameters path. The polarization
// and band radios are enabled only while power is ticked.
SatelliteLayout RFConfigModel::layout() const {
  SatelliteLayout l;
  l.olderKind = olderKind_;
  l.loEditable = olderKind_;
  l.lnbParameters = !olderKind_;
  l.olderBoxesVisible = olderKind_;
  l.radiosEnabled = form().lnbPower;
  return l;
}

bool RFConfigModel::open(const EditorContext& context) {
  const kt3console::ConsoleSession& session = context.session;
  // The kind is recorded even without a report, so layout() is right either way.
  olderKind_ = kt3console::IsOlderKind(session.kind);
  SatelliteForm form = edit_.working();
  // Without a report, polarization and band become unset, so check() refuses until the operator
  // picks them.
  if (!session.hasReport) {
    form.horizontal.reset();
    form.bandHigh.reset();
    edit_.opened(form);
    return true;
  }
  // tuning_ starts as a copy of the report, so any field the form never edits is sent back
  // unchanged by apply().
  report_ = session.status;
  tuning_.symbolRate = report_.symbolRate;
  tuning_.loFrequency = report_.loFrequency;
  tuning_.lbandFrequency = report_.lbandFrequency;
  tuning_.lnbPower = report_.lnbPower;
  tuning_.bandHigh = report_.bandHigh;
  tuning_.polarizationHorizontal = report_.polarizationHorizontal;
  tuning_.highVoltage = report_.highVoltage;
  tuning_.lowVoltage = report_.lowVoltage;
  tuning_.tone44kHz = report_.tone44kHz;
  tuning_.longLineCompensation = report_.longLineCompensation;

  form.symbolRate = FormatReal(report_.symbolRate);
  form.lo = FormatReal(report_.loFrequency);
  // RF is shown as L-band plus LO; for example, an L-band of 1200 with an LO of 9750 shows an RF
  // of 10950.
  form.rf = FormatReal(double{report_.lbandFrequency} + report_.loFrequency);
  form.lband = FormatReal(report_.lbandFrequency);
  form.lnbPower = report_.lnbPower != 0;
  // With power off, the reported radios are ignored: both show true, and the older-kind boxes show
  // false. With power on, long-line and high-voltage can be ticked only on older kinds.
  if (form.lnbPower) {
    form.horizontal = report_.polarizationHorizontal != 0;
    form.bandHigh = report_.bandHigh != 0;
    form.longLine = olderKind_ && report_.longLineCompensation != 0;
    form.highVoltage = olderKind_ && report_.highVoltage != 0;
  } else {
    form.horizontal = true;
    form.bandHigh = true;
    form.longLine = false;
    form.highVoltage = false;
  }
  edit_.opened(form);
  return true;
}

// Only stores the text; derived fields and the unsaved mark are updated in commit().
void RFConfigModel::setText(SatelliteField field, const std::string& text) {
  switch (field) {
    case SatelliteField::SymbolRate:
      working().symbolRate = text;
      break;
    case SatelliteField::Rf:
      working().rf = text;
      break;
    case SatelliteField::Lo:
      working().lo = text;
      break;
    case SatelliteField::Lband:
      working().lband = text;
      break;
    case SatelliteField::Apply:
      break;
  }
}

// Marks the form unsaved when the L-band text is not a number or, once rounded to float, differs
// from the reported value.
void RFConfigModel::markIfLbandChanged() {
  const auto lband = ParseReal(working().lband);
  if (!lband || static_cast<float>(*lband) != report_.lbandFrequency) edit_.mark();
}

const SatelliteForm& RFConfigModel::commit(SatelliteField field) {
  // An entry that is not a number leaves the others alone; Apply names it.
  switch (field) {
    case SatelliteField::SymbolRate: {
      const auto rate = ParseReal(working().symbolRate);
      if (!rate || static_cast<float>(*rate) != report_.symbolRate) edit_.mark();
      break;
    }
    // RF minus LO gives L-band; for example, 11700 and 10600 give 1100. If either entry is not a
    // number, L-band keeps its old text.
    case SatelliteField::Rf: {
      const auto rf = ParseReal(working().rf);
      const auto lo = ParseReal(working().lo);
      if (rf && lo) working().lband = FormatReal(*rf - *lo);
      markIfLbandChanged();
      break;
    }
    // LO and L-band both drive RF as their sum, so the three stay consistent whichever one was
    // typed last.
    case SatelliteField::Lo:
    case SatelliteField::Lband: {
      const auto lband = ParseReal(working().lband);
      const auto lo = ParseReal(working().lo);
      if (lband && lo) working().rf = FormatReal(*lband + *lo);
      markIfLbandChanged();
      break;
    }
    case SatelliteField::Apply:
      break;
  }
  return form();
}

// Enter moves from the symbol rate to RF, and from any other field straight to Apply.
SatelliteField RFConfigModel::nextOnEnter(SatelliteField field) const {
  return field == SatelliteField::SymbolRate ? SatelliteField::Rf : SatelliteField::Apply;
}

// Box clicks mark the form unsaved without comparing against the report.
void RFConfigModel::lnbPowerClicked(bool on) {
  working().lnbPower = on;
  edit_.mark();
}

void RFConfigModel::polarizationClicked(bool horizontal) {
  working().horizontal = horizontal;
  edit_.mark();
}

void RFConfigModel::bandClicked(bool high) {
  working().bandHigh = high;
  edit_.mark();
}

void RFConfigModel::longLineClicked(bool on) {
  working().longLine = on;
  edit_.mark();
}

void RFConfigModel::highVoltageClicked(bool on) {
  working().highVoltage = on;
  edit_.mark();
}

// Only entries that parse as numbers overwrite tuning_; anything else leaves the previous value in
// place. Unset radios become 0. Long-line and high-voltage are taken only on older kinds. LO is
// never read from the form text here.
void RFConfigModel::takeFormIntoTuning() {
  if (const auto lband = ParseReal(working().lband)) tuning_.lbandFrequency = static_cast<float>(*lband);
  if (const auto rate = ParseReal(working().symbolRate)) tuning_.symbolRate = static_cast<float>(*rate);
  tuning_.lnbPower = working().lnbPower ? 1 : 0;
  tuning_.bandHigh = working().bandHigh.value_or(false) ? 1 : 0;
  tuning_.polarizationHorizontal = working().horizontal.value_or(false) ? 1 : 0;
  if (olderKind_) {
    tuning_.longLineCompensation = working().longLine ? 1 : 0;
    tuning_.highVoltage = working().highVoltage ? 1 : 0;
  }
}

// Brings tuning_ up to date with the form before the LNB parameters step.
void RFConfigModel::beforeLnbParameters() { takeFormIntoTuning(); }

// LO is redisplayed from tuning_ and RF is kept fixed, so L-band is recomputed; for example, RF
// 11700 with a new LO of 10750 gives an L-band of 950.
const SatelliteForm& RFConfigModel::afterLnbParameters() {
  edit_.mark();
  working().lo = FormatReal(tuning_.loFrequency);
  if (const auto rf = ParseReal(working().rf)) working().lband = FormatReal(*rf - tuning_.loFrequency);
  return form();
}

// Checks run in order and the first failure is returned: symbol rate, then the three frequencies
// as numbers, then the L-band range, then the radios, then the LO limit.
Refusal RFConfigModel::check() {
  const auto rate = ParseReal(working().symbolRate);
  if (!rate) return NotANumberMessage();
  if (*rate < kMinSymbolRate || *rate > kMaxSymbolRate)
    return EditorMessage{RangeText(), kToolkitTitle, MessageIcon::Warning};
  const auto rf = ParseReal(working().rf);
  const auto lo = ParseReal(working().lo);
  const auto lband = ParseReal(working().lband);
  if (!rf || !lo || !lband) return NotANumberMessage();
  // The negated >= also refuses a NaN L-band.
  if (*lband > kMaxLband || !(*lband >= kMinLband))
    return ErrorMessage(FormatText(kLbandFormat, *lband), kLbandTitle);
  if (!working().horizontal || !working().bandHigh)
    return ErrorMessage(working().lnbPower ? kChooseRadiosText : kChooseRadiosPowerOffText, kSatelliteTitle);
  takeFormIntoTuning();
  // LO is checked on tuning_, since the form's LO text is never parsed into it.
  if (tuning_.loFrequency > kMaxLoMhz) return ErrorMessage(kLoText, kLoTitle);
  return std::nullopt;
}

bool RFConfigModel::apply(const EditorContext& context) {
  kt3console::Ui& ui = context.ui;
  if (const Refusal refusal = check()) {
    Show(ui, *refusal);
    return false;
  }
  kt3::ResultCode result = kt3::kFailure;
  // A copy of tuning_ is sent inside runBusy. The form is marked applied only on kSuccess.
  const kt3::TuningSettings settings = tuning_;
  ui.runBusy([&] { result = context.link.SetTuning(settings); });
  if (result != kt3::kSuccess) {
    Show(ui, ErrorMessage(kFailedText, kErrorTitle));
    return false;
  }
  edit_.applied();
  Show(ui, EditorMessage{kAppliedText, kAppliedTitle, MessageIcon::Information});
  return true;
}

}  // namespace kt3editors
