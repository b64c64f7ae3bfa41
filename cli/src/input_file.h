// SPDX-License-Identifier: Apache-2.0
// Reads a command's input file ("-" for stdin) and turns it into a record.
// Every problem ends the command with exit status 2 before anything is sent.
#pragma once

#include <cstddef>
#include <string>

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
