// SPDX-License-Identifier: Apache-2.0
#include "kt3editors/IpDataModel.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>

#include "kt3console/display_text.h"
#include "kt3console/table_descriptors.h"
#include "kt3editors/entry.h"
#include "kt3editors/pid_key_tables.h"

namespace kt3editors {
namespace {

// Values of a slot's type byte: 0 marks a RAW PID and 1 an MPE (IP data) PID.
constexpr std::uint8_t kRaw = 0;
constexpr std::uint8_t kMpe = 1;
// Slot 0's type doubles as the content editor's whole-stream mode.
constexpr std::uint8_t kCompleteTsType = 3;
constexpr std::uint8_t kTsWithoutNullsType = 4;
// Largest port a destination may take; port 0 is also refused.
constexpr std::uint32_t kMaxPort = 65535;

constexpr const char* kErrorTitle = "Error";
constexpr const char* kUpperErrorTitle = "ERROR";
constexpr const char* kInvalidPidText = "Invalid PID value";
constexpr const char* kTableFullText = "Unable to add PID -- Table Full";
constexpr const char* kSharedTableFullFormat =
    "Unable to add PID -- Table Full, %u IP Data PIDs and %u A/V PIDs";
constexpr const char* kTableFullTitle = "Table Full";
constexpr const char* kAlreadyThereText = "PID is already there!";
constexpr const char* kAvPidText = "PID already exists as an A/V PID!";
constexpr const char* kPidExistsTitle = "PID Exists";
constexpr const char* kNoneSelectedText = "No PIDS are selected!";
constexpr const char* kNotAPortText = "Please enter a positive integer.";
constexpr const char* kNotAPortTitle = "KT3 Management Console";
constexpr const char* kPortRangeText = "Invalid Port! Must be 1-65535.";

// No icon, and only an OK button.
EditorMessage Plain(std::string text, const char* title) {
  return EditorMessage{std::move(text), title, MessageIcon::None, MessageButtons::Ok};
}

// Every alternative of `kt3::PidTable` has a 32-entry `pids` array. This returns a reference into
// whichever one the table holds, so writes through it change the table.
std::array<std::uint16_t, 32>& Pids(kt3::PidTable& table) {
  return std::visit([](auto& t) -> std::array<std::uint16_t, 32>& { return t.pids; }, table);
}
const std::array<std::uint16_t, 32>& Pids(const kt3::PidTable& table) {
  return std::visit([](const auto& t) -> const std::array<std::uint16_t, 32>& { return t.pids; }, table);
}
std::array<std::uint8_t, 32>& Types(kt3::PidTable& table) {
  return std::visit([](auto& t) -> std::array<std::uint8_t, 32>& { return t.pidTypes; }, table);
}
const std::array<std::uint8_t, 32>& Types(const kt3::PidTable& table) {
  return std::visit([](const auto& t) -> const std::array<std::uint8_t, 32>& { return t.pidTypes; }, table);
}

// A new PID starts without the destination (or masks) of the PID that had
// its slot before.
void ClearDestination(kt3::PidTable& table, std::size_t slot) {
  // Only the mask and per-PID alternatives carry destination data; any other alternative is left
  // alone.
  if (auto* masks = std::get_if<kt3::PidTableMasks>(&table)) masks->destinationMasks[slot] = 0;
  if (auto* perPid = std::get_if<kt3::PidTablePerPid>(&table)) perPid->pidDestinations[slot] = {};
}

std::string RowLabel(IpDataKind behaviour, const kt3::PidTable& table, std::size_t slot) {
  const unsigned pid = Pids(table)[slot];
  std::string label = kt3console::PidText(pid);
  if (behaviour != IpDataKind::PerPid) return label;
  if (Types(table)[slot] == kMpe) return label + " MPE";
  const kt3::DestinationEntry& d = std::get<kt3::PidTablePerPid>(table).pidDestinations[slot];
  char text[64];
  std::snprintf(text, sizeof text, " RAW %d.%d.%d.%d:%d", d.ip[0], d.ip[1], d.ip[2], d.ip[3], d.port);
  return label + text;
}

// While slot 0 carries a whole-stream mode, a PID stored there would end the
// mode: its type becomes MPE and the receiver stops forwarding the stream.
bool Reserved(const kt3::PidTable& table, std::size_t slot) {
  return slot == 0 && std::holds_alternative<kt3::PidTableMasks>(table) &&
         (Types(table)[0] == kCompleteTsType || Types(table)[0] == kTsWithoutNullsType);
}

// The first slot a new PID may take, if any.
std::optional<std::size_t> FreeSlot(const kt3::PidTable& table, std::size_t capacity) {
  // Only slots below `capacity` are offered, lowest first, skipping a slot 0 reserved by a
  // whole-stream mode.
  for (std::size_t slot = 0; slot < capacity; ++slot)
    if (Pids(table)[slot] == kt3::kEmptyPid && !Reserved(table, slot)) return slot;
  return std::nullopt;
}

}  // namespace

CheckedDestination CheckDestination(const std::optional<kt3::Ipv4>& ip, const std::string& portText) {
  CheckedDestination checked;
  const auto port = ParseUnsigned(portText, NumberBase::Decimal);
  if (!port) {
    // Text that is not an unsigned decimal number gets a warning. A number that is out of range
    // gets the error below instead.
    checked.refusal = EditorMessage{kNotAPortText, kNotAPortTitle, MessageIcon::Warning, MessageButtons::Ok};
    return checked;
  }
  // A port beyond 16 bits would be stored cut to its low bits: a different
  // port than the one typed.
  if (*port < 1 || *port > kMaxPort) {
    checked.refusal = ErrorMessage(kPortRangeText, kUpperErrorTitle);
    return checked;
  }
  // A blank IP field is stored as a default-constructed address.
  checked.destination.ip = ip.value_or(kt3::Ipv4{});
  checked.destination.port = static_cast<std::uint16_t>(*port);
  return checked;
}

bool DestinationModel::apply(const EditorContext& context) {
  const CheckedDestination checked = CheckDestination(form_.ip, form_.port);
  // On refusal the stored destination keeps its old value.
  if (checked.refusal) {
    Show(context.ui, *checked.refusal);
    return false;
  }
  destination_ = checked.destination;
  return true;
}

bool IpDataModel::open(const EditorContext& context) {
  kt3console::Ui& ui = context.ui;
  kt3console::ReceiverLink& link = context.link;
  // The key entry is kept as a pointer, so the context's key entry must outlive later calls on
  // this model.
  keyEntry_ = &context.keys;
  // The session's kind is the starting value; `GetDeviceKind` may overwrite it with the receiver's
  // own answer.
  auto kind = static_cast<std::uint16_t>(context.session.kind);
  CallBusy(ui, [&] { return link.GetDeviceKind(kind); });
  kind_ = kind;
  // Gamma gets a 16-entry list, Delta gets per-PID destinations, and every other kind shares slots
  // with the A/V PIDs.
  behaviour_ = kind == kt3::kKindGamma   ? IpDataKind::List16
               : kind == kt3::kKindDelta ? IpDataKind::PerPid
                                         : IpDataKind::SharedSlots;
  fixedKeys_ = HasFixedKeys(kind);
  raw_ = false;
  // Click, PID text and RAW choice from an earlier opening are reset so they cannot refer to rows
  // of the new tables.
  clicked_.reset();
  pidText_.clear();

  if (!ReadPidKeyTables(link, ui, kind_, tables_)) return false;
  // The PID field starts empty, and that is a change of the field.
  if (fixedKeys_)
    LoadKeyEntryForPid(*keyEntry_, pidText_, tables_.keys.working(), PidTextRule::HexWhenPrefixed);
  return true;
}

std::vector<IpDataRow> IpDataModel::rows() const {
  std::vector<IpDataRow> shown;
  const kt3::PidTable& table = tables_.pids.working();
  // Empty slots are skipped. Outside the per-PID behaviour, non-MPE slots belong to the content
  // editor and are hidden, so row numbers differ from slot numbers.
  for (std::size_t slot = 0; slot < capacity(); ++slot) {
    const std::uint16_t pid = Pids(table)[slot];
    if (pid == kt3::kEmptyPid) continue;
    const bool mpe = Types(table)[slot] == kMpe;
    if (!mpe && behaviour_ != IpDataKind::PerPid) continue;
    IpDataRow row;
    row.pid = pid;
    row.slot = static_cast<int>(slot);
    row.raw = !mpe;
    row.label = RowLabel(behaviour_, table, slot);
    if (fixedKeys_) row.keyIcon = KeyIconOf(tables_.keys.working(), pid);
    shown.push_back(std::move(row));
  }
  return shown;
}

void IpDataModel::setPidText(const std::string& text) {
  // Each change to the PID text reloads the key entry for that PID, so keys shown always match the
  // typed PID.
  pidText_ = text;
  if (fixedKeys_)
    LoadKeyEntryForPid(*keyEntry_, pidText_, tables_.keys.working(), PidTextRule::HexWhenPrefixed);
}

Refusal IpDataModel::commitKeys() {
  if (!fixedKeys_) return std::nullopt;
  return CommitPendingKeys(*keyEntry_, Pids(tables_.pids.working()), tables_.keys.working(),
                           TestWords::Check);
}

Refusal IpDataModel::store(const std::optional<std::uint64_t>& pid, std::uint8_t type) {
  // Missing or unparsable text, and any value at or above `kEmptyPid`, are refused as invalid.
  if (!pid || *pid >= kt3::kEmptyPid) return ErrorMessage(kInvalidPidText, kErrorTitle);
  kt3::PidTable& table = tables_.pids.working();
  // A PID already in any slot is refused. The message depends on the slot's type: MPE means it is
  // already in this list, anything else means it belongs to A/V.
  for (std::size_t slot = 0; slot < capacity(); ++slot)
    if (Pids(table)[slot] == *pid)
      return ErrorMessage(Types(table)[slot] == kMpe ? kAlreadyThereText : kAvPidText, kPidExistsTitle);
  const std::optional<std::size_t> free = FreeSlot(table, capacity());
  if (!free) return ErrorMessage(kTableFullText, kTableFullTitle);
  // The slot's old destination is cleared so the new PID does not inherit it.
  Pids(table)[*free] = static_cast<std::uint16_t>(*pid);
  Types(table)[*free] = type;
  ClearDestination(table, *free);
  return std::nullopt;
}

Refusal IpDataModel::add() {
  // An empty PID field makes Add do nothing, with no message.
  if (pidText_.empty()) return std::nullopt;
  const kt3::PidTable& table = tables_.pids.working();
  unsigned used = 0;
  unsigned mpe = 0;
  for (std::size_t slot = 0; slot < capacity(); ++slot) {
    if (Pids(table)[slot] == kt3::kEmptyPid) continue;
    ++used;
    if (Types(table)[slot] == kMpe) ++mpe;
  }
  // A slot held by the whole-stream mode is the content editor's, as an A/V
  // PID's slot is.
  if (used >= capacity() || !FreeSlot(table, capacity())) {
    std::string text = kTableFullText;
    if (behaviour_ == IpDataKind::SharedSlots) {
      char buffer[128];
      // In shared slots every non-MPE slot is counted as A/V. For example, 10 MPE PIDs give "10 IP
      // Data PIDs and 22 A/V PIDs".
      std::snprintf(buffer, sizeof buffer, kSharedTableFullFormat, mpe, 32 - mpe);
      text = buffer;
    }
    return ErrorMessage(text, kTableFullTitle);
  }
  // RAW is stored only with per-PID destinations and the RAW option chosen; otherwise the PID is
  // MPE.
  const std::uint8_t type = behaviour_ == IpDataKind::PerPid && raw_ ? kRaw : kMpe;
  // A refused PID keeps its text in the field so the user can correct it.
  if (Refusal refusal = store(ParsePidText(pidText_, PidTextRule::HexWhenPrefixed), type)) return refusal;
  // Keys typed for this PID before it was added are stored now, before the
  // emptied field resets the key entry.
  Refusal refusal = commitKeys();
  setPidText("");
  return refusal;
}

Refusal IpDataModel::deleteSelected(const std::vector<int>& selected) {
  clicked_.reset();
  // With no selection nothing changes, and the message has no icon.
  if (selected.empty()) return Plain(kNoneSelectedText, kUpperErrorTitle);
  // Row numbers refer to the list as shown before this call; taking the rows once keeps every
  // index valid while slots are emptied.
  const std::vector<IpDataRow> shown = rows();
  std::vector<int> order = selected;
  std::sort(order.rbegin(), order.rend());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  kt3::PidTable& table = tables_.pids.working();
  for (int row : order) {
    if (row < 0 || static_cast<std::size_t>(row) >= shown.size()) continue;
    const std::uint16_t pid = shown[static_cast<std::size_t>(row)].pid;
    auto& pids = Pids(table);
    // The PID is looked up across all 32 slots and only its first match is emptied. Its type byte
    // is left as it was.
    const auto slot = std::find(pids.begin(), pids.end(), pid);
    if (slot != pids.end()) *slot = kt3::kEmptyPid;
    // Keys of a deleted PID are freed unless the user chose to remember keys.
    if (fixedKeys_ && !keyEntry_->rememberKeys) FreeKeysOfPid(tables_.keys.working(), pid);
  }
  return std::nullopt;
}

void IpDataModel::deleteAll() {
  // Everything the list shows goes, and only that: on kind 6 the RAW PIDs
  // too (the list shows them), elsewhere the MPE PIDs, leaving the A/V PIDs
  // and their keys to the content editor.
  kt3::PidTable& table = tables_.pids.working();
  // All 32 slots are scanned, not just those below capacity.
  for (std::size_t slot = 0; slot < 32; ++slot) {
    const std::uint16_t pid = Pids(table)[slot];
    if (pid == kt3::kEmptyPid) continue;
    if (behaviour_ != IpDataKind::PerPid && Types(table)[slot] != kMpe) continue;
    Pids(table)[slot] = kt3::kEmptyPid;
    if (fixedKeys_ && !keyEntry_->rememberKeys) FreeKeysOfPid(tables_.keys.working(), pid);
  }
  clicked_.reset();
}

std::vector<ListMenuItem> IpDataModel::rightClick(int row, ListSpot spot) {
  const std::vector<IpDataRow> shown = rows();
  if (spot == ListSpot::Elsewhere || row < 0 || static_cast<std::size_t>(row) >= shown.size()) return {};
  // The row is remembered for later menu actions such as setting its destination.
  clicked_ = row;
  const IpDataRow& entry = shown[static_cast<std::size_t>(row)];
  // The field takes the PID in decimal, so the key entry loads that PID's keys.
  if (fixedKeys_) setPidText(std::to_string(entry.pid));
  // The key icon, when keys are fixed, gets the key menu instead of the row menu.
  if (spot == ListSpot::Icon && fixedKeys_)
    return {ListMenuItem::EditKeys, ListMenuItem::DeleteOddKey, ListMenuItem::DeleteEvenKey};
  if (behaviour_ != IpDataKind::PerPid) return {ListMenuItem::Delete};
  if (entry.raw) return {ListMenuItem::Add, ListMenuItem::Delete, ListMenuItem::SetDestination};
  return {ListMenuItem::Add, ListMenuItem::Delete};
}

void IpDataModel::leftClick(const EditorContext& context, int row, ListSpot spot, KeyDialogs& dialogs) {
  if (!fixedKeys_) return;
  const std::vector<IpDataRow> shown = rows();
  const bool onEntry =
      spot != ListSpot::Elsewhere && row >= 0 && static_cast<std::size_t>(row) < shown.size();
  if (onEntry) {
    clicked_ = row;
    // The text is set directly rather than through `setPidText`, because the key entry is loaded
    // just below in either case.
    pidText_ = std::to_string(shown[static_cast<std::size_t>(row)].pid);
  }
  LoadKeyEntryForPid(*keyEntry_, pidText_, tables_.keys.working(), PidTextRule::HexWhenPrefixed);
  // Only a click on an entry's icon opens the key dialogs; a click elsewhere just reloads keys for
  // the current text.
  if (onEntry && spot == ListSpot::Icon) keyButton(context, dialogs);
}

Refusal IpDataModel::menu(const EditorContext& context, ListMenuItem item, const std::vector<int>& selected,
                          KeyDialogs& dialogs) {
  switch (item) {
    case ListMenuItem::Delete:
      return deleteSelected(selected);
    case ListMenuItem::EditKeys:
      keyButton(context, dialogs);
      break;
    case ListMenuItem::DeleteOddKey:
    case ListMenuItem::DeleteEvenKey:
      if (!fixedKeys_) break;
      // The boolean picks the odd key; otherwise the even key is deleted.
      return DeletePendingKey(*keyEntry_, item == ListMenuItem::DeleteOddKey, Pids(tables_.pids.working()),
                              tables_.keys.working(), TestWords::Check);
    case ListMenuItem::Add:             // typed in place: beginContextAdd
    case ListMenuItem::SetDestination:  // its own dialog: clickedDestination
      break;
  }
  return std::nullopt;
}

IpDataModel::ContextAdd IpDataModel::beginContextAdd() {
  // The new PID will go into the first free slot, as `store` will choose it.
  const std::optional<std::size_t> free = FreeSlot(tables_.pids.working(), capacity());
  if (!free) return {ErrorMessage(kTableFullText, kTableFullTitle), std::nullopt};
  const int freeSlot = static_cast<int>(*free);
  int position = 0;
  // The position is the number of shown rows in lower slots, which is where the new row will
  // appear. For example, rows in slots 0, 1 and 5 with slot 3 free give position 2.
  for (const IpDataRow& row : rows())
    if (row.slot < freeSlot) ++position;
  return {std::nullopt, position};
}

Refusal IpDataModel::finishContextAdd(const std::optional<std::string>& text) {
  std::optional<std::uint64_t> pid;
  // A cancelled or empty edit leaves no PID, which `store` refuses as invalid. A context add
  // always stores MPE.
  if (text && !text->empty()) pid = ParsePidText(*text, PidTextRule::HexWhenPrefixed);
  return store(pid, kMpe);
}

std::optional<kt3::DestinationEntry> IpDataModel::clickedDestination() const {
  const std::vector<IpDataRow> shown = rows();
  // `clicked_` is an index into the current `rows()`, so the destination is found through that
  // row's PID, not through the row number.
  if (behaviour_ != IpDataKind::PerPid || !clicked_ || static_cast<std::size_t>(*clicked_) >= shown.size())
    return std::nullopt;
  const auto& table = std::get<kt3::PidTablePerPid>(tables_.pids.working());
  const auto slot =
      std::find(table.pids.begin(), table.pids.end(), shown[static_cast<std::size_t>(*clicked_)].pid);
  return table.pidDestinations[static_cast<std::size_t>(slot - table.pids.begin())];
}

void IpDataModel::setClickedDestination(const kt3::DestinationEntry& destination) {
  // Nothing is written unless a per-PID row is still clicked and within the shown list.
  const std::vector<IpDataRow> shown = rows();
  if (behaviour_ != IpDataKind::PerPid || !clicked_ || static_cast<std::size_t>(*clicked_) >= shown.size())
    return;
  auto& table = std::get<kt3::PidTablePerPid>(tables_.pids.working());
  const auto slot =
      std::find(table.pids.begin(), table.pids.end(), shown[static_cast<std::size_t>(*clicked_)].pid);
  table.pidDestinations[static_cast<std::size_t>(slot - table.pids.begin())] = destination;
}

void IpDataModel::keyButton(const EditorContext& context, KeyDialogs& dialogs) {
  if (!fixedKeys_) return;
  // With keys not fixed, the key button does nothing.
  RunKeyButton(*keyEntry_, pidText_, Pids(tables_.pids.working()), tables_.keys.working(), kIpDataKeyRules,
               dialogs, context.ui);
}

kt3::PidTable IpDataModel::packed() const {
  kt3::PidTable table = tables_.pids.working();
  // Shared slots are sent as they are; the mask alternative also passes through the visit
  // unchanged.
  if (behaviour_ == IpDataKind::SharedSlots) return table;
  // The receiver keeps only the first pidCount entries: a PID after a hole
  // left by Delete would be dropped, so the used entries move to the front.
  std::visit(
      [&](auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (!std::is_same_v<T, kt3::PidTableMasks>) {
          // Entries are copied from a snapshot, because the table itself is cleared first.
          const T from = t;
          std::uint32_t count = 0;
          for (std::size_t slot = 0; slot < 32; ++slot) {
            t.pids[slot] = kt3::kEmptyPid;
            t.pidTypes[slot] = 0;
            if constexpr (std::is_same_v<T, kt3::PidTablePerPid>) t.pidDestinations[slot] = {};
          }
          // For example, PIDs left in slots 0 and 2 after deleting slot 1 move to slots 0 and 1,
          // and `pidCount` becomes 2.
          for (std::size_t slot = 0; slot < capacity(); ++slot) {
            if (from.pids[slot] == kt3::kEmptyPid) continue;
            t.pids[count] = from.pids[slot];
            // Kind 4 receives every PID as MPE whatever its type says.
            t.pidTypes[count] = behaviour_ == IpDataKind::List16 ? kMpe : from.pidTypes[slot];
            if constexpr (std::is_same_v<T, kt3::PidTablePerPid>)
              t.pidDestinations[count] = from.pidDestinations[slot];
            ++count;
          }
          t.pidCount = count;
        }
      },
      table);
  return table;
}

bool IpDataModel::apply(const EditorContext& context) {
  // Packing moves no row the list shows, so the working table may keep it
  // whatever the receiver answers.
  tables_.pids.working() = packed();
  // The result of the write decides whether the editor reports success.
  return WritePidKeyTables(context.session, context.link, context.ui, kind_, tables_);
}

}  // namespace kt3editors
