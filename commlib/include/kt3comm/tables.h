// SPDX-License-Identifier: Apache-2.0
// The receiver tables, each declared once: the kinds that have it, the port it
// travels on, the family of its result codes and the names of its calls. The
// library's kind checks, the console and kt3ctl read these, so a kind gaining
// or losing a table is a change in this file alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "kt3comm/kinds.h"
#include "kt3comm/result_codes.h"

namespace kt3 {

// A set of receiver kinds 0 to 15.
class KindSet {
 public:
  constexpr KindSet(std::initializer_list<DeviceKind> kinds) {
    for (DeviceKind kind : kinds) bits_ = static_cast<std::uint16_t>(bits_ | (1U << kind));
  }
  constexpr bool has(unsigned kind) const { return kind < 16 && (bits_ & (1U << kind)) != 0; }
  constexpr bool operator==(const KindSet&) const = default;

 private:
  std::uint16_t bits_ = 0;
};

// "kinds A, B, C", or "kind A" for one; with " and " as the last separator
// "kinds A and B". Help texts quote the kinds this way.
std::string KindsText(KindSet kinds, const char* lastSeparator = ", ");

struct ReceiverTable {
  const char* name;  // as messages name it: "PID table"
  KindSet kinds;     // receivers that have the table
  std::uint16_t port;
  ResultCode family;    // base of the table exchange's result codes
  const char* getName;  // the library calls, as messages name a failed one
  const char* setName;
};

namespace tables {

inline constexpr ReceiverTable kPidTable{
    "PID table",
    {kKindBeta, kKindGamma, kKindOmega, kKindDelta, kKindTheta, kKindUpsilon, kKindTau, kKindKappa,
     kKindEpsilon, kKindIota, kKindLambda, kKindZeta, kKindSigma},
    kPortPidTable,
    kFamilyPidTable,
    "GetPidTable",
    "SetPidTable"};

inline constexpr ReceiverTable kPat{
    "PAT", {kKindIota, kKindLambda, kKindZeta}, kPortPat, kFamilyPat, "GetPat", "SetPat"};

inline constexpr ReceiverTable kCamPrograms{"CAM programs",     {kKindTheta, kKindIota}, kPortCamPrograms,
                                            kFamilyCamPrograms, "GetCamPrograms",        "SetCamPrograms"};

// The watchdog belongs to the conditional-access module: the same kinds.
inline constexpr ReceiverTable kCamWatchdog{"CAM watchdog",     kCamPrograms.kinds, kPortCamWatchdog,
                                            kFamilyCamWatchdog, "GetCamWatchdog",   "SetCamWatchdog"};

inline constexpr ReceiverTable kFixedKeys{"fixed keys",   {kKindKappa, kKindLambda},
                                          kPortFixedKeys, kFamilyFixedKeys,
                                          "GetFixedKeys", "SetFixedKeys"};

inline constexpr ReceiverTable kIpRemap{"IP remap table", {kKindSigma},      kPortIpRemap,
                                        kFamilyIpRemap,   "GetIpRemapTable", "SetIpRemapTable"};

// Reads answer in the family; writes are echoed.
inline constexpr ReceiverTable kTraps{
    "traps", {kKindIota, kKindLambda, kKindZeta}, kPortTraps, kFamilyTrapRead, "GetTraps", "SetTraps"};

inline constexpr const ReceiverTable* kAll[] = {&kPidTable,  &kPat,     &kCamPrograms, &kCamWatchdog,
                                                &kFixedKeys, &kIpRemap, &kTraps};

}  // namespace tables

// Kinds with a conditional-access module (CAM programs, watchdog, reset).
constexpr bool HasCam(unsigned kind) { return tables::kCamPrograms.kinds.has(kind); }

// "6516, 8309, ..." for the status ports [first, last).
std::string StatusPortsText(std::size_t first = 0, std::size_t last = kStatusPorts.size());

}  // namespace kt3
