// SPDX-License-Identifier: Apache-2.0
// The satellite editor's "LNB Parameters" dialog: the LNB's local oscillator,
// its polarity switching voltages, the band tone and long line compensation,
// kept in the satellite editor's tuning record until that editor's Apply.
#pragma once

#include <optional>
#include <string>

#include "kt3comm/records.h"
#include "kt3editors/editor_context.h"
#include "kt3editors/editor_message.h"
#include "kt3editors/table_editor.h"

namespace kt3editors {

inline constexpr const char* kLnbTitle = "LNB Parameters";
inline constexpr const char* kLnbLoLabel = "L.O. Frequency";
inline constexpr const char* kLnbLoUnit = "Mhz";
inline constexpr const char* kVoltageGroup = "Polarity Switching Voltages";
inline constexpr const char* kVoltageLabels[3] = {"11-15 Volts", "13-18 Volts", "12-20 Volts"};
inline constexpr const char* kVoltageWarning =
    "WARNING: Choosing the wrong voltage option may damage your LNB.  Please check your LNB specifications.";
inline constexpr const char* kToneGroup = "High / Low Band Tone";
inline constexpr const char* k22kHzLabel = "22 kHz";
inline constexpr const char* k44kHzLabel = "44 kHz";

class LnbParametersModel {
 public:
  explicit LnbParametersModel(kt3::TuningSettings& tuning) : tuning_(tuning) {}

  struct Form {
    std::string lo;
    std::optional<int> voltage;  // index into kVoltageLabels; nothing for (1, 1)
    bool tone44 = false;
    bool longLine = false;
  };
  // The form from the tuning record.
  bool open(const EditorContext& context);
  const Form& form() const { return edit_.working(); }
  bool unsaved() const { return edit_.unsaved(); }
  bool mayClose(const EditorContext& context) const { return edit_.mayClose(context.ui); }

  // The operator's edits, each with its value. The voltage, tone and long
  // line choices count as changes; the L.O. text does once it is committed
  // with a value other than the record's.
  void loEdited(const std::string& text) { edit_.working().lo = text; }
  void loCommitted();
  void voltageClicked(int index);
  void toneClicked(bool tone44);
  void longLineClicked(bool on);

  // OK: the refusal to show (the dialog stays open), or nothing (the choices
  // are in the tuning record and it closes).
  Refusal ok();
  bool apply(const EditorContext& context);

 private:
  kt3::TuningSettings& tuning_;
  FormEditor<Form> edit_;
};

}  // namespace kt3editors
