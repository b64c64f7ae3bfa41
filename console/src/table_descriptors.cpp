// SPDX-License-Identifier: Apache-2.0
#include "kt3console/table_descriptors.h"

#include "kt3comm/api.h"

namespace kt3console {

using kt3::ResultCode;

// Each descriptor joins a table from kt3::tables and a name string (nullptr for some tables) with
// a reader that fills the caller's value and a writer that sends it, each passing the ReceiverLink
// call's result code back unchanged.
const TableDescriptor<kt3::PidTable> kPidTableTable{
    kt3::tables::kPidTable, "TRANSPORT_STREAM",
    [](ReceiverLink& link, kt3::PidTable& table) { return link.GetPidTable(table); },
    [](ReceiverLink& link, const kt3::PidTable& table) {
      // SetPidTable takes a non-const table, so the writer hands it a copy and the const table the
      // caller passed is never touched by the call.
      kt3::PidTable copy = table;
      return link.SetPidTable(copy);
    }};

const TableDescriptor<kt3::PatTable> kPatTable{
    kt3::tables::kPat, "PATS", [](ReceiverLink& link, kt3::PatTable& table) { return link.GetPat(table); },
    [](ReceiverLink& link, const kt3::PatTable& table) { return link.SetPat(table); }};

const TableDescriptor<kt3::CamProgramList> kCamProgramsTable{
    kt3::tables::kCamPrograms, "CAM",
    [](ReceiverLink& link, kt3::CamProgramList& list) { return link.GetCamPrograms(list); },
    [](ReceiverLink& link, const kt3::CamProgramList& list) { return link.SetCamPrograms(list); }};

const TableDescriptor<std::uint16_t> kCamWatchdogTable{
    kt3::tables::kCamWatchdog, "CAM",
    [](ReceiverLink& link, std::uint16_t& value) { return link.GetCamWatchdog(value); },
    // The library takes the 16 bits as a signed number; they are sent as they are.
    [](ReceiverLink& link, const std::uint16_t& value) {
      // Worked example: a value of 40000 becomes -25536 as a 16-bit signed number, and the fake
      // library's SetCamWatchdog casts it back to 40000.
      return link.SetCamWatchdog(static_cast<std::int16_t>(value));
    }};

const TableDescriptor<kt3::FixedKeyTable> kFixedKeysTable{
    kt3::tables::kFixedKeys, nullptr,
    [](ReceiverLink& link, kt3::FixedKeyTable& table) { return link.GetFixedKeys(table); },
    [](ReceiverLink& link, const kt3::FixedKeyTable& table) { return link.SetFixedKeys(table); }};

const TableDescriptor<kt3::IpRemapTable> kIpRemapTable{
    kt3::tables::kIpRemap, "IP_REMAP_TABLE",
    [](ReceiverLink& link, kt3::IpRemapTable& table) { return link.GetIpRemapTable(table); },
    [](ReceiverLink& link, const kt3::IpRemapTable& table) { return link.SetIpRemapTable(table); }};

const TableDescriptor<kt3::TrapSettings> kTrapsTable{
    kt3::tables::kTraps, nullptr,
    [](ReceiverLink& link, kt3::TrapSettings& settings) { return link.GetTraps(settings); },
    [](ReceiverLink& link, const kt3::TrapSettings& settings) { return link.SetTraps(settings); }};

// Picks the variant alternative that matches the kind's PID layout, then marks every slot empty; a
// layout outside the three cases leaves the table's default alternative, which is still filled.
kt3::PidTable EmptyPidTable(unsigned kind) {
  kt3::PidTable table;
  switch (kt3::PidLayoutOfKind(kind)) {
    case kt3::PidLayout::Masks:
      table = kt3::PidTableMasks{};
      break;
    case kt3::PidLayout::PerPidDestination:
      table = kt3::PidTablePerPid{};
      break;
    case kt3::PidLayout::List:
      table = kt3::PidTableList{};
      break;
  }
  // Each alternative must have a fixed array named pids; std::visit reaches whichever alternative
  // the switch stored.
  std::visit([](auto& t) { t.pids.fill(kt3::kEmptyPid); }, table);
  return table;
}

}  // namespace kt3console
