// SPDX-License-Identifier: Apache-2.0
#include "kt3editors/RFConfigModel.h"

#include <cmath>

#include "kt3console/session.h"
#include "kt3editors/entry.h"

namespace kt3editors {
namespace {

constexpr double kMinSymbolRate = 1;
constexpr double kMaxSymbolRate = 45;
constexpr const char* kRangeFormat = "Please enter a number between %1 and %2.";

std::string RangeText() {
  std::string text = kRangeFormat;
  text.replace(text.find("%1"), 2, "1");
  text.replace(text.find("%2"), 2, "45");
  return text;
}
constexpr double kMinLband = 950;
constexpr double kMaxLband = 2150;
constexpr const char* kLbandFormat =
    "The L-Band Frequency (%.0f MHz) that you are trying to use is outside the operating range of the KT3 \n "
    "Your "
    "Receive frequency should by Higher than the Local oscilator by a minumum of 950 and a Maximum of 2150 "
    "\n";
constexpr const char* kLbandTitle = "Parameter out of Range";
constexpr double kMaxLo = 14000;
constexpr const char* kLoText = "Please edit the LO frequency of your LNB";
constexpr const char* kLoTitle = "Parameter Out of Range";
constexpr const char* kLnbLoText = "The L.O. value entered is out of range (1-13999) or invalid!";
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

EditorMessage NotANumber() { return EditorMessage{kNotANumberText, kToolkitTitle, MessageIcon::Warning}; }

}  // namespace

SatelliteLayout RFConfigModel::layout() const {
  SatelliteLayout l;
  l.olderKind = olderKind_;
  l.loEditable = olderKind_;
  l.lnbParameters = !olderKind_;
  l.olderBoxesVisible = olderKind_;
  l.radiosEnabled = form_.lnbPower;
  return l;
}

void RFConfigModel::open(const kt3console::ConsoleSession& session, unsigned kind) {
  olderKind_ = kt3console::IsOlderKind(kind);
  state_.opened();
  if (!session.hasReport) {
    form_.horizontal.reset();
    form_.bandHigh.reset();
    return;
  }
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

  form_.symbolRate = FormatReal(report_.symbolRate);
  form_.lo = FormatReal(report_.loFrequency);
  form_.rf = FormatReal(double{report_.lbandFrequency} + report_.loFrequency);
  form_.lband = FormatReal(report_.lbandFrequency);
  form_.lnbPower = report_.lnbPower != 0;
  if (form_.lnbPower) {
    form_.horizontal = report_.polarizationHorizontal != 0;
    form_.bandHigh = report_.bandHigh != 0;
    form_.longLine = olderKind_ && report_.longLineCompensation != 0;
    form_.highVoltage = olderKind_ && report_.highVoltage != 0;
  } else {
    form_.horizontal = true;
    form_.bandHigh = true;
    form_.longLine = false;
    form_.highVoltage = false;
  }
}

void RFConfigModel::setText(SatelliteField field, const std::string& text) {
  switch (field) {
    case SatelliteField::SymbolRate:
      form_.symbolRate = text;
      break;
    case SatelliteField::Rf:
      form_.rf = text;
      break;
    case SatelliteField::Lo:
      form_.lo = text;
      break;
    case SatelliteField::Lband:
      form_.lband = text;
      break;
    case SatelliteField::Apply:
      break;
  }
}

void RFConfigModel::markIfLbandChanged() {
  const auto lband = ParseReal(form_.lband);
  if (!lband || static_cast<float>(*lband) != report_.lbandFrequency) state_.changed();
}

const SatelliteForm& RFConfigModel::commit(SatelliteField field) {
  // An entry that is not a number leaves the others alone; Apply names it.
  switch (field) {
    case SatelliteField::SymbolRate: {
      const auto rate = ParseReal(form_.symbolRate);
      if (!rate || static_cast<float>(*rate) != report_.symbolRate) state_.changed();
      break;
    }
    case SatelliteField::Rf: {
      const auto rf = ParseReal(form_.rf);
      const auto lo = ParseReal(form_.lo);
      if (rf && lo) form_.lband = FormatReal(*rf - *lo);
      markIfLbandChanged();
      break;
    }
    case SatelliteField::Lo:
    case SatelliteField::Lband: {
      const auto lband = ParseReal(form_.lband);
      const auto lo = ParseReal(form_.lo);
      if (lband && lo) form_.rf = FormatReal(*lband + *lo);
      markIfLbandChanged();
      break;
    }
    case SatelliteField::Apply:
      break;
  }
  return form_;
}

SatelliteField RFConfigModel::nextOnEnter(SatelliteField field) const {
  return field == SatelliteField::SymbolRate ? SatelliteField::Rf : SatelliteField::Apply;
}

void RFConfigModel::lnbPowerClicked(bool on) {
  form_.lnbPower = on;
  state_.changed();
}

void RFConfigModel::polarizationClicked(bool horizontal) {
  form_.horizontal = horizontal;
  state_.changed();
}

void RFConfigModel::bandClicked(bool high) {
  form_.bandHigh = high;
  state_.changed();
}

void RFConfigModel::longLineClicked(bool on) {
  form_.longLine = on;
  state_.changed();
}

void RFConfigModel::highVoltageClicked(bool on) {
  form_.highVoltage = on;
  state_.changed();
}

void RFConfigModel::takeFormIntoTuning() {
  if (const auto lband = ParseReal(form_.lband)) tuning_.lbandFrequency = static_cast<float>(*lband);
  if (const auto rate = ParseReal(form_.symbolRate)) tuning_.symbolRate = static_cast<float>(*rate);
  tuning_.lnbPower = form_.lnbPower ? 1 : 0;
  tuning_.bandHigh = form_.bandHigh.value_or(false) ? 1 : 0;
  tuning_.polarizationHorizontal = form_.horizontal.value_or(false) ? 1 : 0;
  if (olderKind_) {
    tuning_.longLineCompensation = form_.longLine ? 1 : 0;
    tuning_.highVoltage = form_.highVoltage ? 1 : 0;
  }
}

void RFConfigModel::beforeLnbParameters() { takeFormIntoTuning(); }

const SatelliteForm& RFConfigModel::afterLnbParameters() {
  state_.changed();
  form_.lo = FormatReal(tuning_.loFrequency);
  if (const auto rf = ParseReal(form_.rf)) form_.lband = FormatReal(*rf - tuning_.loFrequency);
  return form_;
}

Refusal RFConfigModel::check() {
  const auto rate = ParseReal(form_.symbolRate);
  if (!rate) return NotANumber();
  if (*rate < kMinSymbolRate || *rate > kMaxSymbolRate)
    return EditorMessage{RangeText(), kToolkitTitle, MessageIcon::Warning};
  const auto rf = ParseReal(form_.rf);
  const auto lo = ParseReal(form_.lo);
  const auto lband = ParseReal(form_.lband);
  if (!rf || !lo || !lband) return NotANumber();
  if (*lband > kMaxLband || !(*lband >= kMinLband))
    return ErrorMessage(FormatText(kLbandFormat, *lband), kLbandTitle);
  if (!form_.horizontal || !form_.bandHigh)
    return ErrorMessage(form_.lnbPower ? kChooseRadiosText : kChooseRadiosPowerOffText, kSatelliteTitle);
  takeFormIntoTuning();
  if (tuning_.loFrequency > kMaxLo) return ErrorMessage(kLoText, kLoTitle);
  return std::nullopt;
}

bool RFConfigModel::apply(kt3console::ReceiverLink& link, kt3console::Ui& ui) {
  if (const Refusal refusal = check()) {
    Show(ui, *refusal);
    return false;
  }
  kt3::ResultCode result = kt3::kFailure;
  const kt3::TuningSettings settings = tuning_;
  ui.runBusy([&] { result = link.SetTuning(settings); });
  if (result != kt3::kSuccess) {
    Show(ui, ErrorMessage(kFailedText, kErrorTitle));
    return false;
  }
  return state_.applied(ui, kAppliedText, kAppliedTitle, MessageIcon::Information);
}

LnbParametersModel::Form LnbParametersModel::open() {
  state_.opened();
  Form form;
  form.lo = FormatReal(tuning_.loFrequency);
  const bool high = tuning_.highVoltage != 0;
  const bool low = tuning_.lowVoltage != 0;
  if (!high && low) form.voltage = 0;
  if (!high && !low) form.voltage = 1;
  if (high && !low) form.voltage = 2;
  form.tone44 = tuning_.tone44kHz != 0;
  form.longLine = tuning_.longLineCompensation != 0;
  return form;
}

void LnbParametersModel::loCommitted(const std::string& text) {
  const auto lo = ParseReal(text);
  if (!lo || *lo != tuning_.loFrequency) state_.changed();
}

Refusal LnbParametersModel::ok(const Form& form) {
  const auto lo = ParseReal(form.lo);
  if (!lo) return NotANumber();
  tuning_.highVoltage = form.voltage == 2 ? 1 : 0;
  tuning_.lowVoltage = form.voltage == 0 ? 1 : 0;
  tuning_.longLineCompensation = form.longLine ? 1 : 0;
  tuning_.tone44kHz = form.tone44 ? 1 : 0;
  if (!(*lo >= 0) || *lo >= kMaxLo) return ErrorMessage(kLnbLoText, kErrorTitle);
  tuning_.loFrequency = static_cast<std::uint16_t>(std::trunc(*lo));
  state_.opened();
  return std::nullopt;
}

}  // namespace kt3editors
