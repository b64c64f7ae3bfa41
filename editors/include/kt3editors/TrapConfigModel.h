// SPDX-License-Identifier: Apache-2.0
// The trap editor ("Traps"): where the receiver sends its alarms and which
// conditions raise them.
#pragma once

#include <optional>
#include <string>

#include "kt3comm/records.h"
#include "kt3console/editor_conventions.h"
#include "kt3console/receiver_link.h"
#include "kt3editors/editor_message.h"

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

class TrapConfigModel {
 public:
  // Opening: GetTraps under the wait cursor. On success every field comes
  // from the record; on failure the fields keep the last opening's values,
  // the address is blank, and the operator is told.
  TrapForm open(kt3console::ReceiverLink& link, kt3console::Ui& ui);

  // Any edit of a number field or click on a box; the address is not counted.
  void edited() { state_.changed(); }
  bool unsaved() const { return state_.unsaved(); }
  bool mayClose(kt3console::Ui& ui) const { return state_.mayClose(ui); }

  // Steps 1 and 2 of Apply: the first refusal, or the record.
  struct Checked {
    Refusal refusal;
    kt3::TrapSettings settings{};
  };
  static Checked check(const TrapForm& form);
  bool apply(const TrapForm& form, kt3console::ReceiverLink& link, kt3console::Ui& ui);
  // The form as the editor closes; a failed read next time shows it again.
  void closed(const TrapForm& form) { last_ = form; }

  static TrapForm FormOf(const kt3::TrapSettings& settings);

 private:
  kt3console::EditorState state_;
  TrapForm last_{};
};

}  // namespace kt3editors
