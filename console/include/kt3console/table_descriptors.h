// SPDX-License-Identifier: Apache-2.0
// One descriptor per receiver table: the library's declaration of it (which
// kinds have it, the names of its calls), how it is read and written through
// the open receiver's link, and the element that holds it in a configuration
// file. The configuration file and the main window ask these instead of
// repeating kind lists and call pairs.
#pragma once

#include "kt3comm/records.h"
#include "kt3comm/result_codes.h"
#include "kt3comm/tables.h"
#include "kt3console/receiver_link.h"

namespace kt3console {

using KindSet = kt3::KindSet;

// The library's declaration of a table, with how the console reaches it.
template <typename Record>
struct TableDescriptor {
  using Get = kt3::ResultCode (*)(ReceiverLink& link, Record& record);
  using Set = kt3::ResultCode (*)(ReceiverLink& link, const Record& record);
  constexpr TableDescriptor(const kt3::ReceiverTable& table, const char* xmlElement, Get get, Set set)
      : name(table.name),
        kinds(table.kinds),
        xmlElement(xmlElement),
        getName(table.getName),
        setName(table.setName),
        get(get),
        set(set) {}

  const char* name;        // as messages name it: "PID table"
  KindSet kinds;           // receivers that have the table
  const char* xmlElement;  // its element in a configuration file; nullptr when not saved
  const char* getName;     // the library calls, for messages that name a failed call
  const char* setName;
  Get get;
  Set set;
};

// The PID table in the layout of the receiver's kind (a set validates a copy,
// so the caller's record is left as it was).
extern const TableDescriptor<kt3::PidTable> kPidTableTable;
extern const TableDescriptor<kt3::PatTable> kPatTable;
extern const TableDescriptor<kt3::CamProgramList> kCamProgramsTable;
// The watchdog sits in the same element as the CAM programs, as an attribute.
extern const TableDescriptor<std::uint16_t> kCamWatchdogTable;
extern const TableDescriptor<kt3::FixedKeyTable> kFixedKeysTable;
extern const TableDescriptor<kt3::IpRemapTable> kIpRemapTable;
extern const TableDescriptor<kt3::TrapSettings> kTrapsTable;

// An empty PID table in the layout of the kind: every PID 8191.
kt3::PidTable EmptyPidTable(unsigned kind);

}  // namespace kt3console
