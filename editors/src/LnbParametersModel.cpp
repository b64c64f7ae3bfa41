// SPDX-License-Identifier: Apache-2.0
#include "kt3editors/LnbParametersModel.h"

#include <cmath>

#include "kt3editors/RFConfigModel.h"
#include "kt3editors/entry.h"

namespace kt3editors {
namespace {

constexpr const char* kLnbLoText = "The L.O. value entered is out of range (1-13999) or invalid!";
constexpr const char* kErrorTitle = "Error";

}  // namespace

// Maps the two voltage flags onto a three-way choice: low only gives 0, neither gives 1, high only
// gives 2. With both flags set no branch runs, and the voltage keeps whatever value a fresh Form
// starts with.
bool LnbParametersModel::open(const EditorContext&) {
  Form form;
  form.lo = FormatReal(tuning_.loFrequency);
  const bool high = tuning_.highVoltage != 0;
  const bool low = tuning_.lowVoltage != 0;
  if (!high && low) form.voltage = 0;
  if (!high && !low) form.voltage = 1;
  if (high && !low) form.voltage = 2;
  form.tone44 = tuning_.tone44kHz != 0;
  form.longLine = tuning_.longLineCompensation != 0;
  edit_.opened(form);
  return true;
}

void LnbParametersModel::loCommitted() {
  const auto lo = ParseReal(form().lo);
  // A text that does not parse counts as a change, just as a number that differs from the stored
  // frequency does.
  if (!lo || *lo != tuning_.loFrequency) edit_.mark();
}

void LnbParametersModel::voltageClicked(int index) {
  edit_.working().voltage = index;
  edit_.mark();
}

void LnbParametersModel::toneClicked(bool tone44) {
  edit_.working().tone44 = tone44;
  edit_.mark();
}

void LnbParametersModel::longLineClicked(bool on) {
  edit_.working().longLine = on;
  edit_.mark();
}

Refusal LnbParametersModel::ok() {
  const Form& f = form();
  const auto lo = ParseReal(f.lo);
  if (!lo) return NotANumberMessage();
  // The four flags are stored before the L.O. range check, so when an out-of-range L.O. is
  // refused, these fields of tuning_ have already been updated.
  tuning_.highVoltage = f.voltage == 2 ? 1 : 0;
  tuning_.lowVoltage = f.voltage == 0 ? 1 : 0;
  tuning_.longLineCompensation = f.longLine ? 1 : 0;
  tuning_.tone44kHz = f.tone44 ? 1 : 0;
  // Written as !(lo >= 0) so that a NaN is refused along with negative values, because every
  // comparison with a NaN is false. The upper bound is exclusive.
  if (!(*lo >= 0) || *lo >= kMaxLoMhz) return ErrorMessage(kLnbLoText, kErrorTitle);
  // The fraction is dropped, not rounded: 9750.9 is stored as 9750.
  tuning_.loFrequency = static_cast<std::uint16_t>(std::trunc(*lo));
  edit_.applied();
  return std::nullopt;
}

bool LnbParametersModel::apply(const EditorContext& context) {
  // A Refusal tests true when it holds a message. That message is shown, and false is returned.
  if (const Refusal refusal = ok()) {
    Show(context.ui, *refusal);
    return false;
  }
  return true;
}

}  // namespace kt3editors
