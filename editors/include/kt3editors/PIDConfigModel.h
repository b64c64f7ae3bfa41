// SPDX-License-Identifier: Apache-2.0
// The content editor ("Content"): which PIDs a receiver passes on, RAW, MPE
// or PES, to which of its 16 destinations, or the whole transport stream; on
// the fixed-key receivers also the odd and even keys of each PID.
//
// The two trees (PIDs with their destinations, destinations with their PIDs)
// are a pure function of the working table and keys, so they always show what
// Apply sends. Items are identified by slot and destination index; an
// operation on an item acts on the first slot holding its PID and the first
// destination with its address and port, as the receiver's own tools do.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kt3comm/records.h"
#include "kt3console/receiver_link.h"
#include "kt3console/session.h"
#include "kt3editors/editor_context.h"
#include "kt3editors/editor_message.h"
#include "kt3editors/key_entry.h"
#include "kt3editors/pid_key_tables.h"

namespace kt3editors {

inline constexpr const char* kContentTitle = "Content";
inline constexpr const char* kCompleteTsLabel = "Complete TS";
inline constexpr const char* kTsWithoutNullsLabel = "TS without NULLs";
inline constexpr const char* kPidsGroupLabel = "PIDs";
inline constexpr const char* kAddPidGroup = "Add PID";
inline constexpr const char* kContentPidLabel = "PID";
inline constexpr const char* kContentRawLabel = "RAW";
inline constexpr const char* kContentMpeLabel = "MPE";
inline constexpr const char* kContentAddLabel = "Add";
inline constexpr const char* kContentDeleteLabel = "Delete";
inline constexpr const char* kDeleteAllPidsLabel = "Delete All PIDs";
inline constexpr const char* kContentRememberKeysLabel = "Remember Keys";
inline constexpr const char* kDestinationsGroupLabel = "Destinations";
inline constexpr const char* kAddDestinationGroup = "Add Destination";
inline constexpr const char* kContentIpLabel = "IP";
inline constexpr const char* kContentPortLabel = "Port";
inline constexpr const char* kDeleteAllDestinationsLabel = "Delete All Destinations";
inline constexpr const char* kExpandAllLabel = "Expand All";
inline constexpr const char* kCollapseAllLabel = "Collapse All";
inline constexpr const char* kTreeHint =
    "Right Click to Edit / Delete,  Drag and Drop to Map PIDs to Destinations or Destinations to PIDs";
inline constexpr const char* kPidsRoot = "PIDS";
inline constexpr const char* kDestinationsRoot = "DESTINATIONS";
inline constexpr const char* kEntireTsLabel = "Entire Transport Stream";
inline constexpr const char* kEntireTsMinusNullLabel = "Entire Transport Stream Minus NULL PID";
inline constexpr const char* kContentEditKeysLabel = "Add/Edit Fixed Keys";
inline constexpr const char* kContentDeleteOddKeyLabel = "Delete Odd Fixed Key";
inline constexpr const char* kContentDeleteEvenKeyLabel = "Delete Even Fixed Key";

inline constexpr std::size_t kContentSlots = 32;
inline constexpr std::size_t kContentDestinations = 16;

// Slot 0's type doubles as the stream mode.
enum class StreamMode { None = 0, CompleteTs = 1, TsWithoutNulls = 2 };

enum class ContentTree { Pids, Destinations };
enum class ItemKind { Root, Pid, Destination, WholeStream };

// Which item of which tree: a PID item (slot), a destination item
// (destination), a PID child of a destination (both), a destination child of
// a PID (both), a root or a whole-stream item.
struct ItemRef {
  ContentTree tree = ContentTree::Pids;
  ItemKind kind = ItemKind::Root;
  int slot = -1;
  int destination = -1;
  bool operator==(const ItemRef&) const = default;
};

struct TreeItem {
  ItemRef ref;
  std::string label;
  int icon = -1;  // KeyIcon of a PID item on the fixed-key receivers, else -1
  std::vector<TreeItem> children;
  bool operator==(const TreeItem&) const = default;
};

struct ContentTrees {
  TreeItem pids;
  TreeItem destinations;
  bool completeTs = false;
  bool tsWithoutNulls = false;
  bool operator==(const ContentTrees&) const = default;
};

// The trees of a table; `keys` is given on the fixed-key receivers only
// (their PID items carry key icons).
ContentTrees BuildContentTrees(const kt3::PidTableMasks& table, const kt3::FixedKeyTable* keys);
// "%u (0x%x)  RAW" / "  MPE" / "  PES".
std::string PidItemLabel(std::uint16_t pid, std::uint8_t type);
// "%d.%d.%d.%d:%u".
std::string DestinationLabel(const kt3::DestinationEntry& destination);

// Where a click on a PID item landed.
enum class ItemSpot { Label, Icon, Elsewhere };
enum class ContentMenuItem { Raw, Mpe, Delete, EditKeys, DeleteOddKey, DeleteEvenKey };

// The entry fields and buttons the stream modes and the loaded mode switch.
struct ContentControls {
  bool pidEntry = true;  // PID text, RAW, MPE, PID Add, PID Delete, Delete All PIDs
  bool keyButton = false;
};

class PIDConfigModel {
 public:
  PIDConfigModel() = default;
  // It points at its own key-entry state until it is opened.
  PIDConfigModel(const PIDConfigModel&) = delete;
  PIDConfigModel& operator=(const PIDConfigModel&) = delete;

  // Opening: the kind, then the PID table and on the fixed-key receivers the
  // key table, each with Abort/Retry/Ignore. False when the operator chose
  // Abort (the editor closes).
  // The key-entry state is the context's from here on.
  bool open(const EditorContext& context);

  unsigned kind() const { return kind_; }
  bool fixedKeys() const { return fixedKeys_; }
  ContentTrees trees() const;
  ContentControls controls() const;
  // The table being edited; the trees are drawn from it and the working keys.
  const kt3::PidTableMasks& form() const { return working(); }
  const kt3::PidTableMasks& working() const { return std::get<kt3::PidTableMasks>(tables_.pids.working()); }
  const kt3::FixedKeyTable& workingKeys() const { return tables_.keys.working(); }
  StreamMode streamMode() const;

  // ---- the entry fields
  const std::string& pidText() const { return pidText_; }
  // On the fixed-key receivers each change reloads the key entry state.
  void setPidText(const std::string& text);
  bool rawChosen() const { return raw_; }
  void chooseRaw(bool raw) { raw_ = raw; }
  // "Add" in "Add PID": the messages to show, in order (a PID already in
  // the table still has the keys typed for it stored, which may refuse too).
  std::vector<EditorMessage> addPid();
  // "Add" in "Add Destination"; `ip` is nothing when the field is blank.
  Refusal addDestination(const std::optional<kt3::Ipv4>& ip, const std::string& portText);

  // ---- the check boxes
  void toggleCompleteTs() { toggleMode(StreamMode::CompleteTs); }
  void toggleTsWithoutNulls() { toggleMode(StreamMode::TsWithoutNulls); }
  void toggleRememberKeys() { keyEntry_->rememberKeys = keyEntry_->rememberKeys ? 0 : 1; }

  // ---- the trees
  // A left click (item nothing: empty space). On the fixed-key receivers a
  // click on a PID item fills the PID field, and one on its icon runs the key
  // button.
  void leftClick(const EditorContext& context, const std::optional<ItemRef>& item, ItemSpot spot,
                 KeyDialogs& dialogs);
  // A right click: the menu to show (empty: none).
  std::vector<ContentMenuItem> rightClick(const std::optional<ItemRef>& item, ItemSpot spot);
  Refusal menu(const EditorContext& context, ContentMenuItem entry, KeyDialogs& dialogs);
  // The two "Delete" buttons.
  Refusal deletePidButton();
  Refusal deleteDestinationButton();
  void deleteAllPids();
  void deleteAllDestinations();
  // A drop of `dragged` on `target`: whether a mapping was added.
  struct Dropped {
    Refusal refusal;
    bool mapped = false;
  };
  Dropped drop(const ItemRef& dragged, const ItemRef& target);
  // The item the Delete buttons and the menu act on, if any.
  const std::optional<ItemRef>& clickedItem() const { return clicked_; }
  // "Expand All" / "Collapse All": the new caption's meaning (true: expanded).
  bool toggleExpandAll(ContentTree tree);
  const char* expandCaption(ContentTree tree) const;
  // The key button (and "Add/Edit Fixed Keys").
  void keyButton(const EditorContext& context, KeyDialogs& dialogs);

  // ---- closing
  // Either table differs from what was read (or last applied).
  bool unsaved() const { return tables_.unsaved(); }
  bool mayClose(const EditorContext& context) const {
    return !unsaved() || kt3console::ConfirmDiscard(context.ui);
  }
  // True when the editor closes with success. A failed key write after the
  // PID table was written keeps the editor open with the keys unsaved.
  bool apply(const EditorContext& context);

 private:
  void toggleMode(StreamMode mode);
  // The moments the trees are drawn anew from the table.
  void treesRebuilt();
  void deleteItem(const ItemRef& item);
  Refusal commitKeys();
  void loadKeyEntry();
  void fillPidField(int slot);
  // The first slot holding the PID of `slot`, and the first destination with
  // the address and port of `destination`; -1 when there is none.
  int firstSlotOf(int slot) const;
  int firstDestinationLike(int destination) const;

  // The launcher's state from open() on; a state of its own before.
  KeyEntryState unopened_;
  KeyEntryState* keyEntry_ = &unopened_;
  unsigned kind_ = 0;
  bool fixedKeys_ = false;
  kt3::PidTableMasks& masks() { return std::get<kt3::PidTableMasks>(tables_.pids.working()); }
  const kt3::PidTableMasks& masks() const { return working(); }

  PidKeyTables tables_;
  std::string pidText_;
  bool raw_ = true;
  std::optional<ItemRef> clicked_;
  // Slot 0's own type while a stream mode holds it (this opening only).
  std::optional<std::uint8_t> slot0TypeBeforeMode_;
  std::array<bool, 2> expanded_{};  // per tree: the caption reads "Collapse All"
};

}  // namespace kt3editors
