// SPDX-License-Identifier: Apache-2.0
// One descriptor per receiver table: which kinds have it, how it is read and
// written through the open receiver's link, and the element that holds it in
// a configuration file. The configuration file, kt3ctl and the main window
// ask these instead of repeating kind lists and call pairs.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "kt3comm/records.h"
#include "kt3comm/result_codes.h"
#include "kt3console/receiver_link.h"

namespace kt3console {

// A set of receiver kinds 0 to 15.
class KindSet {
 public:
  constexpr KindSet(std::initializer_list<unsigned> kinds) {
    for (unsigned kind : kinds) bits_ = static_cast<std::uint16_t>(bits_ | (1U << kind));
  }
  constexpr bool has(unsigned kind) const { return kind < 16 && (bits_ & (1U << kind)) != 0; }

 private:
  std::uint16_t bits_ = 0;
};

template <typename Record>
struct TableDescriptor {
  const char* name;        // as messages name it: "PID table"
  KindSet kinds;           // receivers that have the table
  const char* xmlElement;  // its element in a configuration file; nullptr when not saved
  const char* getName;     // the library calls, for messages that name a failed call
  const char* setName;
  kt3::ResultCode (*get)(ReceiverLink& link, Record& record);
  kt3::ResultCode (*set)(ReceiverLink& link, const Record& record);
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
