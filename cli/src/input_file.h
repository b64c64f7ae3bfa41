// Reads a command's input file ("-" for stdin) and turns it into a record.
// Every problem ends the command with exit status 2 before anything is sent.
#pragma once

#include <string>

#include "errors.h"
#include "json/json_fields.h"

namespace kt3::cli {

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
