// SPDX-License-Identifier: Apache-2.0
// kt3ctl's file reading as a run meets it: any content as a record file and
// as a password file, read through the file system. Inputs may be larger than
// kt3ctl takes, so that the size and depth refusals are reached too.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "memory_file.h"
#include "input_file.h"
#include "json/fixed_keys_json.h"
#include "json/pid_table_json.h"
#include "json/program_tables_json.h"
#include "password.h"

namespace {

using kt3fuzz::MemoryFile;

}  // namespace

// Room above kt3ctl's own limit, unless the run sets -max_len itself.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args;
  static char maxLen[] = "-max_len=1100000";
  for (int i = 0; i < *argc; ++i) {
    if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return 0;
    args.push_back((*argv)[i]);
  }
  args.push_back(maxLen);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const MemoryFile file(data + 1, size - 1, (data[0] & 1) != 0 ? 0644 : 0600);
  if (!file.ok()) return 0;
  using namespace kt3::cli;
  try {
    // Now and then a small limit, so that size refusals come up in short runs.
    FileRules small;
    small.maxBytes = 1024;
    const Json json = (data[0] & 2) != 0 ? ParseJsonText(ReadInputText(file.path(), small, "input"), "input")
                                         : ReadJsonFile(file.path());
    try {
      (void)PidTableFromJson(json);
    } catch (const InputError&) {
    }
    try {
      (void)PatFromJson(json);
    } catch (const InputError&) {
    }
    try {
      (void)FixedKeysFromJson(json);
    } catch (const InputError&) {
    }
  } catch (const CommandError& e) {
    if (e.exitCode() != kExitUsage) __builtin_trap();
  }
  try {
    const auto password = ObtainPassword(file.path());
    if (!password || password->find('\n') != std::string::npos) __builtin_trap();
  } catch (const CommandError& e) {
    if (e.exitCode() != kExitUsage) __builtin_trap();
  }
  return 0;
}
