// SPDX-License-Identifier: Apache-2.0
#include "pid_table.h"

#include <type_traits>

#include "bytes.h"
#include "kt3comm/kinds.h"
#include "kt3comm/tables.h"
#include "kt3comm/validators.h"

namespace kt3 {

// Any kind not listed here falls to the masks form, so an unrecognised kind is built, parsed and
// validated as a masks table of 32 entries.
PidForm PidFormOfKind(unsigned kind) {
  switch (kind) {
    case kKindDelta:
    case kKindUpsilon:
      return PidForm::PerPid;
    case kKindBeta:
      return PidForm::ListMpe32;
    case kKindGamma:
      return PidForm::ListMpe16;
    case kKindOmega:
      return PidForm::ListTyped16;
    case kKindTau:
      return PidForm::Tau;
    default:
      return PidForm::Masks;
  }
}

// Only Masks and PerPid have layouts of their own; the three list forms and Tau all share the
// PidTableList alternative and differ only in wire form and capacity.
PidLayout PidLayoutOfForm(PidForm form) {
  switch (form) {
    case PidForm::Masks:
      return PidLayout::Masks;
    case PidForm::PerPid:
      return PidLayout::PerPidDestination;
    default:
      return PidLayout::List;
  }
}

// Masks, PerPid and ListMpe32 hold 32 entries; the two 16-entry list forms and Tau hold 16, though
// every layout's arrays are 32 long.
int PidCapacityOfForm(PidForm form) {
  switch (form) {
    case PidForm::ListMpe16:
    case PidForm::ListTyped16:
    case PidForm::Tau:
      return 16;
    default:
      return 32;
  }
}

// Sizes follow the header constants: Masks 248, PerPid and ListMpe32 258 (2 + 32 x 8), the
// 16-entry lists 130 (2 + 16 x 8), Tau 56. The trailing 0 is reached only for a value outside the
// enumerators.
std::size_t PidTableSizeOfForm(PidForm form) {
  switch (form) {
    case PidForm::Masks:
      return pidmasks::kSize;
    case PidForm::PerPid:
    case PidForm::ListMpe32:
      return pidentries::kSize32;
    case PidForm::ListMpe16:
    case PidForm::ListTyped16:
      return pidentries::kSize16;
    case PidForm::Tau:
      return pidtau::kSize;
  }
  return 0;
}

namespace {

// Packs the low three bits of the type above the 13-bit PID: type 1 with PID 0x0100 gives 0x2100,
// type 4 with PID 0x0011 gives 0x8011.
std::uint16_t PidWord(std::uint8_t type, std::uint16_t pid) {
  return static_cast<std::uint16_t>(((type & 0x7U) << kPidTypeShift) | (pid & kPidMask));
}

// The list kinds always receive MPE, whatever type the caller gave.
std::uint16_t MpeWord(std::uint32_t index, std::uint32_t count, std::uint16_t pid) {
  // Entries at or past the count, and empty entries, go out as the bare kEmptyPid without the MPE
  // bit; PID 0x0100 at index 2 of a count of 5 becomes 0x2100.
  if (index >= count || pid == kEmptyPid) return kEmptyPid;
  return static_cast<std::uint16_t>((pid & kPidMask) | kPidTypeMpeBit);
}

// Resets to the alternative of the form's layout with every PID empty, so ParsePidTable never
// keeps data from a table of another layout; the List case leaves the switch and shares the tail.
PidTable EmptyTableOfForm(PidForm form) {
  switch (PidLayoutOfForm(form)) {
    case PidLayout::Masks: {
      PidTableMasks t;
      t.pids.fill(kEmptyPid);
      return t;
    }
    case PidLayout::PerPidDestination: {
      PidTablePerPid t;
      t.pids.fill(kEmptyPid);
      return t;
    }
    case PidLayout::List:
      break;
  }
  PidTableList t;
  t.pids.fill(kEmptyPid);
  return t;
}

}  // namespace

// Only the operation word (1) is set. The masks request is the full 248-byte table, Tau's is 24
// bytes with room for its nonce and digest, the other forms send just the 2-byte operation.
std::vector<std::uint8_t> BuildPidReadRequest(PidForm form) {
  std::vector<std::uint8_t> p;
  switch (form) {
    case PidForm::Masks:
      p.assign(pidmasks::kSize, 0);
      break;
    case PidForm::Tau:
      p.assign(pidtau::kReadRequestSize, 0);
      break;
    default:
      p.assign(pidentries::kReadRequestSize, 0);
      break;
  }
  putU16be(p, 0, kPidOperationRead);
  return p;
}

// Zero-filled to the form's size with operation 2 at offset 0; std::get throws
// std::bad_variant_access if the table lacks the form's layout, which PidTableWrite rules out with
// HasLayout first.
std::vector<std::uint8_t> BuildPidWrite(PidForm form, const PidTable& table) {
  std::vector<std::uint8_t> p(PidTableSizeOfForm(form), 0);
  putU16be(p, 0, kPidOperationWrite);
  switch (form) {
    case PidForm::Masks: {
      const auto& t = std::get<PidTableMasks>(table);
      // Entry i sits at 2 + 4i, so entry 31 is at 126 with its mask at 128; destination j sits at
      // 130 + 6j, so destination 15 ends at 226, where the nonce starts.
      for (std::size_t i = 0; i < 32; ++i) {
        const std::size_t at = pidmasks::kEntries + i * pidmasks::kEntryStride;
        putU16be(p, at, PidWord(t.pidTypes[i], t.pids[i]));
        putU16be(p, at + pidmasks::kEntryMask, t.destinationMasks[i]);
      }
      for (std::size_t j = 0; j < 16; ++j) {
        const std::size_t at = pidmasks::kDestinations + j * pidmasks::kDestinationStride;
        putBytes(p, at, t.destinations[j].ip);
        putU16be(p, at + pidmasks::kDestinationPort, t.destinations[j].port);
      }
      break;
    }
    case PidForm::PerPid: {
      const auto& t = std::get<PidTablePerPid>(table);
      // All 32 destinations are written, but the PID word only below pidCount; entries at or past
      // the count are sent empty while keeping their destination bytes.
      for (std::uint32_t i = 0; i < 32; ++i) {
        const std::size_t at = pidentries::kEntries + i * pidentries::kEntryStride;
        putBytes(p, at + pidentries::kEntryIp, t.pidDestinations[i].ip);
        putU16be(p, at + pidentries::kEntryPort, t.pidDestinations[i].port);
        putU16be(p, at + pidentries::kEntryWord,
                 i < t.pidCount ? PidWord(t.pidTypes[i], t.pids[i]) : kEmptyPid);
      }
      break;
    }
    // Only the PID word at offset 6 of each entry is written; ip and port stay zero and the
    // record's types are ignored in favour of MpeWord.
    case PidForm::ListMpe32:
    case PidForm::ListMpe16:
    case PidForm::ListTyped16: {
      const auto& t = std::get<PidTableList>(table);
      const auto entries = static_cast<std::uint32_t>(PidCapacityOfForm(form));
      for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t at = pidentries::kEntries + i * pidentries::kEntryStride;
        putU16be(p, at + pidentries::kEntryWord, MpeWord(i, t.pidCount, t.pids[i]));
      }
      break;
    }
    // The 16 words occupy offsets 2 to 33, ending just before the nonce at 34.
    case PidForm::Tau: {
      const auto& t = std::get<PidTableList>(table);
      for (std::uint32_t i = 0; i < 16; ++i)
        putU16be(p, pidtau::kWords + 2 * i, MpeWord(i, t.pidCount, t.pids[i]));
      break;
    }
  }
  return p;
}

// Stable compaction: {empty, 100, empty, 200, ...} becomes {100, 200, empty, ...} and returns 2.
// Copying forward is sound because kept never exceeds i, so no unread entry is overwritten.
std::uint32_t CompactPidEntries(std::array<std::uint16_t, 32>& pids, std::array<std::uint8_t, 32>& types,
                                std::array<DestinationEntry, 32>* destinations) {
  std::uint32_t kept = 0;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    if (pids[i] == kEmptyPid) continue;
    pids[kept] = pids[i];
    types[kept] = types[i];
    if (destinations) (*destinations)[kept] = (*destinations)[i];
    ++kept;
  }
  for (std::size_t i = kept; i < pids.size(); ++i) {
    pids[i] = kEmptyPid;
    types[i] = 0;
    // The destination of a vacated entry is left as it was: it belongs to no PID.
  }
  return kept;
}

// The length must equal the form's exact size; on a mismatch the table is left untouched.
bool ParsePidTable(PidForm form, std::span<const std::uint8_t> d, PidTable& table) {
  if (d.size() != PidTableSizeOfForm(form)) return false;
  table = EmptyTableOfForm(form);
  switch (form) {
    case PidForm::Masks: {
      auto& t = std::get<PidTableMasks>(table);
      for (std::size_t i = 0; i < 32; ++i) {
        const std::size_t at = pidmasks::kEntries + i * pidmasks::kEntryStride;
        const std::uint16_t word = getU16be(d, at);
        // The masks layout is not compacted, so entries keep their positions; MasksConfirmed
        // therefore finds PIDs by search rather than by index.
        t.pids[i] = word & kPidMask;
        t.pidTypes[i] = static_cast<std::uint8_t>(word >> kPidTypeShift);
        t.destinationMasks[i] = getU16be(d, at + pidmasks::kEntryMask);
      }
      for (std::size_t j = 0; j < 16; ++j) {
        const std::size_t at = pidmasks::kDestinations + j * pidmasks::kDestinationStride;
        getBytes(d, at, t.destinations[j].ip);
        t.destinations[j].port = getU16be(d, at + pidmasks::kDestinationPort);
      }
      return true;
    }
    case PidForm::PerPid: {
      auto& t = std::get<PidTablePerPid>(table);
      for (std::size_t i = 0; i < 32; ++i) {
        const std::size_t at = pidentries::kEntries + i * pidentries::kEntryStride;
        getBytes(d, at + pidentries::kEntryIp, t.pidDestinations[i].ip);
        t.pidDestinations[i].port = getU16be(d, at + pidentries::kEntryPort);
        const std::uint16_t word = getU16be(d, at + pidentries::kEntryWord);
        t.pids[i] = word & kPidMask;
        t.pidTypes[i] = static_cast<std::uint8_t>(word >> kPidTypeShift);
      }
      // pidCount becomes the number of non-empty words, and each kept PID stays paired with its
      // own destination.
      t.pidCount = CompactPidEntries(t.pids, t.pidTypes, &t.pidDestinations);
      return true;
    }
    case PidForm::ListMpe32:
    case PidForm::ListMpe16:
    case PidForm::ListTyped16:
    case PidForm::Tau: {
      auto& t = std::get<PidTableList>(table);
      const auto entries = static_cast<std::size_t>(PidCapacityOfForm(form));
      for (std::size_t i = 0; i < entries; ++i) {
        // Tau reads its packed words; the other list forms read offset 6 of each eight-byte entry.
        // Only the form's capacity is read, so entries 16 to 31 of the 16-entry forms remain
        // empty.
        const std::uint16_t word =
            form == PidForm::Tau
                ? getU16be(d, pidtau::kWords + 2 * i)
                : getU16be(d, pidentries::kEntries + i * pidentries::kEntryStride + pidentries::kEntryWord);
        t.pids[i] = word & kPidMask;
        // Outside ListTyped16 the type is 1 when the MPE bit is set and 0 otherwise, so a PID sent
        // through MpeWord parses back with type 1.
        t.pidTypes[i] = form == PidForm::ListTyped16
                            ? static_cast<std::uint8_t>(word >> kPidTypeShift)
                            : static_cast<std::uint8_t>((word & kPidTypeMpeBit) ? 1 : 0);
      }
      t.pidCount = CompactPidEntries(t.pids, t.pidTypes, nullptr);
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- validation

namespace {

// Every PID in [0, count) other than 8191 must be a PID and occur once.
bool PidsValid(const std::array<std::uint16_t, 32>& pids, std::size_t count) {
  // Quadratic scan: empty entries may repeat, any value above kEmptyPid fails, and {100, 200, 100}
  // fails as a duplicate.
  for (std::size_t i = 0; i < count; ++i) {
    if (pids[i] == kEmptyPid) continue;
    if (pids[i] > kEmptyPid) return false;
    for (std::size_t j = 0; j < count; ++j) {
      if (j != i && pids[j] == pids[i]) return false;
    }
  }
  return true;
}

template <typename Table>
ResultCode ValidateCountedTable(const Table& t, PidForm form) {
  // The count is clamped to 32 so the scan stays within the arrays. PIDs are checked before
  // capacity, so a table both over capacity and holding a duplicate reports kPidTableRejected; 20
  // valid PIDs in a 16-entry form give kPidTableTooLarge.
  const std::size_t count = t.pidCount < 32 ? t.pidCount : 32;
  if (!PidsValid(t.pids, count)) return kPidTableRejected;
  if (t.pidCount > static_cast<std::uint32_t>(PidCapacityOfForm(form))) return kPidTableTooLarge;
  return kSuccess;
}

// The whole transport stream has a single destination, the first one.
constexpr std::uint8_t kTypeWholeStream = 3;
constexpr std::uint8_t kTypeStreamWithoutNull = 4;
// The top bit, which MasksConfirmed reads as destination 0 (0x8000 >> 0).
constexpr std::uint16_t kFirstDestination = 0x8000;

}  // namespace

// A variant whose alternative does not match the kind's layout gives kRecordOfOtherKind; the masks
// layout has no count, so all 32 entries are checked.
ResultCode ValidatePidTable(unsigned kind, const PidTable& table) {
  const PidForm form = PidFormOfKind(kind);
  switch (PidLayoutOfForm(form)) {
    case PidLayout::Masks: {
      const auto* t = std::get_if<PidTableMasks>(&table);
      if (t == nullptr) return kRecordOfOtherKind;
      return PidsValid(t->pids, 32) ? kSuccess : kPidTableRejected;
    }
    case PidLayout::PerPidDestination: {
      const auto* t = std::get_if<PidTablePerPid>(&table);
      return t ? ValidateCountedTable(*t, form) : kRecordOfOtherKind;
    }
    case PidLayout::List: {
      const auto* t = std::get_if<PidTableList>(&table);
      return t ? ValidateCountedTable(*t, form) : kRecordOfOtherKind;
    }
  }
  return kRecordOfOtherKind;
}

// Validation runs first, so the adjustments below act only on a table that has passed it.
ResultCode PreparePidTable(unsigned kind, PidTable& table) {
  const ResultCode valid = ValidatePidTable(kind, table);
  if (valid != kSuccess) return valid;
  if (auto* t = std::get_if<PidTableMasks>(&table)) {
    // These kinds take MPE only and route by their own destinations.
    if (kind == kKindTheta || kind == kKindKappa || kind == kKindEpsilon || kind == kKindSigma) {
      for (std::size_t i = 0; i < 32; ++i) {
        // Non-empty entries get type 1 and empty ones 0, so for these kinds the whole-stream check
        // below can never match.
        t->pidTypes[i] = t->pids[i] != kEmptyPid ? 1 : 0;
        t->destinationMasks[i] = 0;
      }
    }
    // When the first entry carries type 3 or 4, its mask is replaced with destination 0 alone,
    // whatever mask the caller gave.
    if (t->pidTypes[0] == kTypeWholeStream || t->pidTypes[0] == kTypeStreamWithoutNull) {
      t->destinationMasks[0] = kFirstDestination;
    }
    return kSuccess;
  }
  // Entries past the count are sent empty.
  std::visit(
      [](auto& t) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(t)>, PidTableMasks>) {
          // Clears from pidCount up to 32, including the unused upper half of 16-entry forms;
          // validation has already kept pidCount within capacity.
          for (std::size_t i = t.pidCount; i < 32; ++i) t.pids[i] = kEmptyPid;
        }
      },
      table);
  return kSuccess;
}

// ---------------------------------------------------------------- confirmation

namespace {

// Each non-empty sent PID must appear in the read-back table with the same type, and every
// destination bit k set in its mask must match some bit j set in the read-back mask whose
// destination equals sent destination k. A sent mask of 0x8000 is confirmed by a read-back mask of
// 0x0100 if destinations[7] equals the sent destinations[0].
bool MasksConfirmed(const PidTableMasks& sent, const PidTableMasks& back) {
  for (std::size_t q = 0; q < 32; ++q) {
    if (sent.pids[q] == kEmptyPid) continue;
    std::size_t p = 0;
    while (p < 32 && (back.pids[p] & kPidMask) != sent.pids[q]) ++p;
    if (p == 32) return false;
    if (back.pidTypes[p] != sent.pidTypes[q]) return false;
    for (std::size_t k = 0; k < 16; ++k) {
      if ((sent.destinationMasks[q] & (0x8000U >> k)) == 0) continue;
      bool found = false;
      for (std::size_t j = 0; j < 16 && !found; ++j) {
        found =
            (back.destinationMasks[p] & (0x8000U >> j)) != 0 && back.destinations[j] == sent.destinations[k];
      }
      if (!found) return false;
    }
  }
  return true;
}

template <typename Table>
bool CountedConfirmed(const Table& sent, const Table& back, std::size_t capacity) {
  // The non-empty counts must agree first; after that, each sent entry needs a read-back entry
  // with the same PID and type, wherever it sits. Only PID and type are compared.
  std::size_t sentCount = 0;
  std::size_t backCount = 0;
  for (std::size_t i = 0; i < capacity; ++i) {
    if (sent.pids[i] != kEmptyPid) ++sentCount;
    if (back.pids[i] != kEmptyPid) ++backCount;
  }
  if (sentCount != backCount) return false;
  for (std::size_t q = 0; q < capacity; ++q) {
    if (sent.pids[q] == kEmptyPid) continue;
    bool found = false;
    for (std::size_t p = 0; p < capacity && !found; ++p) {
      found = back.pids[p] == sent.pids[q] && back.pidTypes[p] == sent.pidTypes[q];
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace

// Both tables must hold the alternative of the form's layout, otherwise the result is false.
bool PidTableConfirmed(PidForm form, const PidTable& sent, const PidTable& back) {
  const auto capacity = static_cast<std::size_t>(PidCapacityOfForm(form));
  switch (PidLayoutOfForm(form)) {
    case PidLayout::Masks: {
      const auto* s = std::get_if<PidTableMasks>(&sent);
      const auto* b = std::get_if<PidTableMasks>(&back);
      return s && b && MasksConfirmed(*s, *b);
    }
    case PidLayout::PerPidDestination: {
      const auto* s = std::get_if<PidTablePerPid>(&sent);
      const auto* b = std::get_if<PidTablePerPid>(&back);
      return s && b && CountedConfirmed(*s, *b, capacity);
    }
    case PidLayout::List: {
      const auto* s = std::get_if<PidTableList>(&sent);
      const auto* b = std::get_if<PidTableList>(&back);
      return s && b && CountedConfirmed(*s, *b, capacity);
    }
  }
  return false;
}

// ---------------------------------------------------------------- device operations

namespace {

// These are the forms whose constants carry a nonce and digest; their commands go through
// SignCommand before sending.
bool SignedForm(PidForm form) { return form == PidForm::Masks || form == PidForm::Tau; }

// Guards BuildPidWrite, whose std::get would otherwise throw on a table of another layout.
bool HasLayout(const PidTable& table, PidForm form) {
  switch (PidLayoutOfForm(form)) {
    case PidLayout::Masks:
      return std::holds_alternative<PidTableMasks>(table);
    case PidLayout::PerPidDestination:
      return std::holds_alternative<PidTablePerPid>(table);
    case PidLayout::List:
      return std::holds_alternative<PidTableList>(table);
  }
  return false;
}

// The masks layout has no count and yields 0, and PidTableWrite skips the capacity check for it
// anyway.
std::uint32_t CountOf(const PidTable& table) {
  if (const auto* t = std::get_if<PidTablePerPid>(&table)) return t->pidCount;
  if (const auto* t = std::get_if<PidTableList>(&table)) return t->pidCount;
  return 0;
}

}  // namespace

ResultCode PidTableRead(ReceiverDevice& device, PidTable& table) {
  const PidForm form = PidFormOfKind(device.kind());
  std::vector<std::uint8_t> request = BuildPidReadRequest(form);
  if (SignedForm(form)) device.SignCommand(request);
  // The reply buffer is sized to the form's full table, and ParsePidTable then requires exactly
  // that length.
  std::vector<std::uint8_t> reply(PidTableSizeOfForm(form));
  const ResultCode r =
      device.transport().TableRead(tables::kPidTable.port, request, reply, tables::kPidTable.family);
  if (r != kSuccess) return r;
  // A transport failure is returned as is; a reply of the wrong length gives the family's
  // reply-mismatch code.
  return ParsePidTable(form, reply, table) ? kSuccess : kFamilyPidTable + kFamilyReplyMismatch;
}

ResultCode PidTableWrite(ReceiverDevice& device, const PidTable& table) {
  const PidForm form = PidFormOfKind(device.kind());
  if (!HasLayout(table, form)) return kRecordOfOtherKind;
  // The flat write has checked this already; the device operation keeps its
  // own guard because the command is built for at most the capacity.
  if (form != PidForm::Masks && CountOf(table) > static_cast<std::uint32_t>(PidCapacityOfForm(form))) {
    return kPidTableTooLarge;
  }
  std::vector<std::uint8_t> command = BuildPidWrite(form, table);
  if (SignedForm(form)) device.SignCommand(command);
  const ResultCode written =
      device.transport().TableWrite(tables::kPidTable.port, command, tables::kPidTable.family);
  if (written != kSuccess) return written;

  // Compare with what the command carried: the list kinds were sent MPE for
  // every entry, whatever types the record held, and entries past the count
  // were sent empty.
  PidTable sent;
  // The return value can be ignored: the command has the length the parser requires. Signing
  // changes only bytes past those parsed (masks stop at 226, Tau at 34), and the parse compacts
  // the command just as the read-back is compacted.
  ParsePidTable(form, command, sent);
  PidTable back;
  bool read = false;
  // Stops at the first successful read. If attempts is zero or every read fails, the write reports
  // kPidTableRejected rather than the transport's code.
  for (int attempt = 0; attempt < device.settings().timing.attempts && !read; ++attempt) {
    read = PidTableRead(device, back) == kSuccess;
  }
  if (!read) return kPidTableRejected;
  return PidTableConfirmed(form, sent, back) ? kSuccess : kPidTableRejected;
}

}  // namespace kt3
