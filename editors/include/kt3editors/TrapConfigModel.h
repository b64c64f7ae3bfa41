// SPDX-License-Identifier: Apache-2.0
// The trap editor ("Traps"): where the receiver sends its alarms and which
// conditions raise them.
#pragma once

#include <optional>
#include <string>

#include "kt3comm/records.h"
#include "kt3editors/editor_context.h"
#include "kt3editors/editor_message.h"
#include "kt3editors/table_editor.h"

namespace kt3editors {

inline constexpr const char* kTrapTitle = "Traps";
inline constexpr const char* kTrapDestinationLabel = "Trap Destination";
inline constexpr const char* kTrapDataLockLabel = "Data Lock";
inline constexpr const char* kTrapEthLabel = "Ethernet TX Errors exceeding";
inline constexpr const char* kTrapTsLabel = "TS Uncorrectables exceeding";
inline constexpr const char* kTrapVberLabel = "Viterbi Bit Error Rate exceeding";
inline constexpr const char* kTrapIntervalLabel = "Monitoring Interval";
inline constexpr const char* kTrapSecondsLabel = "seconds";

struct TrapForm {
  std::optional<kt3::Ipv4> ip;  // nothing: the field is blank
  std::string port;
  bool dataLock = false;
  bool ethTxError = false;
  std::string ethTxErrorThreshold;
  bool tsUncorrectables = false;
  std::string tsUncorrectablesThreshold;
  bool vber = false;
  std::string vberThreshold;
  std::string interval;

  bool operator==(const TrapForm&) const = default;
};

enum class TrapText { Port, EthTxErrorThreshold, TsUncorrectablesThreshold, VberThreshold, Interval };
enum class TrapBox { DataLock, EthTxError, TsUncorrectables, Vber };

class TrapConfigModel {
 public:
  // Opening: GetTraps under the wait cursor. On success every field comes
  // from the record; on failure the fields keep what the window showed when
  // it last closed, the address is blank, and the operator is told. The
  // editor opens either way.
  bool open(const EditorContext& context);
  const TrapForm& form() const { return edit_.working(); }
  bool unsaved() const { return edit_.unsaved(); }
  bool mayClose(const EditorContext& context) const { return edit_.mayClose(context.ui); }

  // The operator's edits, each with its value. Any edit of a number field
  // or click on a box counts as a change; the address does not.
  void ipEdited(const std::optional<kt3::Ipv4>& value) { edit_.working().ip = value; }
  void textEdited(TrapText field, const std::string& text);
  void boxClicked(TrapBox box, bool on);

  // Steps 1 and 2 of Apply: the first refusal, or the record.
  struct Checked {
    Refusal refusal;
    kt3::TrapSettings settings{};
  };
  static Checked check(const TrapForm& form);
  bool apply(const EditorContext& context);

  static TrapForm FormOf(const kt3::TrapSettings& settings);

 private:
  FormEditor<TrapForm> edit_;
};

}  // namespace kt3editors
