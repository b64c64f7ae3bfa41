// SPDX-License-Identifier: Apache-2.0
// The IP data editor ("IP Data", "Data" on kind 6): the PIDs whose IP
// datagrams a receiver forwards to the LAN, and on the fixed-key receivers
// their keys. Three behaviours by kind: kind 4 keeps up to 16 MPE PIDs in a
// plain list; kind 6 lists every PID, MPE or RAW, each RAW PID with its own
// destination; every other kind shares its 32 slots with the content editor,
// which owns the A/V PIDs among them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kt3comm/records.h"
#include "kt3console/receiver_link.h"
#include "kt3console/session.h"
#include "kt3editors/editor_context.h"
#include "kt3editors/editor_message.h"
#include "kt3editors/key_entry.h"
#include "kt3editors/pid_key_tables.h"
#include "kt3editors/table_editor.h"

namespace kt3editors {

inline constexpr const char* kIpDataTitle = "IP Data";
inline constexpr const char* kDataTitle = "Data";
inline constexpr const char* kAddPidGroupLabel = "Add PID";
inline constexpr const char* kPidLabel = "PID";
inline constexpr const char* kRawLabel = "RAW";
inline constexpr const char* kMpeLabel = "MPE";
inline constexpr const char* kRawHintLabel = "Right-click RAW PIDs to add destinations";
inline constexpr const char* kAddLabel = "Add";
inline constexpr const char* kDeleteLabel = "Delete";
inline constexpr const char* kDeleteAllLabel = "Delete All";
inline constexpr const char* kRememberKeysLabel = "Remember Keys";
inline constexpr const char* kRightClickHintLabel = "Right Click To Edit";
inline constexpr const char* kSetDestinationLabel = "Set Destination";
inline constexpr const char* kEditKeysLabel = "Add/Edit Fixed Keys";
inline constexpr const char* kDeleteOddKeyLabel = "Delete Odd Fixed Key";
inline constexpr const char* kDeleteEvenKeyLabel = "Delete Even Fixed Key";
inline constexpr const char* kDestinationTitle = "Destination";
inline constexpr const char* kDestinationIpLabel = "IP";
inline constexpr const char* kDestinationPortLabel = "Port";

enum class IpDataKind {
  List16,       // kind 4
  PerPid,       // kind 6
  SharedSlots,  // every other kind: the content editor's 32 slots
};

// One entry of the PID list, computed from the working table: the list
// always shows what Apply sends.
struct IpDataRow {
  std::uint16_t pid = kt3::kEmptyPid;
  int slot = 0;
  bool raw = false;
  std::string label;
  int keyIcon = -1;  // KeyIcon on the fixed-key receivers, else -1
  bool operator==(const IpDataRow&) const = default;
};

// Where a click on the list landed.
enum class ListSpot { Label, Icon, Elsewhere };
enum class ListMenuItem { Add, Delete, SetDestination, EditKeys, DeleteOddKey, DeleteEvenKey };

// The destination dialog's OK: the entry to store, or the refusal to show
// while the dialog stays open.
struct CheckedDestination {
  Refusal refusal;
  kt3::DestinationEntry destination{};
};
CheckedDestination CheckDestination(const std::optional<kt3::Ipv4>& ip, const std::string& portText);

// The destination dialog ("Destination") over one slot's destination.
struct DestinationForm {
  std::optional<kt3::Ipv4> ip;  // nothing while the address is incomplete
  std::string port;
};
class DestinationModel {
 public:
  explicit DestinationModel(const kt3::DestinationEntry& shown) : shown_(shown) {}
  bool open(const EditorContext&) {
    form_ = {shown_.ip, std::to_string(shown_.port)};
    return true;
  }
  const DestinationForm& form() const { return form_; }
  // Cancel leaves without asking.
  bool unsaved() const { return false; }
  bool mayClose(const EditorContext&) const { return true; }
  // OK: false while the form is refused (the message is shown).
  bool apply(const EditorContext& context);

  void edit(DestinationForm form) { form_ = std::move(form); }
  // The destination OK accepted.
  const kt3::DestinationEntry& destination() const { return destination_; }

 private:
  kt3::DestinationEntry shown_;
  DestinationForm form_;
  kt3::DestinationEntry destination_{};
};

class IpDataModel {
 public:
  IpDataModel() = default;
  // It points at its own key-entry state until it is opened.
  IpDataModel(const IpDataModel&) = delete;
  IpDataModel& operator=(const IpDataModel&) = delete;

  // Opening: the kind, then the PID table and on the fixed-key receivers the
  // key table, each with Abort/Retry/Ignore. False when the operator chose
  // Abort (the editor closes).
  // The key-entry state is the context's from here on.
  bool open(const EditorContext& context);

  unsigned kind() const { return kind_; }
  IpDataKind behaviour() const { return behaviour_; }
  bool fixedKeys() const { return fixedKeys_; }
  const char* title() const { return behaviour_ == IpDataKind::PerPid ? kDataTitle : kIpDataTitle; }
  std::vector<IpDataRow> rows() const;
  // The table being edited; the list is drawn from it and the working keys.
  const kt3::PidTable& form() const { return working(); }
  const kt3::PidTable& working() const { return tables_.pids.working(); }
  const kt3::FixedKeyTable& workingKeys() const { return tables_.keys.working(); }

  // The PID field; on the fixed-key receivers each change reloads the key
  // entry state for the PID typed.
  const std::string& pidText() const { return pidText_; }
  void setPidText(const std::string& text);
  // The RAW/MPE choice (kind 6).
  bool rawChosen() const { return raw_; }
  void chooseRaw(bool raw) { raw_ = raw; }

  // "Add", or Enter in the PID field.
  Refusal add();
  // "Delete" with the selected list positions.
  Refusal deleteSelected(const std::vector<int>& rows);
  void deleteAll();
  void toggleRememberKeys() { keyEntry_->rememberKeys = keyEntry_->rememberKeys ? 0 : 1; }

  // A right click on list position `row`: the menu to show (empty: none).
  std::vector<ListMenuItem> rightClick(int row, ListSpot spot);
  // A left click (fixed-key receivers): a click on the icon runs the key button.
  void leftClick(const EditorContext& context, int row, ListSpot spot, KeyDialogs& dialogs);
  // The menu entries that need no dialog of their own: Delete (on the
  // selection), the key entries.
  Refusal menu(const EditorContext& context, ListMenuItem item, const std::vector<int>& selected,
               KeyDialogs& dialogs);
  // Context "Add" (kind 6): the list position for the new entry to type
  // into, or the refusal when the table is full.
  struct ContextAdd {
    Refusal refusal;
    std::optional<int> row;
  };
  ContextAdd beginContextAdd();
  // Typing ended; nothing when it was cancelled.
  Refusal finishContextAdd(const std::optional<std::string>& text);
  // "Set Destination": the destination of the right-clicked PID's slot.
  std::optional<kt3::DestinationEntry> clickedDestination() const;
  void setClickedDestination(const kt3::DestinationEntry& destination);
  // The key button (and "Add/Edit Fixed Keys").
  void keyButton(const EditorContext& context, KeyDialogs& dialogs);

  // Either table differs from what was read (or last applied).
  bool unsaved() const { return tables_.unsaved(); }
  bool mayClose(const EditorContext& context) const {
    return !unsaved() || kt3console::ConfirmDiscard(context.ui);
  }
  // True when the editor closes with success. A failed key write after the
  // PID table was written keeps the editor open with the keys still unsaved.
  bool apply(const EditorContext& context);

 private:
  std::size_t capacity() const { return behaviour_ == IpDataKind::List16 ? 16 : 32; }
  // Stores a new PID in the first free slot, or says why not.
  Refusal store(const std::optional<std::uint64_t>& pid, std::uint8_t type);
  Refusal commitKeys();
  // The table as Apply sends it: used slots first, in order.
  kt3::PidTable packed() const;

  // The launcher's state from open() on; a state of its own before.
  KeyEntryState unopened_;
  KeyEntryState* keyEntry_ = &unopened_;
  unsigned kind_ = 0;
  IpDataKind behaviour_ = IpDataKind::SharedSlots;
  bool fixedKeys_ = false;
  PidKeyTables tables_;
  std::string pidText_;
  bool raw_ = false;
  std::optional<int> clicked_;
};

}  // namespace kt3editors
