// SPDX-License-Identifier: Apache-2.0
// Reads a command's input file ("-" for stdin) and turns it into a record.
// Every problem ends the command with exit status 2 before anything is sent.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors.h"
#include "json/json_fields.h"

namespace kt3::cli {

// Far above what any record's JSON takes (the largest, pretty-printed, is a
// few tens of kilobytes), far below what would strain memory or time.
inline constexpr std::size_t kMaxInputFileBytes = 1024 * 1024;
// The records nest three levels (an object, an array, an object in it); a
// little slack keeps hand-written files working.
inline constexpr int kMaxJsonDepth = 8;
// Far beyond any record (the widest has some 40 keys, the largest a few
// hundred values), yet small enough that a hostile document is refused at
// once: the order-keeping objects look up each key among the ones before it.
inline constexpr std::size_t kMaxJsonKeysPerObject = 256;
inline constexpr std::size_t kMaxJsonValues = 16384;

// What a file must be before it is read.
struct FileRules {
  std::size_t maxBytes = kMaxInputFileBytes;
  // A secret: refused when group or others may read or write it.
  bool ownerOnly = false;
};

// The whole content of a regular file (or of stdin for "-"), refused before
// reading when it is a directory, a device, a FIFO or larger than the limit.
// `what` names the file in messages ("stdin", "password file x").
std::string ReadInputText(const std::string& path, const FileRules& rules, const std::string& what);

// Parses JSON as the records need it: no duplicate keys, nesting no deeper
// than kMaxJsonDepth; a syntax error names its place, never the text there.
Json ParseJsonText(const std::string& text, const std::string& shownName);

Json ReadJsonFile(const std::string& path);

// What `get --json` printed for several receivers (one object a line with
// ip, ok and result), as (address, result) pairs in the file's order; nothing
// when the text is not in that form. Every line must be such an object with a
// distinct address; the records of failed receivers are missing.
struct FleetRecord {
  std::string ip;  // as the address is written canonically (127.0.0.2)
  std::optional<Json> result;
  std::string error;  // why there is no result
  int line = 0;
};
std::optional<std::vector<FleetRecord>> ReadFleetRecords(const std::string& text, const std::string& shownName);

// Canonical form of an address, to match receivers to their records; the
// text itself when it is no address.
std::string CanonicalAddress(const std::string& text);

// The record a set command sends: one for every receiver, or each
// receiver's own taken from what get --json printed for several.
template <typename Record>
struct FileRecords {
  std::optional<Record> common;
  std::map<std::string, Record> byAddress;
  const Record& For(const std::string& ip) const {
    if (common) return *common;
    const auto found = byAddress.find(CanonicalAddress(ip));
    if (found == byAddress.end()) ThrowUsage(ip + ": the file holds no record for this receiver");
    return found->second;
  }
};

// The file's record(s) for `addresses` (the receivers of the run, empty when
// it finds its receiver by discovery), checked whole before anything is sent:
// a receiver without a record of its own is a usage error.
template <typename Reader>
auto ReadRecordsFile(const std::string& path, Reader reader, const std::vector<std::string>& addresses) {
  using Record = decltype(reader(Json{}));
  const std::string shown = path == "-" ? std::string("stdin") : path;
  const std::string text = ReadInputText(path, FileRules{}, shown);
  FileRecords<Record> records;
  const auto fleet = ReadFleetRecords(text, shown);
  if (!fleet) {
    const Json json = ParseJsonText(text, shown);
    try {
      records.common = reader(json);
    } catch (const InputError& e) {
      ThrowUsage(shown + ": " + e.what());
    }
    return records;
  }
  if (addresses.empty()) {
    ThrowUsage(shown + " holds the records of several receivers; name the receiver with --ip");
  }
  std::map<std::string, const FleetRecord*> byIp;
  for (const FleetRecord& r : *fleet) byIp[r.ip] = &r;
  for (const std::string& given : addresses) {
    const std::string ip = CanonicalAddress(given);
    if (records.byAddress.count(ip) != 0) continue;
    const auto found = byIp.find(ip);
    if (found == byIp.end()) ThrowUsage(shown + ": no record for " + ip);
    const FleetRecord& r = *found->second;
    const std::string where = shown + ":" + std::to_string(r.line) + " (" + ip + "): ";
    if (!r.result) ThrowUsage(where + "no record: " + r.error);
    try {
      records.byAddress.emplace(ip, reader(*r.result));
    } catch (const InputError& e) {
      ThrowUsage(where + e.what());
    }
  }
  return records;
}

// Runs a record reader over the file's JSON; a bad value becomes a usage
// error naming the file, the field, the index and the value.
template <typename Reader>
auto ReadRecordFile(const std::string& path, Reader reader) {
  const Json json = ReadJsonFile(path);
  try {
    return reader(json);
  } catch (const InputError& e) {
    ThrowUsage((path == "-" ? std::string("stdin") : path) + ": " + e.what());
  }
}

}  // namespace kt3::cli
