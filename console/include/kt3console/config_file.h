// SPDX-License-Identifier: Apache-2.0
// The configuration file: a receiver's whole configuration as an XML document
// (root KT3_CONFIG), written from the latest status report and the tables read
// from the receiver, and read back into the records that load it into a
// receiver of the same kind family. Both halves are pure: no receiver, no
// file, no toolkit; config_commands.h runs them against a receiver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kt3comm/records.h"

namespace kt3console {

// Kinds 4, 6, 7, 11, 12, 14 and 15 have a configuration file.
bool HasConfigFile(unsigned kind);

// A file larger than this is refused before it is parsed.
inline constexpr std::size_t kMaxConfigFileSize = 1024 * 1024;

// Messages of a load that stops before anything is sent (title "Failed!").
inline constexpr const char* kLoadFailedTitle = "Failed!";
inline constexpr const char* kCouldNotFindFile = "Could not find config file!";
inline constexpr const char* kCouldNotOpenFile = "Could not open config file!";

// What a save reads from the receiver; a table it does not have stays empty.
struct ConfigTables {
  std::optional<kt3::PidTable> pidTable;
  std::optional<kt3::PatTable> pat;
  std::optional<std::uint16_t> camWatchdog;
  std::optional<kt3::CamProgramList> camPrograms;
  std::optional<kt3::IpRemapTable> ipRemap;
};

// The document of a kind, without an XML declaration. A table that is absent
// leaves its part of the file empty (the save commands refuse that case, so
// that a file never wipes a table it could not read).
std::string BuildConfigDocument(unsigned kind, const kt3::ReceiverStatus& status, const ConfigTables& tables);

// The library calls of a load, in the order they are made.
enum class LoadCall { Tuning, CamWatchdog, CamPrograms, Pat, PidTable, IpRemap, Network };
const char* LoadCallName(LoadCall call);  // "SetTuning", ...

// Everything a load sends, checked against the limits, the value ranges and
// the library's own rules before the first call.
struct LoadPlan {
  unsigned kind = 0;
  kt3::TuningSettings tuning{};
  std::uint16_t camWatchdog = 0;
  kt3::CamProgramList camPrograms{};
  kt3::PatTable pat{};
  kt3::PidTable pidTable;
  kt3::IpRemapTable ipRemap{};
  kt3::NetworkSettings network{};
  // The calls in order. Every one of them must succeed for the load to count
  // as applied; the network call only with network settings.
  std::vector<LoadCall> calls;
  // Sections of the file the receiver's kind does not have ("PATS", "CAM",
  // "IP_REMAP_TABLE"), in file order: a file of another kind loads what fits.
  std::vector<std::string> sectionsNotLoaded;
};

struct LoadParse {
  std::optional<LoadPlan> plan;
  std::string error;  // the message when there is no plan
};

// Reads a document for a receiver of `kind`. With network settings the NETWORK
// element is required, and the network record's listen port is the status
// port the receiver reports to once it has taken them (kt3::StatusPortToFollow).
LoadParse ParseConfigDocument(std::string_view text, unsigned kind, bool withNetwork);

// Writes the document to a temporary file beside `path` and renames it over
// `path`, so that a failure never leaves half a file; false on any failure
// (and `path` is untouched).
bool WriteConfigFile(const std::string& path, const std::string& document);

// Reads a file for ParseConfigDocument: nothing (and "Could not open config
// file!") when it cannot be read or is larger than kMaxConfigFileSize.
std::optional<std::string> ReadConfigFile(const std::string& path);

}  // namespace kt3console
