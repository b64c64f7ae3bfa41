// SPDX-License-Identifier: Apache-2.0
// The IP remap editor ("IP Remap Rules"): the receiver's rules that rewrite,
// forward or discard the multicast datagrams it forwards.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "kt3comm/records.h"
#include "kt3editors/editor_context.h"
#include "kt3editors/editor_message.h"
#include "kt3editors/table_editor.h"

namespace kt3editors {

inline constexpr const char* kRemapTitle = "IP Remap Rules";
inline constexpr const char* kRemapEnableLabel = "Enable Mapping";
inline constexpr const char* kRemapOriginalLabel = "Original IP";
inline constexpr const char* kRemapNewLabel = "New IP";
inline constexpr const char* kRemapMaskLabel = "Mask";
inline constexpr const char* kRemapTtlLabel = "TTL";
inline constexpr const char* kRemapActionLabel = "Action";
inline constexpr const char* kRemapAddLabel = "Add New Rule";
inline constexpr const char* kRemapChangeLabel = "Change Selected Rule";
inline constexpr const char* kRemapDeleteLabel = "Delete";
inline constexpr const char* kRemapDeleteAllLabel = "Delete All";
struct RemapColumn {
  const char* heading;
  int width;
};
inline constexpr std::array<RemapColumn, 5> kRemapColumns = {
    {{"Orig. IP", 100}, {"New IP", 100}, {"Mask", 100}, {"TTL", 50}, {"Action", 125}}};
// Indexed by the action code.
inline constexpr std::array<const char*, 4> kRemapActions = {"No Rule", "Normal", "Forward", "Discard"};

// The entry fields; an address field may be blank, no action may be chosen (-1).
struct RemapFields {
  std::optional<kt3::Ipv4> originalIp;
  std::optional<kt3::Ipv4> newIp;
  std::optional<kt3::Ipv4> mask = kt3::Ipv4{255, 255, 255, 255};
  std::string ttl = "0";
  int action = 0;
  bool operator==(const RemapFields&) const = default;
};

// The working copy: the check box and the list, one rule per row.
struct RemapEdit {
  bool enabled = false;
  std::vector<kt3::IpRemapRule> rules;
  bool operator==(const RemapEdit&) const = default;
};

class IPRemapModel {
 public:
  // GetIpRemapTable under the wait cursor; a failed read offers Abort, Retry
  // and Ignore (an empty list, mapping off). False on Abort.
  bool open(const EditorContext& context);

  const RemapEdit& form() const { return edit_.working(); }
  const RemapEdit& working() const { return edit_.working(); }
  // The five column texts of each row.
  std::vector<std::array<std::string, 5>> rows() const;
  bool changeEnabled() const { return changeEnabled_; }
  // Any change, the check box included, counts as unsaved.
  bool unsaved() const { return edit_.unsaved(); }
  bool mayClose(const EditorContext& context) const { return edit_.mayClose(context.ui); }

  void setEnabled(bool on) { edit_.working().enabled = on; }
  // A click on a row's label, with the rows selected after it: that row's
  // values for the entry fields. "Change Selected Rule" is enabled only while
  // that row alone is selected, so it never acts on a row the fields do not
  // show.
  RemapFields clicked(std::size_t row, const std::vector<std::size_t>& selected);
  // The selection changed without a click (keys, a right click).
  void selectionChanged(const std::vector<std::size_t>& selected);

  // The rule fields check, pure: the rule, or the first refusal.
  struct Checked {
    Refusal refusal;
    kt3::IpRemapRule rule{};
  };
  static Checked Check(const RemapFields& fields);

  Refusal add(const RemapFields& fields);
  // Changes the row whose values the fields show, which must be the one
  // selected row.
  Refusal change(const RemapFields& fields, const std::vector<std::size_t>& selected);
  Refusal remove(const std::vector<std::size_t>& selected);
  void removeAll();

  // The table as it would be sent, or what the receiver would refuse in it.
  struct Built {
    Refusal refusal;
    kt3::IpRemapTable table{};
  };
  Built build() const;
  // True when the editor closes with success.
  bool apply(const EditorContext& context);

 private:
  // Forgets the clicked row: the fields no longer show a row's values.
  void forgetShownRow() {
    shownRow_.reset();
    changeEnabled_ = false;
  }

  TableEditor<RemapEdit> edit_;
  std::optional<std::size_t> shownRow_;  // the row last clicked, whose values the fields show
  bool changeEnabled_ = false;
};

}  // namespace kt3editors
