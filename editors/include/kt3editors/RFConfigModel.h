// SPDX-License-Identifier: Apache-2.0
// The satellite editor ("Satellite"): what the receiver tunes to and how it
// drives the LNB (with the "LNB Parameters" dialog, LnbParametersModel.h),
// written with one SetTuning.
#pragma once

#include <optional>
#include <string>

#include "kt3comm/records.h"
#include "kt3editors/editor_context.h"
#include "kt3editors/editor_message.h"
#include "kt3editors/table_editor.h"

namespace kt3editors {

inline constexpr const char* kSatelliteTitle = "Satellite";
inline constexpr const char* kSymbolRateLabel = "Symbol Rate";
inline constexpr const char* kMspsUnit = "Msps";
inline constexpr const char* kFrequencyGroup = "Frequency Calc.";
inline constexpr const char* kRfLabel = "RF Freq.";
inline constexpr const char* kLoLabel = "L.O. Freq.";
inline constexpr const char* kLbandLabel = "LBand Freq.";
inline constexpr const char* kMhzUnit = "MHz";
inline constexpr const char* kLnbPowerLabel = "LNB Power On?";
inline constexpr const char* kLnbParametersLabel = "LNB Parameters";
inline constexpr const char* kPolarizationGroup = "Polarization";
inline constexpr const char* kHorizontalLabel = "Horizontal / Left";
inline constexpr const char* kVerticalLabel = "Vertical / Right";
inline constexpr const char* kBandGroup = "Band (Tone)";
inline constexpr const char* kHighBandLabel = "High (On)";
inline constexpr const char* kLowBandLabel = "Low (Off)";
inline constexpr const char* kLongLineLabel = "Long Line Compensation";
inline constexpr const char* kHighVoltageLabel = "High Voltage";

// The toolkit's words for an entry that is not a number, or out of range.
inline constexpr const char* kNotANumberText = "Please enter a number.";
inline constexpr const char* kToolkitTitle = "KT3 Management Console";
// What a frequency field that holds no number gets (the satellite editor and
// the LNB parameters).
inline EditorMessage NotANumberMessage() {
  return EditorMessage{kNotANumberText, kToolkitTitle, MessageIcon::Warning};
}
// The highest local oscillator an LNB may have, in MHz (exclusive).
inline constexpr double kMaxLoMhz = 14000;

// The texts are zero until a report or the operator fills them.
struct SatelliteForm {
  std::string symbolRate = "0";
  std::string rf = "0";
  std::string lo = "0";
  std::string lband = "0";
  bool lnbPower = false;
  std::optional<bool> horizontal;  // nothing: neither radio checked
  std::optional<bool> bandHigh;
  bool longLine = false;
  bool highVoltage = false;

  bool operator==(const SatelliteForm&) const = default;
};

// Which controls the kind shows and enables.
struct SatelliteLayout {
  bool olderKind = false;     // kinds 4 and 6
  bool loEditable = false;    // LO and L-band typed directly
  bool lnbParameters = true;  // the "LNB Parameters" button
  bool olderBoxesVisible = false;
  bool radiosEnabled = false;  // follow "LNB Power On?"
};

enum class SatelliteField { SymbolRate, Rf, Lo, Lband, Apply };

class RFConfigModel {
 public:
  // The console-wide tuning record, shared with the LNB Parameters dialog.
  kt3::TuningSettings& tuning() { return tuning_; }
  const SatelliteForm& form() const { return edit_.working(); }
  SatelliteLayout layout() const;
  bool unsaved() const { return edit_.unsaved(); }
  bool mayClose(const EditorContext& context) const { return edit_.mayClose(context.ui); }

  // Opening, for the session's receiver kind: the fields from the session's
  // latest report (the last tick need not have brought one), else the last
  // closing's.
  bool open(const EditorContext& context);

  // The operator's edits, each with its value.
  void setText(SatelliteField field, const std::string& text);
  const SatelliteForm& commit(SatelliteField field);  // focus left the field, or Enter
  SatelliteField nextOnEnter(SatelliteField field) const;
  void lnbPowerClicked(bool on);
  void polarizationClicked(bool horizontal);
  void bandClicked(bool high);
  void longLineClicked(bool on);
  void highVoltageClicked(bool on);

  // Before and after the LNB Parameters dialog runs (whatever its result).
  void beforeLnbParameters();
  const SatelliteForm& afterLnbParameters();

  // Apply steps 1 to 4: a refusal, or the record to send (stored into the
  // console-wide record).
  Refusal check();
  bool apply(const EditorContext& context);

 private:
  SatelliteForm& working() { return edit_.working(); }
  void takeFormIntoTuning();
  void markIfLbandChanged();

  FormEditor<SatelliteForm> edit_;
  kt3::TuningSettings tuning_{};
  kt3::ReceiverStatus report_{};
  bool olderKind_ = false;
};

}  // namespace kt3editors
