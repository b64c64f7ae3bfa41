// SPDX-License-Identifier: Apache-2.0
#include "kt3editors/PIDConfigModel.h"

#include <algorithm>
#include <cstdio>
#include <variant>

#include "kt3comm/address_text.h"
#include "kt3console/display_text.h"
#include "kt3console/table_descriptors.h"
#include "kt3editors/entry.h"

namespace kt3editors {
namespace {

constexpr const char* kErrorTitle = "Error";
constexpr const char* kUpperErrorTitle = "ERROR";
constexpr const char* kNoPidText = "No PID has been entered!";
constexpr const char* kInvalidPidText = "Invalid PID value";
constexpr const char* kPidTableFullText = "Unable to add PID -- Table Full";
constexpr const char* kTableFullTitle = "Table Full";
constexpr const char* kPidExistsText = "PID is already there!";
constexpr const char* kPidExistsTitle = "PID Exists";
constexpr const char* kNoIpText = "No IP address has been entered!";
constexpr const char* kNoPortText = "No port number has been entered!";
constexpr const char* kInvalidIpText = "Invalid IP Address!";
constexpr const char* kInvalidIpTitle = "Invalid IP";
constexpr const char* kInvalidPortFormat = "Invalid Port! Must be 1-%u.";
constexpr const char* kDestinationTableFullText = "Unable to add Destination -- Table Full";
constexpr const char* kDestinationExistsText = "Destination is already there!";
constexpr const char* kDestinationExistsTitle = "Destination Exists";
constexpr const char* kMpeMapText = "Can't map an MPE PID. The destination is part of the payload.";
constexpr const char* kWarningTitle = "Warning";
constexpr const char* kSelectDestinationText =
    "You need to select a destination for deletion from the destination tree.";
constexpr const char* kSelectPidText = "You need to select a PID for deletion from the PID tree.";

// Per-slot PID type codes. Codes 3 and 4 are only ever stored in slot 0, where they switch the
// whole table into a stream mode.
constexpr std::uint8_t kRaw = 0;
constexpr std::uint8_t kMpe = 1;
constexpr std::uint8_t kPes = 2;
constexpr std::uint8_t kCompleteTsType = 3;
constexpr std::uint8_t kTsWithoutNullsType = 4;
constexpr std::uint64_t kMaxPort = 65535;

EditorMessage Plain(const char* text, const char* title) {
  return EditorMessage{text, title, MessageIcon::None, MessageButtons::Ok};
}

// Destination 0 is the top bit of a mask. Destination 3 gives 0x1000, and destination 15 gives
// 0x0001.
std::uint16_t Bit(int destination) { return static_cast<std::uint16_t>(0x8000u >> destination); }

bool Mapped(const kt3::PidTableMasks& table, std::size_t slot, std::size_t destination) {
  return (table.destinationMasks[slot] & Bit(static_cast<int>(destination))) != 0;
}

// Counts the slots that hold a PID, that is, every slot other than the free marker.
std::size_t Used(const std::array<std::uint16_t, kContentSlots>& pids) {
  return static_cast<std::size_t>(
      std::count_if(pids.begin(), pids.end(), [](auto p) { return p != kt3::kEmptyPid; }));
}

}  // namespace

// A RAW PID of 256 reads "256 (0x100)  RAW". Codes other than 0, 1 and 2 show their number after
// TYPE.
std::string PidItemLabel(std::uint16_t pid, std::uint8_t type) {
  const char* name = type == kRaw ? "RAW" : type == kMpe ? "MPE" : type == kPes ? "PES" : nullptr;
  char text[48];
  if (name)
    std::snprintf(text, sizeof text, "%u (0x%x)  %s", unsigned{pid}, unsigned{pid}, name);
  else  // types the editor never sets; shown so that they can be changed or deleted
    std::snprintf(text, sizeof text, "%u (0x%x)  TYPE %u", unsigned{pid}, unsigned{pid}, unsigned{type});
  return text;
}

std::string DestinationLabel(const kt3::DestinationEntry& destination) {
  return kt3::FormatIpv4(destination.ip) + ":" + std::to_string(destination.port);
}

// Builds two views of one table. The PID tree lists each used slot, and a RAW PID also lists its
// mapped destinations. The destination tree lists each used destination with every PID mapped to
// it, whatever that PID's type. A slot's type decides whether its mappings show in the PID tree
// but not in the destination tree. A mapping to a destination whose port is 0 appears only under
// the PID.
ContentTrees BuildContentTrees(const kt3::PidTableMasks& table, const kt3::FixedKeyTable* keys) {
  ContentTrees trees;
  trees.pids = TreeItem{{ContentTree::Pids, ItemKind::Root}, kPidsRoot, -1, {}};
  trees.destinations = TreeItem{{ContentTree::Destinations, ItemKind::Root}, kDestinationsRoot, -1, {}};

  // Slot 0's type doubles as the stream-mode switch.
  const std::uint8_t mode = table.pidTypes[0];
  if (mode == kCompleteTsType || mode == kTsWithoutNullsType) {
    // The whole stream goes to destination 0; nothing else is shown.
    const char* label = mode == kCompleteTsType ? kEntireTsLabel : kEntireTsMinusNullLabel;
    trees.completeTs = mode == kCompleteTsType;
    trees.tsWithoutNulls = mode == kTsWithoutNullsType;
    TreeItem stream{{ContentTree::Pids, ItemKind::WholeStream}, label, -1, {}};
    // A port of 0 marks a free destination entry, so the whole stream gets a destination child
    // only when entry 0 is in use.
    if (table.destinations[0].port != 0) {
      const std::string destination = DestinationLabel(table.destinations[0]);
      stream.children.push_back({{ContentTree::Pids, ItemKind::Destination, -1, 0}, destination, -1, {}});
      trees.destinations.children.push_back(
          {{ContentTree::Destinations, ItemKind::Destination, -1, 0},
           destination,
           -1,
           {{{ContentTree::Destinations, ItemKind::WholeStream, -1, 0}, label, -1, {}}}});
    }
    trees.pids.children.push_back(std::move(stream));
    return trees;
  }

  for (std::size_t i = 0; i < kContentSlots; ++i) {
    const std::uint16_t pid = table.pids[i];
    if (pid == kt3::kEmptyPid) continue;
    const int slot = static_cast<int>(i);
    TreeItem item{{ContentTree::Pids, ItemKind::Pid, slot, -1},
                  PidItemLabel(pid, table.pidTypes[i]),
                  keys ? KeyIconOf(*keys, pid) : -1,
                  {}};
    if (table.pidTypes[i] == kRaw)
      for (std::size_t j = 0; j < kContentDestinations; ++j)
        if (Mapped(table, i, j))
          item.children.push_back({{ContentTree::Pids, ItemKind::Destination, slot, static_cast<int>(j)},
                                   DestinationLabel(table.destinations[j]),
                                   -1,
                                   {}});
    trees.pids.children.push_back(std::move(item));
  }
  for (std::size_t j = 0; j < kContentDestinations; ++j) {
    if (table.destinations[j].port == 0) continue;
    const int destination = static_cast<int>(j);
    TreeItem item{{ContentTree::Destinations, ItemKind::Destination, -1, destination},
                  DestinationLabel(table.destinations[j]),
                  -1,
                  {}};
    for (std::size_t i = 0; i < kContentSlots; ++i)
      if (table.pids[i] != kt3::kEmptyPid && Mapped(table, i, j))
        item.children.push_back({{ContentTree::Destinations, ItemKind::Pid, static_cast<int>(i), destination},
                                 kt3console::PidText(table.pids[i]),
                                 -1,
                                 {}});
    trees.destinations.children.push_back(std::move(item));
  }
  return trees;
}

// ---------------------------------------------------------------- opening

bool PIDConfigModel::open(const EditorContext& context) {
  // A device-kind query, a full reset of per-open state, and a read of both tables come before the
  // key fields are loaded for the empty PID text.
  kt3console::Ui& ui = context.ui;
  kt3console::ReceiverLink& link = context.link;
  keyEntry_ = &context.keys;
  auto kind = static_cast<std::uint16_t>(context.session.kind);
  // The result of the call is not checked. kind_ takes whatever kind holds afterward, and kind
  // started as the session's value.
  CallBusy(ui, [&] { return link.GetDeviceKind(kind); });
  kind_ = kind;
  fixedKeys_ = HasFixedKeys(kind);
  raw_ = true;
  clicked_.reset();
  slot0TypeBeforeMode_.reset();
  pidText_.clear();
  expanded_ = {};

  // If the tables cannot be read, the editor does not open.
  if (!ReadPidKeyTables(link, ui, kind_, tables_)) return false;
  // The editor is opened for the kinds of the masks layout only; a record of
  // another layout is edited as a new table.
  if (!std::holds_alternative<kt3::PidTableMasks>(tables_.pids.working()))
    tables_.pids.opened(kt3console::EmptyPidTable(kt3::kKindIota));
  loadKeyEntry();
  return true;
}

ContentTrees PIDConfigModel::trees() const {
  // The key table is passed only for devices with fixed keys. Otherwise no PID gets a key icon.
  return BuildContentTrees(masks(), fixedKeys_ ? &tables_.keys.working() : nullptr);
}

StreamMode PIDConfigModel::streamMode() const {
  switch (masks().pidTypes[0]) {
    case kCompleteTsType:
      return StreamMode::CompleteTs;
    case kTsWithoutNullsType:
      return StreamMode::TsWithoutNulls;
    default:
      return StreamMode::None;
  }
}

ContentControls PIDConfigModel::controls() const {
  // The PID controls are enabled only outside a stream mode. The key controls are enabled only
  // with fixed keys.
  return ContentControls{streamMode() == StreamMode::None, fixedKeys_};
}

// ---------------------------------------------------------------- entry

void PIDConfigModel::setPidText(const std::string& text) {
  if (text == pidText_) return;  // the field did not change: pending keys stay
  pidText_ = text;
  // loadKeyEntry reloads the key fields for the new text, so only a real change of the field
  // discards the pending keys.
  loadKeyEntry();
}

void PIDConfigModel::loadKeyEntry() {
  // keyEntry_ is set in open(), so open() must run before any key call.
  if (fixedKeys_)
    LoadKeyEntryForPid(*keyEntry_, pidText_, tables_.keys.working(), PidTextRule::HexWhenPrefixed);
}

Refusal PIDConfigModel::commitKeys() {
  if (!fixedKeys_) return std::nullopt;
  return CommitPendingKeys(*keyEntry_, masks().pids, tables_.keys.working(), TestWords::Ignore);
}

// An empty list means the PID was added without comment. The list can hold a refusal together with
// a key-commit message.
std::vector<EditorMessage> PIDConfigModel::addPid() {
  if (streamMode() != StreamMode::None) return {};  // the field and button are disabled
  if (pidText_.empty()) return {Plain(kNoPidText, kUpperErrorTitle)};
  // Hexadecimal only after a leading "0x" with digits; 8191 marks a free slot.
  const std::optional<std::uint64_t> value = ParsePidText(pidText_, PidTextRule::HexWhenPrefixed);
  if (!value || *value >= kt3::kEmptyPid) return {ErrorMessage(kInvalidPidText, kErrorTitle)};
  const auto pid = static_cast<std::uint16_t>(*value);
  kt3::PidTableMasks& table = masks();
  // The full-table check comes before the duplicate check. Once it passes, at least one free slot
  // exists for the search below.
  if (Used(table.pids) >= kContentSlots) return {ErrorMessage(kPidTableFullText, kTableFullTitle)};
  std::vector<EditorMessage> told;
  // Typing a PID that is already present still commits any keys typed for it. The operator sees
  // the "already there" error, but the keys are stored.
  if (std::find(table.pids.begin(), table.pids.end(), pid) != table.pids.end()) {
    told.push_back(ErrorMessage(kPidExistsText, kPidExistsTitle));
    if (const Refusal refusal = commitKeys()) told.push_back(*refusal);
    if (fixedKeys_) treesRebuilt();
    return told;
  }
  const auto free = std::find(table.pids.begin(), table.pids.end(), kt3::kEmptyPid);
  const auto slot = static_cast<std::size_t>(free - table.pids.begin());
  table.pids[slot] = pid;
  // A new PID starts with no mappings. Its type follows the RAW/MPE choice, which fillPidField
  // also sets.
  table.destinationMasks[slot] = 0;
  table.pidTypes[slot] = raw_ ? kRaw : kMpe;
  // Keys typed for this PID before it was in the table are stored now.
  if (const Refusal refusal = commitKeys()) told.push_back(*refusal);
  if (fixedKeys_) treesRebuilt();
  return told;
}

Refusal PIDConfigModel::addDestination(const std::optional<kt3::Ipv4>& ip, const std::string& portText) {
  if (!ip) return Plain(kNoIpText, kUpperErrorTitle);
  if (portText.empty()) return Plain(kNoPortText, kUpperErrorTitle);
  if ((*ip)[0] == 0) return Plain(kInvalidIpText, kInvalidIpTitle);
  const std::uint64_t port = LeadingDecimal(portText);
  // "0" and "70000" are both refused. The message quotes 65535 as the upper bound.
  if (port < 1 || port > kMaxPort)
    return ErrorMessage(FormatText(kInvalidPortFormat, static_cast<int>(kMaxPort)), kUpperErrorTitle);
  kt3::PidTableMasks& table = masks();
  const kt3::DestinationEntry entry{*ip, static_cast<std::uint16_t>(port)};
  const auto used = std::count_if(table.destinations.begin(), table.destinations.end(),
                                  [](const kt3::DestinationEntry& d) { return d.port != 0; });
  if (static_cast<std::size_t>(used) >= kContentDestinations)
    return ErrorMessage(kDestinationTableFullText, kTableFullTitle);
  // Two entries are duplicates only when both the IP and the port match.
  if (std::find(table.destinations.begin(), table.destinations.end(), entry) != table.destinations.end())
    return ErrorMessage(kDestinationExistsText, kDestinationExistsTitle);
  const auto free = std::find_if(table.destinations.begin(), table.destinations.end(),
                                 [](const kt3::DestinationEntry& d) { return d.port == 0; });
  *free = entry;
  // Outside a stream mode the remembered click is kept after a new destination is added.
  if (streamMode() != StreamMode::None) treesRebuilt();
  return std::nullopt;
}

// ---------------------------------------------------------------- modes

void PIDConfigModel::toggleMode(StreamMode mode) {
  // Turning a mode on replaces the other one; the PIDs stay in the table.
  // Slot 0's type is borrowed for the mode, so the PID there gets its own
  // type back when the mode goes off again; one loaded with a mode on has
  // none to return to and becomes RAW.
  const std::uint8_t type = mode == StreamMode::CompleteTs ? kCompleteTsType : kTsWithoutNullsType;
  std::uint8_t& slot0 = masks().pidTypes[0];
  // The type is saved only when leaving "no mode", so switching directly between the two modes
  // keeps the original type. Example: slot 0 MPE, CompleteTs on (saves 1, slot 0 becomes 3), then
  // TsWithoutNulls (slot 0 becomes 4), then TsWithoutNulls off again (slot 0 becomes 1).
  if (streamMode() == StreamMode::None) slot0TypeBeforeMode_ = slot0;
  if (streamMode() == mode) {
    slot0 = slot0TypeBeforeMode_.value_or(kRaw);
    slot0TypeBeforeMode_.reset();
  } else {
    slot0 = type;
  }
  treesRebuilt();
}

void PIDConfigModel::treesRebuilt() {
  // The remembered item was an item of the old trees; whatever holds its
  // slot now is not what the operator clicked.
  clicked_.reset();
}

// ---------------------------------------------------------------- trees

int PIDConfigModel::firstSlotOf(int slot) const {
  // Maps a slot to the first slot holding the same PID, so duplicate PIDs are always edited
  // through their first copy. For pids [100, free, 100], slot 2 gives 0. Out-of-range and free
  // slots give -1.
  if (slot < 0 || slot >= static_cast<int>(kContentSlots)) return -1;
  const auto& pids = masks().pids;
  const std::uint16_t pid = pids[static_cast<std::size_t>(slot)];
  if (pid == kt3::kEmptyPid) return -1;
  return static_cast<int>(std::find(pids.begin(), pids.end(), pid) - pids.begin());
}

// Like firstSlotOf, for destinations equal in IP and port. A free entry (port 0) gives -1.
int PIDConfigModel::firstDestinationLike(int destination) const {
  if (destination < 0 || destination >= static_cast<int>(kContentDestinations)) return -1;
  const auto& destinations = masks().destinations;
  const kt3::DestinationEntry like = destinations[static_cast<std::size_t>(destination)];
  if (like.port == 0) return -1;
  return static_cast<int>(std::find(destinations.begin(), destinations.end(), like) - destinations.begin());
}

void PIDConfigModel::fillPidField(int slot) {
  const kt3::PidTableMasks& table = masks();
  const auto s = static_cast<std::size_t>(slot);
  // Any type other than MPE shows as RAW in the choice, including the stream-mode codes.
  raw_ = table.pidTypes[s] != kMpe;
  pidText_ = std::to_string(table.pids[s]);
  loadKeyEntry();
}

namespace {
bool IsPidItem(const std::optional<ItemRef>& item) {
  // Matches only PID items in the PID tree. A PID listed under a destination is a mapping, and so
  // are the destinations listed under a PID.
  return item && item->tree == ContentTree::Pids && item->kind == ItemKind::Pid && item->slot >= 0;
}
}  // namespace

void PIDConfigModel::leftClick(const EditorContext& context, const std::optional<ItemRef>& item,
                               ItemSpot spot, KeyDialogs& dialogs) {
  // Every left click is remembered, even when keys are off, because the delete buttons and menus
  // act on clicked_.
  clicked_ = item;
  if (!fixedKeys_ || !IsPidItem(item)) return;
  fillPidField(item->slot);
  if (spot == ItemSpot::Icon) keyButton(context, dialogs);
}

std::vector<ContentMenuItem> PIDConfigModel::rightClick(const std::optional<ItemRef>& item, ItemSpot spot) {
  // In a stream mode no menu appears, and clicked_ keeps the earlier item.
  if (streamMode() != StreamMode::None) return {};
  clicked_ = item;
  if (!item || item->kind == ItemKind::Root || item->kind == ItemKind::WholeStream) return {};
  // Destinations and mappings offer only Delete.
  if (!IsPidItem(item)) return {ContentMenuItem::Delete};
  if (fixedKeys_) fillPidField(item->slot);
  if (spot == ItemSpot::Label) return {ContentMenuItem::Raw, ContentMenuItem::Mpe, ContentMenuItem::Delete};
  if (spot == ItemSpot::Icon && fixedKeys_)
    return {ContentMenuItem::EditKeys, ContentMenuItem::DeleteOddKey, ContentMenuItem::DeleteEvenKey};
  return {};
}

Refusal PIDConfigModel::menu(const EditorContext& context, ContentMenuItem entry, KeyDialogs& dialogs) {
  // The item is taken and cleared, so each menu choice acts once on the item that opened it.
  const std::optional<ItemRef> item = clicked_;
  clicked_.reset();
  kt3::PidTableMasks& table = masks();
  switch (entry) {
    case ContentMenuItem::Raw:
    case ContentMenuItem::Mpe: {
      if (!IsPidItem(item)) return std::nullopt;
      // Resolves to the first slot holding the same PID.
      const int slot = firstSlotOf(item->slot);
      if (slot < 0) return std::nullopt;
      const auto s = static_cast<std::size_t>(slot);
      const std::uint8_t type = entry == ContentMenuItem::Raw ? kRaw : kMpe;
      // An MPE PID's destinations are inside its payload: its mappings go,
      // also when it already was MPE (a receiver may report one with bits).
      if (type == kMpe || table.pidTypes[s] != type) table.destinationMasks[s] = 0;
      table.pidTypes[s] = type;
      return std::nullopt;
    }
    case ContentMenuItem::Delete:
      // Delete with no remembered item does nothing.
      if (item) deleteItem(*item);
      return std::nullopt;
    case ContentMenuItem::EditKeys:
      keyButton(context, dialogs);
      return std::nullopt;
    case ContentMenuItem::DeleteOddKey:
    case ContentMenuItem::DeleteEvenKey:
      if (!fixedKeys_) return std::nullopt;
      // The odd key is deleted for DeleteOddKey, and the even key for DeleteEvenKey.
      return DeletePendingKey(*keyEntry_, entry == ContentMenuItem::DeleteOddKey, table.pids,
                              tables_.keys.working(), TestWords::Ignore);
  }
  return std::nullopt;
}

// Handles three cases. A PID in the PID tree frees its slot. A destination in the destination tree
// frees its entry and clears its bit in every slot. Anything else that has a slot and an in-range
// destination is a single mapping.
void PIDConfigModel::deleteItem(const ItemRef& item) {
  kt3::PidTableMasks& table = masks();
  const int slot = firstSlotOf(item.slot);
  const int destination = firstDestinationLike(item.destination);

  if (item.kind == ItemKind::Pid && item.tree == ContentTree::Pids) {
    if (slot < 0) return;
    const auto s = static_cast<std::size_t>(slot);
    const std::uint16_t pid = table.pids[s];
    table.pids[s] = kt3::kEmptyPid;
    table.pidTypes[s] = kRaw;
    table.destinationMasks[s] = 0;
    // Keys go with the PID only when rememberKeys is 0.
    if (fixedKeys_ && keyEntry_->rememberKeys == 0) FreeKeysOfPid(tables_.keys.working(), pid);
  } else if (item.kind == ItemKind::Destination && item.tree == ContentTree::Destinations) {
    if (destination < 0) return;
    table.destinations[static_cast<std::size_t>(destination)].port = 0;
    // Freeing destination 2 clears bit 0x2000 in every slot's mask.
    for (std::uint16_t& mask : table.destinationMasks) mask &= static_cast<std::uint16_t>(~Bit(destination));
  } else if (slot >= 0 && item.destination >= 0 &&
             item.destination < static_cast<int>(kContentDestinations)) {
    // A mapping, seen from either tree. A mapping to a freed destination
    // (as a receiver may report it) has no address to look up: its own bit goes.
    const int bit = destination >= 0 ? destination : item.destination;
    table.destinationMasks[static_cast<std::size_t>(slot)] &= static_cast<std::uint16_t>(~Bit(bit));
  }
}

Refusal PIDConfigModel::deletePidButton() {
  if (streamMode() != StreamMode::None) return std::nullopt;  // the button is disabled
  // Only a top-level PID item qualifies. A mapping or destination selection is refused with a
  // message.
  if (!IsPidItem(clicked_) || clicked_->destination >= 0) return ErrorMessage(kSelectPidText, kErrorTitle);
  deleteItem(*clicked_);
  clicked_.reset();
  return std::nullopt;
}

Refusal PIDConfigModel::deleteDestinationButton() {
  // No stream-mode check here, so destinations can also be deleted in a stream mode.
  if (!clicked_ || clicked_->tree != ContentTree::Destinations || clicked_->kind != ItemKind::Destination)
    return ErrorMessage(kSelectDestinationText, kErrorTitle);
  deleteItem(*clicked_);
  clicked_.reset();
  return std::nullopt;
}

void PIDConfigModel::deleteAllPids() {
  if (streamMode() != StreamMode::None) return;  // the button is disabled
  kt3::PidTableMasks& table = masks();
  table.pids.fill(kt3::kEmptyPid);
  table.pidTypes.fill(kRaw);
  table.destinationMasks.fill(0);
  // With rememberKeys nonzero the key table survives the deletion.
  if (fixedKeys_ && keyEntry_->rememberKeys == 0) tables_.keys.working() = EmptyKeyTable();
  treesRebuilt();
}

void PIDConfigModel::deleteAllDestinations() {
  kt3::PidTableMasks& table = masks();
  // A port of 0 frees an entry. The IP stays but is no longer shown.
  for (kt3::DestinationEntry& destination : table.destinations) destination.port = 0;
  table.destinationMasks.fill(0);
  treesRebuilt();
}

PIDConfigModel::Dropped PIDConfigModel::drop(const ItemRef& dragged, const ItemRef& target) {
  // Onto itself, or onto one of its own children.
  const bool topLevel = dragged.kind == ItemKind::WholeStream ||
                        (dragged.tree == ContentTree::Pids ? dragged.destination < 0 : dragged.slot < 0);
  const bool child = target.tree == dragged.tree && topLevel && target.kind != dragged.kind &&
                     (dragged.tree == ContentTree::Pids ? target.slot == dragged.slot
                                                        : target.destination == dragged.destination);
  if (target == dragged || child) return {};

  // The PID from whichever item is a PID (the target's when both are), the
  // destination from whichever is a destination.
  auto pidSlot = [](const ItemRef& r) { return r.kind == ItemKind::Pid ? r.slot : -1; };
  auto destinationOf = [](const ItemRef& r) { return r.kind == ItemKind::Destination ? r.destination : -1; };
  // Dragging destination 2 onto the PID in slot 5 gives slot 5 and destination 2. Dragging a PID
  // onto another PID gives no destination, so nothing is mapped.
  const int fromSlot = pidSlot(target) >= 0 ? pidSlot(target) : pidSlot(dragged);
  const int fromDestination = destinationOf(target) >= 0 ? destinationOf(target) : destinationOf(dragged);
  if (fromSlot < 0 || fromDestination < 0) return {};

  kt3::PidTableMasks& table = masks();
  const int slot = firstSlotOf(fromSlot);
  if (slot < 0) return {};
  const auto s = static_cast<std::size_t>(slot);
  // An MPE PID is refused with a warning and no change.
  if (table.pidTypes[s] == kMpe) return {ErrorMessage(kMpeMapText, kWarningTitle), false};
  const int destination = firstDestinationLike(fromDestination);
  if (destination < 0) return {};
  const std::uint16_t before = table.destinationMasks[s];
  table.destinationMasks[s] = static_cast<std::uint16_t>(before | Bit(destination));
  // Reports a change only when the bit was newly set. Repeating a mapping that already exists
  // returns false.
  return {std::nullopt, table.destinationMasks[s] != before};
}

bool PIDConfigModel::toggleExpandAll(ContentTree tree) {
  // Index 0 belongs to the PID tree and index 1 to the destination tree.
  bool& expanded = expanded_[tree == ContentTree::Pids ? 0 : 1];
  expanded = !expanded;
  return expanded;
}

const char* PIDConfigModel::expandCaption(ContentTree tree) const {
  return expanded_[tree == ContentTree::Pids ? 0 : 1] ? kCollapseAllLabel : kExpandAllLabel;
}

void PIDConfigModel::keyButton(const EditorContext& context, KeyDialogs& dialogs) {
  if (!fixedKeys_) return;
  // When the key dialogs changed something, the old click no longer refers to a current item.
  if (RunKeyButton(*keyEntry_, pidText_, masks().pids, tables_.keys.working(), kContentKeyRules, dialogs,
                   context.ui))
    treesRebuilt();
}

// ---------------------------------------------------------------- apply

bool PIDConfigModel::apply(const EditorContext& context) {
  // The PID table and the key table are written together, using the kind read in open().
  return WritePidKeyTables(context.session, context.link, context.ui, kind_, tables_);
}

}  // namespace kt3editors
